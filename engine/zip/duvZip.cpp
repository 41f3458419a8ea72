// TZip: reading the existing directory into the update list, packing new
// files, copying renamed entries and writing the central directory.
#include "engine/zip/duvZip.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvSysUtils.h"
#include "engine/core/duvTempFile.h"
#include "engine/core/duvTypes.h"
#include "engine/zip/duvCrypt.h"
#include "engine/zip/duvDeflate.h"
#include "platform/win32/Win32CodePage.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Hooks.h"

namespace {

// Closes a handle when the scope ends, also on an exception.
struct TFileCloser {
    THandle h;
    ~TFileCloser() { duvCloseFile(h); }
};

constexpr std::uint32_t kLocalSig = 0x04034B50;
constexpr std::uint32_t kCentralSig = 0x02014B50;
constexpr std::uint32_t kEndSig = 0x06054B50;
constexpr std::uint16_t kUtf8Flag = 0x0800;
// The end record, then a comment of at most 65535 bytes.
constexpr std::uint32_t kTailMax = TEnd::Size + 65535;

// The cast matters where char is signed: byte 0xC3 would otherwise compare as -61 and pass for
// ASCII. An empty name counts as ASCII.
bool IsAscii(const std::string &s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The stored form of an inside name: '/' separators; the bytes stay UTF-8
// (flag bit 11 tells the readers) unless the name is plain ASCII.
std::string StoredForm(const std::string &insideName) { return DoCharToUnixOem(insideName, false); }

// "Version made by": 2.0 on a FAT host, as the format's readers expect of
// DOS attributes. A UTF-8 name says host NTFS (same attributes), since
// readers convert names of FAT-made entries from OEM despite flag bit 11.
std::uint16_t MadeBy(std::uint16_t nameFlag) { return nameFlag ? (10 << 8) | 20 : 20; }

// The index that IsArchiveExt returns points into ExtArray and is negative for an extension it
// does not know. A name ending in .EXE is excepted, so PackFile still tries to deflate it.
bool AlreadyCompressedExt(const std::string &name) {
    const int i = IsArchiveExt(ExtractFileExt(name));
    return i >= 0 && std::string(ExtArray[static_cast<std::size_t>(i)]) != ".EXE";
}

} // namespace

TZip::TZip() {
    StoreArcType(atZip);
    SetDefaultExt("");
}

TJar::TJar() {
    StoreArcType(atJar);
    SetDefaultExt("");
}

// The requested type is ignored: the object keeps the type its own class stands for.
void TZip::SetArcType(TArcType) { TCompBase::SetArcType(OwnType()); }

// The text is cut to 65535 bytes because the end record holds its length in 16 bits. commentSet_
// is raised even when the text is unchanged, so that a later ArcToList keeps it instead of loading
// the archive's own comment; commentsChanged_ is raised for a real difference alone, which is what
// makes CommentObjDone rewrite the archive.
void TZip::SetArchiveComment(const std::string &comment) {
    const std::string text = comment.substr(0, 65535);
    commentSet_ = true;
    if (text == archiveComment_) return;
    archiveComment_ = text;
    commentsChanged_ = true;
}

// Begins a session of comment editing: the directory is loaded into a fresh HeadList, SetComment
// and GetFileComment then work on that list by index, and CommentObjDone writes the result and
// releases it.
void TZip::CommentObjInit() {
    THandle h = duvOpenFileRead(this, ArchiveFile());
    if (h == INVALID_HANDLE) {
        RaiseError(ArchiveFile(), "", "", E_FOPEN);
        return;
    }
    const TFileCloser closer{h};
    HeadList = std::make_unique<TStringList>();
    // Cleared before ArcToList runs, which takes over the archive's stored comment only while
    // commentSet_ is false.
    commentSet_ = commentsChanged_ = false;
    // ArcToList leaves out matching entries under swDelete, so a leftover switch would make the
    // rewritten directory lose them. The old value is put back on both ways out, normal and by
    // exception.
    const TSwitch saved = Switch;
    Switch = swAdd;   // every entry is listed, whatever the last run did
    try {
        ArcToList(h);
    } catch (...) {
        Switch = saved;
        throw;
    }
    Switch = saved;
}

// An index out of range, or a call outside a session, is ignored. Setting the same text again does
// not mark the archive as changed.
void TZip::SetComment(int index, const std::string &comment) {
    if (!HeadList || index < 0 || static_cast<std::size_t>(index) >= HeadList->Count()) return;
    const std::string text = comment.substr(0, 65535);
    TCompBaseHeaderItem &obj = HeadObj(static_cast<std::size_t>(index));
    if (obj.Comment == text) return;
    obj.Comment = text;
    commentsChanged_ = true;
}

std::string TZip::GetFileComment(int index) {
    if (!HeadList || index < 0 || static_cast<std::size_t>(index) >= HeadList->Count()) return {};
    return HeadObj(static_cast<std::size_t>(index)).Comment;
}

// Ends the session begun by CommentObjInit. The local Release object drops the list and resets the
// flags on each way out, early returns and exceptions included, so a later run does not inherit
// inPlace_ or offsetDelta_.
void TZip::CommentObjDone() {
    struct Release {
        TZip &z;
        ~Release() {
            z.HeadList.reset();
            z.stored_.clear();
            z.commentsChanged_ = z.commentSet_ = false;
            z.offsetDelta_ = 0;
            z.inPlace_ = false;
        }
    } release{*this};
    // With no list, no changed comment or a cancelled run, the archive is not touched.
    if (!HeadList || !commentsChanged_ || GetCancel()) return;
    // The entries are copied as they are and the new directory written after
    // them into a temporary file that replaces the archive only when
    // complete: a full disk mid-way leaves the archive as it was.
    THandle archive = duvOpenFileRead(this, ArchiveFile());
    if (archive == INVALID_HANDLE) {
        RaiseError(ArchiveFile(), "", "", E_FOPEN);
        return;
    }
    const TFileCloser archiveCloser{archive};
    TTempFile tempFile(ArchiveFile());
    THandle h = tempFile.Name().empty() ? INVALID_HANDLE
                                        : duvOpenFile(nullptr, tempFile.Name(),
                                                      win32::GENERIC_READ | win32::GENERIC_WRITE, 0,
                                                      win32::CREATE_ALWAYS, 0);
    if (h == INVALID_HANDLE) {
        // Reported against the folder, since it is the place for the temporary file that could not
        // be used.
        RaiseError(ExtractFilePath(tempFile.Target()), "", "", E_FOPEN);
        return;
    }
    {
        // The closer ends with this block, so the temporary file is closed before Commit puts it
        // in the archive's place.
        const TFileCloser closer{h};
        // All bytes ahead of the directory are copied unchanged, including any program in front,
        // so the local header offsets in the directory stay right without being recalculated.
        const auto head = static_cast<std::uint32_t>(dirPos_);
        if (StoreFile(archive, h, head, 0) != head) RaiseError(ArchiveFile(), "", "", E_WRITEERROR);
        // Tells doCleanUp to write one plain directory here, with no split into a spanned set, and
        // to give the directory offset in the archive's own counting (see offsetDelta_).
        inPlace_ = true;
        doCleanUp(h);
        // The data must have reached the disk before the old archive is given up for this file.
        if (!win32::FlushFileBuffers(h)) RaiseError(ArchiveFile(), "", "", E_WRITEERROR);
    }
    if (!tempFile.Commit()) RaiseError(ArchiveFile(), "", "", E_WRITEERROR);
}

// ---------------------------------------------------------------------------
// The existing archive

namespace {

// Where the directory of an archive is: its end record and comment, the
// directory's position and how far the recorded offsets are from the real
// ones (bytes in front of the archive that its offsets do not count).
struct TDirPlace {
    TEnd end;
    std::string comment;
    std::int64_t dirPos = 0, delta = 0;
};

// False when there is no end record; the end record is searched backwards
// from the last place it can start.
bool FindDirectory(THandle archive, TDirPlace &d) {
    const std::uint32_t size = duvGetFileSize(archive);
    if (size < TEnd::Size) return false;
    // Reading the longest possible tail once is enough: an end record cannot start earlier, as its
    // comment is at most 65535 bytes.
    const std::uint32_t tailLen = std::min(size, kTailMax);
    std::vector<std::uint8_t> tail(tailLen);
    duvSetFilePointer(archive, size - tailLen, win32::FILE_BEGIN);
    if (duvReadFile(archive, tail.data(), tailLen) != tailLen) return false;
    // One above the last possible start, because the loop condition lowers it before use. With a
    // tail of 100 bytes and a record of 22, it begins at 79 and the first place tried is 78; the
    // last is 0. The size check above keeps the subtraction from wrapping.
    std::size_t at = tailLen - TEnd::Size + 1;
    bool found = false;
    while (at-- > 0) {
        if (d.end.Read(tail.data() + at, tailLen - at) && d.end.Signature == kEndSig) {
            found = true;
            break;
        }
    }
    if (!found) return false;
    const std::size_t commentAt = at + TEnd::Size;
    // The declared comment length is held to the bytes that really follow the record.
    d.comment.assign(reinterpret_cast<const char *>(tail.data()) + commentAt,
                     std::min<std::size_t>(d.end.CommentLen, tailLen - commentAt));
    const std::int64_t endPos = static_cast<std::int64_t>(size - tailLen) + static_cast<std::int64_t>(at);
    // The directory is taken to end where the end record starts, so its place follows from its
    // size and not from the recorded offset. With the end record at 5200, a size of 200 and a
    // recorded offset of 4000, dirPos is 5000 and delta 1000: a 1000-byte program stands in front
    // that the offsets do not count.
    d.dirPos = endPos - d.end.CentralSize;
    d.delta = d.dirPos - d.end.CentralOffset;
    // A negative position means the declared directory size is larger than everything in front of
    // the end record.
    return d.dirPos >= 0;
}

} // namespace

// The number of bytes in front of the first entry, found as the lowest real local header offset in
// the directory. It is 0 when the file cannot be opened, has no directory or lists no entries.
std::int64_t TZip::StubLength() const {
    THandle h = duvOpenFileRead(nullptr, ArchiveFile());
    if (h == INVALID_HANDLE) return 0;
    std::int64_t first = -1;
    TDirPlace d;
    if (FindDirectory(h, d)) {
        std::vector<std::uint8_t> dir(d.end.CentralSize);
        duvSetFilePointer(h, d.dirPos, win32::FILE_BEGIN);
        if (duvReadFile(h, dir.data(), d.end.CentralSize) == d.end.CentralSize) {
            TCentral c;
            // A record's lengths may point past the directory: the walk stops there.
            for (std::size_t p = 0; p <= dir.size() && c.Read(dir.data() + p, dir.size() - p) &&
                                    c.Signature == kCentralSig;
                 p += TCentral::Size + c.FilenameLen + c.ExtraLen + c.CommentLen) {
                // The directory need not follow the order of the data, so each entry is compared;
                // -1 stands for "none seen yet" and becomes 0 at the end.
                const std::int64_t at = std::int64_t(c.LocalOffset) + d.delta;
                if (first < 0 || at < first) first = at;
            }
        }
    }
    duvCloseFile(h);
    return std::max<std::int64_t>(first, 0);
}

// Turns each central directory record into a list object with status pCopy. The fixed part of the
// record goes into HeaderBuffer, the comment into the object, and the stored name and extra field
// into stored_, from where DirectoryEntries joins them again. An archive without an end record
// leaves the list as it is.
void TZip::ArcToList(THandle &archive) {
    // The keys are addresses of list objects from an earlier run and mean nothing for the new
    // list.
    stored_.clear();
    if (!commentSet_) archiveComment_.clear();
    TDirPlace place;
    if (!FindDirectory(archive, place)) return;
    const TEnd &end = place.end;
    if (!commentSet_) archiveComment_ = place.comment;
    const std::int64_t dirPos = place.dirPos, delta = place.delta;
    // Kept for CommentObjDone, which copies up to dirPos_ and lets doCleanUp subtract
    // offsetDelta_.
    dirPos_ = dirPos;
    offsetDelta_ = delta;
    std::vector<std::uint8_t> dir(end.CentralSize);
    duvSetFilePointer(archive, dirPos, win32::FILE_BEGIN);
    if (duvReadFile(archive, dir.data(), end.CentralSize) != end.CentralSize)
        RaiseError(ArchiveFile(), "", "", E_BADFILEHEADER);

    std::size_t p = 0;
    for (std::uint32_t n = 0; n < end.EntriesTotal; ++n) {
        TCentral c;
        // The whole record, variable parts included, must lie inside the directory before its
        // name, extra field and comment are sliced out below.
        if (!c.Read(dir.data() + p, dir.size() - p) || c.Signature != kCentralSig ||
            p + TCentral::Size + c.FilenameLen + c.ExtraLen + c.CommentLen > dir.size())
            RaiseError(ArchiveFile(), "", "", E_BADFILEHEADER);
        const char *q = reinterpret_cast<const char *>(dir.data() + p + TCentral::Size);
        TKept kept{std::string(q, c.FilenameLen), std::string(q + c.FilenameLen, c.ExtraLen)};
        TCompBaseHeaderObj obj;
        obj.Comment.assign(q + c.FilenameLen + c.ExtraLen, c.CommentLen);
        // A name is taken as UTF-8 when flagged so or when its bytes are valid UTF-8, which covers
        // plain ASCII. The OEM conversion is left for names that are neither, and then only with
        // TranslateOemChar on.
        const bool utf8 = (c.BitFlag & kUtf8Flag) || win32::IsValidUtf8(kept.name);
        const std::string listName = doOemToChar(kept.name, TranslateOemChar && !utf8);
        // Advanced before the delete test so that its continue lands on the next record. That is
        // why the HeaderBuffer slice below counts back from p.
        p += TCentral::Size + c.FilenameLen + c.ExtraLen + c.CommentLen;
        // A deleted entry simply does not enter the list, so it is neither copied nor given a
        // place in the new directory. FilesDeleted later lets doCleanUp write an archive with no
        // entries left.
        if (Switch == swDelete && CheckWildcard(listName)) {
            ++FilesDeleted;
            continue;
        }
        obj.HeaderBuffer.assign(dir.data() + p - (TCentral::Size + c.FilenameLen + c.ExtraLen + c.CommentLen),
                                dir.data() + p - (c.FilenameLen + c.ExtraLen + c.CommentLen));
        obj.FileInfo.UnpackedSize = c.UnpackedSize;
        obj.FileInfo.PackedSize = c.PackedSize;
        obj.FileInfo.FileDate = c.FileDate;
        // The list needs the DOS attribute byte alone; the full value, with a Unix mode in its
        // high half, survives in HeaderBuffer.
        obj.FileInfo.FileAttr = c.ExternalAttr & 0xFF;
        // The real position in the file, not the recorded one, since it is used to seek.
        obj.FileInfo.HeaderOffset = static_cast<std::uint32_t>(c.LocalOffset + delta);
        obj.Status = pCopy;
        std::uint8_t raw[TLocal::Size];
        TLocal local;
        duvSetFilePointer(archive, obj.FileInfo.HeaderOffset, win32::FILE_BEGIN);
        // Confirms that the offset leads to a local header. Its own name and extra lengths are
        // also needed below, as they may differ from those in the central record.
        if (duvReadFile(archive, raw, TLocal::Size) != TLocal::Size || !local.Read(raw, sizeof raw) ||
            local.Signature != kLocalSig)
            RaiseError(ArchiveFile(), listName, "", E_BADFILEHEADER);
        // A streamed entry's data descriptor travels with the entry when it is kept.
        if (c.BitFlag & 8) {
            // Zeroed so that a read cut short by the end of the file does not match the signature
            // by chance.
            std::uint8_t sig[4] = {};
            // The descriptor follows the packed data. The packed size comes from the central
            // record because the local header of a streamed entry may hold 0 there.
            duvSetFilePointer(archive, std::int64_t(obj.FileInfo.HeaderOffset) + TLocal::Size + local.FilenameLen +
                                           local.ExtraLen + c.PackedSize,
                              win32::FILE_BEGIN);
            duvReadFile(archive, sig, 4);
            // The descriptor's signature is optional: CRC and two sizes of 4 bytes each make 12,
            // and the signature in front makes 16.
            kept.descriptor = (sig[0] | sig[1] << 8 | sig[2] << 16 | std::uint32_t(sig[3]) << 24) == 0x08074B50 ? 16 : 12;
        }
        const std::size_t i = AddExisting(listName, std::move(obj));
        // Keyed by the object's address and not its index; PackFile, doPCopy, DirectoryEntries and
        // KeptEntryTrailer look it up the same way.
        stored_[&HeadObj(i)] = std::move(kept);
    }
}

// ---------------------------------------------------------------------------
// New entries

void TZip::WriteLocal(THandle &temp, const TLocal &local, const std::string &name) {
    // Writes the fixed header and the name at the current position, with no extra field. PackFile
    // calls it twice for one entry, and the second call fits over the first because the name is
    // the same.
    std::uint8_t raw[TLocal::Size];
    local.Write(raw, sizeof raw);
    if (WriteRaw(temp, raw, TLocal::Size, nullptr) != TLocal::Size ||
        WriteRaw(temp, name.data(), static_cast<std::uint32_t>(name.size()), nullptr) != name.size())
        RaiseError(ArchiveFile(), name, "", E_WRITEERROR);
}

// Writes a provisional local header, then the data, then goes back and writes the header again
// with the method, sizes and CRC that are known only by then. On success the matching central
// record waits in HeaderBuffer for doCleanUp; on false the entry gets no new data in the archive.
bool TZip::PackFile(THandle &temp, int index, TCompBaseFileInfo &info) {
    if (info.FileAttr & win32::faDirectory) return PackDirectory(temp, index, info);
    TCompBaseHeaderItem &obj = HeadObj(index);
    if (!DoOnBegin(index)) {
        // DirectoryEntries passes over pSkip, so a declined file does not appear in the directory.
        obj.Status = pSkip;
        return false;
    }
    THandle src = INVALID_HANDLE;
    if (!OpenDataFile(index, src)) return false;
    struct Closer {
        THandle &h;
        ~Closer() { duvCloseFile(h); }
    } closer{src};

    const std::string name = StoredForm(FileName());
    // Serves twice: as the place to return to for the final header and as the entry's LocalOffset.
    const std::int64_t start = duvGetFilePos(temp);
    const bool encrypt = !Password.empty();
    TLocal local;
    local.Signature = kLocalSig;
    local.VersionNeeded = 20;
    local.BitFlag = encrypt ? 1 : 0;
    local.Method = 8;
    local.FileDate = info.FileDate;
    local.UnpackedSize = info.UnpackedSize;
    local.FilenameLen = static_cast<std::uint16_t>(name.size());
    const std::uint16_t nameFlag = IsAscii(name) ? 0 : kUtf8Flag;
    std::uint16_t internal = 1;
    Crc32Val = CRC_MASK;
    bool ok = true;
    try {
        WriteLocal(temp, local, name);
        if (info.UnpackedSize == 0) {
            // An empty file has no data and so no encryption header either. The encrypted bit set
            // above must go, or a reader would look for that header.
            local.BitFlag = 0;
            local.Method = 0;
        } else {
            if (encrypt) {
                // The encryption header stands in front of the data but is made from its CRC, so
                // the source's CRC is worked out before packing starts.
                const std::uint32_t crc = CalcFileCRC(src) ^ CRC_MASK;
                const std::string head = crypthead(Password, local.FileDate, crc);
                if (WriteRaw(temp, head.data(), static_cast<std::uint32_t>(head.size()), nullptr) != head.size())
                    RaiseError(ArchiveFile(), name, "", E_WRITEERROR);
            }
            const bool store = CompressMethod == cmStore ||
                               (StoreAlreadyCompressedFiles && AlreadyCompressedExt(name));
            win32::ProcessMessages();
            std::uint64_t packed;
            if (store) {
                local.Method = 0;
                // What was really stored also becomes the unpacked size, so a source whose length
                // changed since it was listed still gets matching sizes.
                packed = static_cast<std::uint32_t>(StoreSourceData(src, temp, info.UnpackedSize, 32, true, encrypt));
                local.UnpackedSize = static_cast<std::uint32_t>(packed);
            } else {
                TDeflateEntry entry;
                entry.BytesToRead = info.UnpackedSize;
                entry.ArchiveTotal = ArchiveTotal;
                // Lets DeflateIT store the file instead of compressing it, so the method is read
                // back from the entry and the deflate flag bits are set for method 8 alone.
                entry.MayStoreWhole = true;
                const std::uint64_t in = info.UnpackedSize;
                packed = DeflateIT(*this, entry, src, temp, nullptr, nullptr, encrypt);
                local.Method = entry.Method;
                if (local.Method == 8) local.BitFlag = SetDeflateBitFlag(local.BitFlag);
                if (entry.InternalAttr <= 1) internal = entry.InternalAttr;
                // A source that shrank while it was read: its bytes are what counts.
                local.UnpackedSize = static_cast<std::uint32_t>(in - entry.BytesToRead);
            }
            // The encryption header counts as packed data; DecodeEntry takes it off again when
            // reading.
            local.PackedSize = static_cast<std::uint32_t>(packed + (encrypt ? RAND_HEAD_LEN : 0));
        }
        local.CRC32 = Crc32Val == CRC_MASK ? 0 : Crc32Val ^ CRC_MASK;
        local.BitFlag |= nameFlag;
        // Replaces the provisional header. The name's length has not changed, so the data behind
        // it stay intact; afterwards the position must return to the end for the next entry.
        duvSetFilePointer(temp, start, win32::FILE_BEGIN);
        WriteLocal(temp, local, name);
        duvSetFilePointer(temp, 0, win32::FILE_END);
    } catch (...) {
        // A failure costs this one entry and not the run: OnEnd is told, the entry is marked pSkip
        // and false is returned.
        ok = false;
    }
    if (OnEnd) OnEnd(this, FileName(), ok && (Crc32Val ^ CRC_MASK) == local.CRC32);
    if (!ok || GetCancel()) {
        obj.Status = pSkip;
        return false;   // the framework cuts the output back to `start`
    }

    // Filled from the finished local header so that both records agree. The extra and comment
    // lengths are left to DirectoryEntries.
    TCentral central;
    central.Signature = kCentralSig;
    SetHostAndAttributes(index, info.FileAttr, local.BitFlag & kUtf8Flag, central);
    central.VersionNeeded = 20;
    central.BitFlag = local.BitFlag;
    central.Method = local.Method;
    central.FileDate = local.FileDate;
    central.CRC32 = local.CRC32;
    central.PackedSize = local.PackedSize;
    central.UnpackedSize = local.UnpackedSize;
    central.FilenameLen = local.FilenameLen;
    central.InternalAttr = internal;
    central.LocalOffset = static_cast<std::uint32_t>(start);
    obj.HeaderBuffer.assign(TCentral::Size, 0);
    central.Write(obj.HeaderBuffer.data(), obj.HeaderBuffer.size());
    info.PackedSize = local.PackedSize;
    info.UnpackedSize = local.UnpackedSize;
    // Overwrites anything kept for an existing entry under this object, so a replaced file does
    // not inherit the old extra field.
    stored_[&obj] = TKept{name, {}};
    return true;
}

// A directory is a local header without data, so unlike a file its header is complete at the first
// write.
bool TZip::PackDirectory(THandle &temp, int index, TCompBaseFileInfo &info) {
    TCompBaseHeaderItem &obj = HeadObj(index);
    if (!TakeEmptyDirectory(index)) return false;
    std::string name = StoredForm(FileName());
    // The closing '/' is what marks an entry as a directory in a ZIP archive; it must be added
    // before the name's length is taken.
    if (name.empty() || name.back() != '/') name += '/';
    const std::int64_t start = duvGetFilePos(temp);
    TLocal local;
    local.Signature = kLocalSig;
    local.VersionNeeded = 20;
    local.BitFlag = IsAscii(name) ? 0 : kUtf8Flag;
    local.FileDate = info.FileDate;
    local.FilenameLen = static_cast<std::uint16_t>(name.size());
    WriteLocal(temp, local, name);
    TCentral central;
    central.Signature = kCentralSig;
    SetHostAndAttributes(index, 0x30, local.BitFlag & kUtf8Flag, central);
    central.VersionNeeded = 20;
    central.BitFlag = local.BitFlag;
    central.FileDate = local.FileDate;
    central.FilenameLen = local.FilenameLen;
    central.InternalAttr = 1;
    central.LocalOffset = static_cast<std::uint32_t>(start);
    obj.HeaderBuffer.assign(TCentral::Size, 0);
    central.Write(obj.HeaderBuffer.data(), obj.HeaderBuffer.size());
    info.PackedSize = info.UnpackedSize = 0;
    stored_[&obj] = TKept{name, {}};
    return true;
}

void TZip::SetHostAndAttributes(int index, std::uint32_t dosAttr, std::uint16_t nameFlag, TCentral &central) {
    // No handler, or a handler returning 0, means there is no Unix mode, and the entry is written
    // with DOS attributes under the host that MadeBy picks.
    const std::uint32_t mode = OnGetUnixMode ? OnGetUnixMode((*HeadList)[index]) & 0xFFFF : 0;
    // Host 3 (Unix): readers take the name's bytes as they are and the mode from the high half.
    central.VersionMadeBy = mode ? static_cast<std::uint16_t>((3 << 8) | 20) : MadeBy(nameFlag);
    // The mode fills the high 16 bits and the DOS attributes the low ones: mode 0x81A4 with
    // attribute 0x20 gives 0x81A40020.
    central.ExternalAttr = mode << 16 | (dosAttr & 0xFFFF);
}

// ---------------------------------------------------------------------------
// A kept entry under a new name; the archive is at its local header.

void TZip::doPCopy(THandle &archive, THandle &temp, int index) {
    // Only the name changes: a new local header is written, then the extra field, packed data and
    // descriptor are copied as they are, and the central record is adjusted to the new place and
    // name.
    TCompBaseHeaderItem &obj = HeadObj(index);
    // The framework hands the new name in OEM form; stored names are UTF-8.
    const std::string &listName = (*HeadList)[index];
    const std::string name =
        StoredForm(win32::IsValidUtf8(listName) ? listName : doOemToChar(listName, TranslateOemChar));
    std::uint8_t raw[TLocal::Size];
    TLocal local;
    TCentral central;
    if (duvReadFile(archive, raw, TLocal::Size) != TLocal::Size || !local.Read(raw, sizeof raw) ||
        local.Signature != kLocalSig || obj.HeaderBuffer.size() < TCentral::Size ||
        !central.Read(obj.HeaderBuffer.data(), obj.HeaderBuffer.size()))
        RaiseError(ArchiveFile(), name, "", E_BADFILEHEADER);
    // Steps over the old name so that the archive stands at the extra field. This needs the old
    // length, so it comes before FilenameLen is overwritten.
    duvSetFilePointer(archive, local.FilenameLen, win32::FILE_CURRENT);
    const std::uint16_t nameFlag = IsAscii(name) ? 0 : kUtf8Flag;
    const std::int64_t start = duvGetFilePos(temp);
    local.FilenameLen = static_cast<std::uint16_t>(name.size());
    // The flag must describe the new name, whatever the old one was: 0x0808 becomes 0x0008 when
    // the new name is ASCII. The other bits belong to the data and stay.
    local.BitFlag = static_cast<std::uint16_t>((local.BitFlag & ~kUtf8Flag) | nameFlag);
    WriteLocal(temp, local, name);
    // Everything behind the name in one copy: an extra field of 28, packed data of 5000 and a
    // descriptor of 16 make 5044. The packed size is the central one, as a streamed entry's local
    // header may not hold it.
    const std::uint64_t rest = std::uint64_t(local.ExtraLen) + central.PackedSize + stored_[&obj].descriptor;
    if (rest > 0xFFFFFFFFu || StoreFile(archive, temp, static_cast<std::uint32_t>(rest), 0) != rest)
        RaiseError(ArchiveFile(), name, "", E_WRITEERROR);
    central.LocalOffset = static_cast<std::uint32_t>(start);
    central.FilenameLen = local.FilenameLen;
    central.BitFlag = static_cast<std::uint16_t>((central.BitFlag & ~kUtf8Flag) | nameFlag);
    // A FAT-made entry renamed to a UTF-8 name must not have it read as OEM.
    if (nameFlag && (central.VersionMadeBy >> 8) == 0) central.VersionMadeBy = MadeBy(nameFlag);
    central.Write(obj.HeaderBuffer.data(), obj.HeaderBuffer.size());
    // DirectoryEntries takes the name from here, so without this the directory would still list
    // the old one.
    stored_[&obj].name = name;
}

// ---------------------------------------------------------------------------
// The central directory and the end record

std::vector<TZip::TDirEntry> TZip::DirectoryEntries() {
    // Collects the entries to be listed, in list order, by joining HeaderBuffer with the parts
    // kept in stored_. Skipped entries and those without a full header are left out.
    std::vector<TDirEntry> out;
    for (std::size_t i = 0; i < HeadList->Count(); ++i) {
        TCompBaseHeaderItem &obj = HeadObj(i);
        TDirEntry e;
        if (obj.Status == pSkip || obj.HeaderBuffer.size() < TCentral::Size ||
            !e.central.Read(obj.HeaderBuffer.data(), obj.HeaderBuffer.size()))
            continue;
        const TKept &kept = stored_[&obj];
        e.name = kept.name;
        e.extra = kept.extra;
        e.comment = obj.Comment.substr(0, 65535);
        e.descriptor = kept.descriptor;
        // Remembered because skipped entries make positions here differ from those in HeadList;
        // doFinish uses it to find the status.
        e.index = i;
        // The lengths are set from the strings themselves, so each record matches the bytes
        // AppendCentral puts behind it.
        e.central.FilenameLen = static_cast<std::uint16_t>(e.name.size());
        e.central.ExtraLen = static_cast<std::uint16_t>(e.extra.size());
        e.central.CommentLen = static_cast<std::uint16_t>(e.comment.size());
        out.push_back(std::move(e));
    }
    return out;
}

void TZip::AppendCentral(std::vector<std::uint8_t> &dir, const TDirEntry &e) {
    const std::size_t at = dir.size();
    dir.resize(at + TCentral::Size);
    e.central.Write(dir.data() + at, TCentral::Size);
    // The format fixes this order: name, extra field, comment.
    for (const std::string *s : {&e.name, &e.extra, &e.comment}) dir.insert(dir.end(), s->begin(), s->end());
}

// Finishes the output: the central directory, end record and archive comment go behind the
// entries, or the whole is handed to WriteSpannedSet. CommentObjDone calls it as well, for its
// temporary file.
void TZip::doCleanUp(THandle &temp) {
    // Runs on each way out. The kept parts and a comment set by the caller are good for one run.
    struct Done {
        TZip &z;
        ~Done() { z.stored_.clear(); z.commentSet_ = false; }
    } done{*this};
    written_.clear();
    if (!HeadList || temp == INVALID_HANDLE) return;
    std::vector<TDirEntry> entries = DirectoryEntries();
    // An archive whose every entry was deleted stays as an empty archive: the
    // end record alone.
    if (entries.empty() && !(Switch == swDelete && FilesDeleted > 0)) return;
    std::vector<std::uint8_t> dir;
    for (const TDirEntry &e : entries) AppendCentral(dir, e);
    // The size test needs the built directory, since the directory and end record must fit as well
    // as the entries.
    if (!inPlace_ && SpanningNeeded(duvGetFilePos(temp) + dir.size() + TEnd::Size)) {
        if (WriteSpannedSet(temp, entries)) written_ = std::move(entries);
        return;
    }
    TEnd end;
    end.Signature = kEndSig;
    end.EntriesThisDisk = end.EntriesTotal = static_cast<std::uint16_t>(entries.size());
    end.CentralSize = static_cast<std::uint32_t>(dir.size());
    // A rewrite for comments must keep the archive's own counting. With the directory at 5000 and
    // 1000 uncounted bytes in front, 4000 is recorded, like the entries' unchanged offsets.
    end.CentralOffset = static_cast<std::uint32_t>(duvGetFilePos(temp) - (inPlace_ ? offsetDelta_ : 0));
    end.CommentLen = static_cast<std::uint16_t>(archiveComment_.size());
    // The end record and archive comment join the same buffer, so the whole tail goes out in a
    // single write.
    const std::size_t at = dir.size();
    dir.resize(at + TEnd::Size);
    end.Write(dir.data() + at, TEnd::Size);
    dir.insert(dir.end(), archiveComment_.begin(), archiveComment_.end());
    if (WriteRaw(temp, dir.data(), static_cast<std::uint32_t>(dir.size()), nullptr) != dir.size())
        RaiseError(ArchiveFile(), "", "", E_WRITEERROR);
    // Set after the write, for doFinish to count and report.
    written_ = std::move(entries);
}

// Decides between UTF-8 and OEM as ArcToList does, so listing and updating see the same name apart
// from the separators, which are turned to '\\' here.
void TZip::FillReadEntry(const TCentral &c, const std::string &storedName) {
    const bool utf8 = (c.BitFlag & kUtf8Flag) || win32::IsValidUtf8(storedName);
    ReadEntry.FileName = doOemToChar(storedName, TranslateOemChar && !utf8);
    for (char &ch : ReadEntry.FileName)
        if (ch == '/') ch = '\\';
    ReadEntry.PackedSize = c.PackedSize;
    ReadEntry.UnpackedSize = c.UnpackedSize;
    ReadEntry.CRC = c.CRC32;
    ReadEntry.ExternalAttr = c.ExternalAttr;
    ReadEntry.InternalAttr = c.InternalAttr;
    ReadEntry.Version = c.VersionMadeBy;
    ReadEntry.Method = c.Method;
    ReadEntry.Flags = c.BitFlag;
    ReadEntry.FileDate = c.FileDate;
    ReadEntry.Encrypted = (c.BitFlag & 1) != 0;
    ReadEntry.Ratio = CalcRatio(c.PackedSize, c.UnpackedSize);
    ReadEntry.MethodText = GetCompressionMethodStr(c.Method, c.BitFlag);
}

// Reads the whole directory into readDir_ and returns its first record. GetNext goes on from
// readPos_ in that buffer and does not use the file again.
bool TZip::GetFirst(std::string &name, THandle h) {
    readDir_.clear();
    readPos_ = 0;
    TDirPlace place;
    if (!FindDirectory(h, place)) return false;
    readDir_.resize(place.end.CentralSize);
    duvSetFilePointer(h, place.dirPos, win32::FILE_BEGIN);
    if (duvReadFile(h, readDir_.data(), place.end.CentralSize) != place.end.CentralSize) {
        readDir_.clear();
        return false;
    }
    return ReadHeader(name, h);
}

bool TZip::GetNext(std::string &name, THandle h) { return ReadHeader(name, h); }

bool TZip::ReadHeader(std::string &name, THandle) {
    TCentral &c = readCentral_;
    // The normal end of the listing: nothing is left, or what follows is not a central record.
    if (!c.Read(readDir_.data() + readPos_, readDir_.size() - readPos_) || c.Signature != kCentralSig)
        return false;
    const std::size_t len = TCentral::Size + c.FilenameLen + c.ExtraLen + c.CommentLen;
    // A record whose lengths pass the end of the directory ends the listing before its name is
    // read.
    if (len > readDir_.size() - readPos_) return false;
    readName_.assign(reinterpret_cast<const char *>(readDir_.data() + readPos_ + TCentral::Size), c.FilenameLen);
    // The name as stored, not yet converted; DecypherHeader does that.
    name = readName_;
    readPos_ += len;
    return true;
}

// Works on the record that the last successful GetFirst or GetNext left in readCentral_ and
// readName_.
void TZip::DecypherHeader() { FillReadEntry(readCentral_, readName_); }

void TZip::doFinish() {
    TotalPacked = TotalUnpacked = 0;
    // Taken out first, so a run that ended without an archive leaves no entries behind for the
    // next one to report.
    std::vector<TDirEntry> written = std::move(written_);
    written_.clear();
    // Only a run whose archive now exists reports what it wrote.
    if (!HeadList || !(ArchiveReplaced || WroteInPlace)) return;
    for (const TDirEntry &e : written) {
        // The totals cover each entry in the new directory, kept ones included, while OnRead below
        // is called for new and replaced ones alone.
        TotalPacked += e.central.PackedSize;
        TotalUnpacked += e.central.UnpackedSize;
        const THeaderStatus status = HeadObj(e.index).Status;
        if (Switch == swDelete || !OnRead || (status != pNew && status != pReplace)) continue;
        FillReadEntry(e.central, e.name);
        OnRead(this, static_cast<std::int32_t>(e.central.LocalOffset), static_cast<std::int32_t>(e.index));
    }
}

// The length of the data descriptor behind a kept entry's packed data, 0 for an unknown one. It
// uses find because operator[] would add an empty record to stored_.
std::uint32_t TZip::KeptEntryTrailer(int index) {
    const auto it = stored_.find(&HeadObj(index));
    return it == stored_.end() ? 0 : it->second.descriptor;
}
