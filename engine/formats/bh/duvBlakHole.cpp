// TBlakHole: reading the archive to update into the list, packing new
// files, copying renamed entries.
//
// Names are written as the system's other writers write them: plain ASCII
// as it is, anything else in UTF-8 (which the readers here take as it is).
// The fuse encoder reads and writes through two small streams: one runs the
// CRC-32 over the source (the encoder's own read keeps a CRC-16) and one
// encrypts what the encoder writes.
#include "engine/formats/bh/duvBlakHole.h"

#include <algorithm>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvSysUtils.h"
#include "engine/formats/bh/duvUnBh.h"
#include "engine/formats/codecs/duvLzh5.h"
#include "engine/zip/duvCrypt.h"
#include "engine/zip/duvDeflate.h"
#include "platform/win32/Win32CodePage.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Hooks.h"

namespace {

// Builds an updated BH archive in a temporary file. ArcToList lists the existing entries and
// leaves out those to be deleted, doPCopy copies an entry under its name in the list, and PackFile
// and PackDirectory add new ones. PackFile writes a provisional header, then the data, and then
// goes back to write the header again with the final sizes and CRC. Crc32Val is shared with the
// source stream and must be set to CRC_MASK before each packing pass. kept_ remembers the old
// length of listed entries for GetHeaderSize until doPCopy rewrites them.
constexpr std::uint8_t kVersion = 3;
constexpr std::uint8_t kVersionByte2 = 0x33;

// IsArchiveExt gives an index into ExtArray, or a negative number for no match. A match on .EXE is
// turned down, so programs are still compressed.
bool AlreadyCompressedExt(const std::string &name) {
    const int i = IsArchiveExt(ExtractFileExt(name));
    return i >= 0 && std::string(ExtArray[static_cast<std::size_t>(i)]) != ".EXE";
}

// Closes the source however packing ends.
struct TFileCloser {
    THandle &h;
    ~TFileCloser() { duvCloseFile(h); }
};

// The source for the fuse encoder: the file's bytes with the CRC-32 run over them.
class TCrcSource : public TStream {
public:
    explicit TCrcSource(THandle h) : h_(h) {}
    std::uint32_t Read(void *buf, std::uint32_t count) override {
        const std::uint32_t n = duvReadFile(h_, buf, count);
        // The CRC covers the plain bytes as the encoder pulls them in. Nothing resets it here; the
        // caller does that before the encoder starts.
        Crc32_buf(buf, n, Crc32Val);
        return n;
    }
    std::uint32_t Write(const void *, std::uint32_t) override { return 0; }
    std::int64_t Seek(std::int64_t, std::uint16_t) override { return -1; }

private:
    THandle h_;
};

// The sink of the fuse encoder: its output, encrypted when asked, into the archive.
class TCipherSink : public TStream {
public:
    TCipherSink(THandle h, bool encrypt) : h_(h), encrypt_(encrypt) {}
    std::uint32_t Read(void *, std::uint32_t) override { return 0; }
    std::uint32_t Write(const void *buf, std::uint32_t count) override {
        const auto *p = static_cast<const std::uint8_t *>(buf);
        if (!encrypt_) return duvWriteFile(h_, p, count);
        // The encoder's buffer is const, so the bytes are encrypted in a copy. Each byte has to
        // pass zencode once and in order, because the cipher's state moves on with the data.
        std::vector<std::uint8_t> c(p, p + count);
        for (auto &b : c) b = zencode(b);
        return duvWriteFile(h_, c.data(), count);
    }
    std::int64_t Seek(std::int64_t, std::uint16_t) override { return -1; }

private:
    THandle h_;
    bool encrypt_;
};

} // namespace

TBlakHole::TBlakHole() {
    StoreArcType(atBh);
    CompressMethod = cmFuse;
    SetDefaultExt(".BH");
}

// The argument is dropped: this class writes one format, whatever type is asked for.
void TBlakHole::SetArcType(TArcType) { TCompBase::SetArcType(atBh); }

// Returns the fixed part and the name. HeadSize also counts commentLen, but the comment itself is
// not added: a caller that passes a length has to write those bytes right behind the header, as
// doPCopy does. The result's length depends on the name alone, which lets PackFile overwrite a
// first version in place.
std::vector<std::uint8_t> TBlakHole::MakeHeader(const std::string &name, std::uint8_t flags,
                                                std::uint8_t method, std::uint32_t date,
                                                std::uint32_t packed, std::uint32_t unpacked,
                                                std::uint32_t crc, std::uint16_t attr,
                                                std::uint16_t commentLen) const {
    // HeadSize is a 16-bit field, so fixed part, name and comment together may take at most 65535
    // bytes.
    if (name.size() > 0xFFFF - TBhHeader::Size - commentLen)
        throw E_RAISE(E_INVALIDNAME);
    TBhHeader h;
    h.Signature = BH_SIGNATURE;
    h.HeadSize = static_cast<std::uint16_t>(TBhHeader::Size + name.size() + commentLen);
    h.FixedSize = TBhHeader::Size;
    h.VerMade = kVersion;
    h.VerNeed = kVersionByte2;
    h.Flags = flags;
    h.Method = method;
    h.FileDate = date;
    h.PackedSize = packed;
    h.UnpackedSize = unpacked;
    h.CRC32 = crc;
    h.Attr = attr;
    h.NameLen = static_cast<std::uint16_t>(name.size());
    h.CommentLen = commentLen;
    std::vector<std::uint8_t> b(TBhHeader::Size);
    h.Write(b);
    b.insert(b.end(), name.begin(), name.end());
    return b;
}

// A short write raises an error, so callers have no result to check; an empty one is skipped.
void TBlakHole::PutBytes(THandle &temp, const void *p, std::size_t n) {
    if (n > 0 && TZipCommon::WriteRaw(temp, p, static_cast<std::uint32_t>(n), nullptr) != n)
        RaiseError(ArchiveFile(), FileName(), "", E_WRITEERROR);
}

// ---------------------------------------------------------------------------
// The existing archive

void TBlakHole::ArcToList(THandle &archive) {
    // The walk starts behind the stub, and a negative StubLength() counts as 0. The offset stored
    // with each entry lets doPCopy find its header again later.
    kept_.clear();
    const std::uint64_t size = duvGetFileSize(archive);
    const TBhReadAt readAt = [&](std::uint64_t at, void *buf, std::uint32_t n) {
        return duvSetFilePointer(archive, static_cast<std::int64_t>(at), win32::FILE_BEGIN) &&
               duvReadFile(archive, buf, n) == n;
    };
    std::uint64_t pos = static_cast<std::uint64_t>(std::max<std::int64_t>(StubLength(), 0));
    for (;;) {
        TBhEntry e;
        const TBhReadResult r = ReadBhHeader(readAt, pos, size, e);
        if (r == TBhReadResult::brEnd) break;
        // A damaged archive is not rewritten: what follows the damage would be lost.
        if (r != TBhReadResult::brOk) RaiseError(ArchiveFile(), "", "", E_BADFILEHEADER);
        const std::string name = BhNameToInside(e.RawName, TranslateOemChar);
        pos = e.Next;
        // An entry to be deleted is counted and left out of the list, so it is not copied. pos has
        // already moved on; otherwise the walk would read the same header forever.
        if (Switch == swDelete && CheckWildcard(name)) {
            ++FilesDeleted;
            continue;
        }
        TCompBaseHeaderObj obj;
        obj.HeaderBuffer = e.Raw;
        obj.FileInfo.UnpackedSize = e.Head.UnpackedSize;
        obj.FileInfo.PackedSize = e.Head.PackedSize;
        obj.FileInfo.FileDate = e.Head.FileDate;
        obj.FileInfo.FileAttr = e.Head.Attr;
        obj.FileInfo.HeaderOffset = static_cast<std::uint32_t>(e.Offset);
        obj.Status = pCopy;
        const std::size_t i = AddExisting(name, std::move(obj));
        // The key is the address of the list's object, so a lookup works only while that object
        // stays in place. New files get no record here, and GetHeaderSize tells them apart by
        // that.
        kept_[&HeadObj(i)] = TKept{e.Next - e.Offset};
    }
}

// For an entry of the old archive this is all that is neither name nor packed data. An entry of
// 1060 bytes with 1000 packed and a name of 12 gives 48. A longer name in the list can push the
// sum past the old length; the result is then 0 instead of a wrapped number.
std::uint32_t TBlakHole::GetHeaderSize(int index) {
    const TCompBaseHeaderItem &obj = HeadObj(static_cast<std::size_t>(index));
    const auto it = kept_.find(&obj);
    if (it == kept_.end()) return TBhHeader::Size;
    const std::uint64_t around = std::uint64_t{obj.FileInfo.PackedSize} + (*HeadList)[index].size();
    return static_cast<std::uint32_t>(it->second.EntryLength > around ? it->second.EntryLength - around : 0);
}

// Reads the entry's header again and writes a new one with the list's name. Comment and packed
// data follow unchanged in one run, so the stored sizes and CRC stay valid and nothing has to be
// decoded.
void TBlakHole::doPCopy(THandle &archive, THandle &temp, int index) {
    TCompBaseHeaderItem &obj = HeadObj(index);
    // The framework hands the new name in OEM form; stored names are UTF-8.
    const std::string &listName = (*HeadList)[index];
    const std::string name = win32::IsValidUtf8(listName) ? listName : doOemToChar(listName, TranslateOemChar);
    const TBhReadAt readAt = [&](std::uint64_t at, void *buf, std::uint32_t n) {
        return duvSetFilePointer(archive, static_cast<std::int64_t>(at), win32::FILE_BEGIN) &&
               duvReadFile(archive, buf, n) == n;
    };
    TBhEntry e;
    if (ReadBhHeader(readAt, obj.FileInfo.HeaderOffset, duvGetFileSize(archive), e) != TBhReadResult::brOk)
        RaiseError(ArchiveFile(), name, "", E_BADFILEHEADER);
    const TBhHeader &h = e.Head;
    std::vector<std::uint8_t> header = MakeHeader(name, h.Flags, h.Method, h.FileDate, h.PackedSize,
                                                  h.UnpackedSize, h.CRC32, h.Attr, h.CommentLen);
    header[7] = h.VerMade;   // the entry stays as it was made
    header[8] = h.VerNeed;
    PutBytes(temp, header.data(), header.size());
    const std::uint64_t rest = std::uint64_t{h.CommentLen} + h.PackedSize;
    duvSetFilePointer(archive, static_cast<std::int64_t>(e.CommentOffset), win32::FILE_BEGIN);
    if (StoreFile(archive, temp, static_cast<std::uint32_t>(rest), 0) != rest)
        RaiseError(ArchiveFile(), name, "", E_WRITEERROR);
    obj.HeaderBuffer.assign(header.begin(), header.begin() + TBhHeader::Size);
    // From here on GetHeaderSize gives the fixed size for this entry, since the old length no
    // longer describes what was written.
    kept_.erase(&obj);
}

// ---------------------------------------------------------------------------
// New entries

std::uint32_t TBlakHole::WriteEncryptedBuf(THandle &src, THandle &temp, std::uint64_t size,
                                           std::uint32_t date) {
    // The encryption header is made from the CRC of the plain data, so the source is read through
    // once before any of it is packed, and then rewound. The CRC is returned so that PackFile can
    // compare it with the one of the packing pass. A read that gives nothing ends the loop early.
    std::vector<std::uint8_t> buf(32768);
    std::uint32_t crc = CRC_MASK;
    for (std::uint64_t done = 0; done < size;) {
        const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(size - done, buf.size()));
        const std::uint32_t got = duvReadFile(src, buf.data(), want);
        if (got == 0) break;
        Crc32_buf(buf.data(), got, crc);
        done += got;
    }
    crc ^= CRC_MASK;
    duvSetFilePointer(src, 0, win32::FILE_BEGIN);
    const std::string head = crypthead(Password, date, crc);
    PutBytes(temp, head.data(), head.size());
    return crc;
}

// Expects the source at its start. Returns false when the encoded data are not worth keeping; they
// are then already in temp, and the caller has to remove them. packed counts the encoder's output
// without the encryption header.
bool TBlakHole::FuseFile(THandle &src, THandle &temp, std::uint64_t size, bool encrypt, std::uint64_t &packed) {
    DICBIT = 13;
    PBIT = 4;
    BufferSize = 32768;
    // 13 dictionary bits make DICSIZ 8192 and NP 14, a number that still fits into the 4 bits of
    // PBIT.
    DICSIZ = 1u << DICBIT;
    NP = DICBIT + 1;
    TCrcSource in(src);
    TCipherSink out(temp, encrypt);
    const TFileAccessMethod read = ReadAccess, write = WriteAccess;
    // Turns Encode to the two streams instead of the handles. Restore brings the old modes back
    // even when Encode throws.
    ReadAccess = WriteAccess = faFileStream;
    struct Restore {
        TBlakHole &w;
        TFileAccessMethod r, wr;
        ~Restore() { w.ReadAccess = r, w.WriteAccess = wr; }
    } restore{*this, read, write};
    const TLzhEncodeResult r = Encode(*this, src, temp, &in, &out, false, size, ArchiveTotal);
    packed = r.BytesWritten;
    if (r.Unpackable) BytesToProcess += r.BytesRead;   // read again when stored
    return !r.Unpackable;
}

// Errors raised while packing only clear ok, so OnEnd is called for a failed file too. A failed or
// cancelled entry is marked pSkip, and the return value is false. An encrypted file is read at
// least twice, first for its CRC and then for its data.
bool TBlakHole::PackFile(THandle &temp, int index, TCompBaseFileInfo &info) {
    if (info.FileAttr & win32::faDirectory) return PackDirectory(temp, index, info);
    TCompBaseHeaderItem &obj = HeadObj(index);
    if (!DoOnBegin(index)) {
        obj.Status = pSkip;
        return false;
    }
    THandle src = INVALID_HANDLE;
    if (!OpenDataFile(index, src)) return false;
    const TFileCloser closer{src};

    const std::string name = FileName();
    const std::uint32_t date = GetDateTime(info.FileDate);
    const auto attr = static_cast<std::uint16_t>(info.FileAttr & 0x27);
    const std::uint64_t size = info.UnpackedSize;
    // An empty file is left unencrypted, so it gets no encryption header and its packed size stays
    // 0.
    const bool encrypt = !Password.empty() && size > 0;
    // 0 stores, 8 deflates and 1 fuses; the two tests below can only turn the choice into 0.
    std::uint8_t method = CompressMethod == cmStore ? 0 : CompressMethod == cmDeflate ? 8 : 1;
    if (StoreAlreadyCompressedFiles && AlreadyCompressedExt(name)) method = 0;
    if (size == 0) method = 0;
    const std::int64_t start = duvGetFilePos(temp);
    std::vector<std::uint8_t> header;
    std::uint8_t flags = encrypt ? 1 : 0;
    std::uint64_t packed = 0;
    std::uint32_t crc = 0;
    bool ok = true;
    try {
        // Packed size and CRC are not known yet, so zeros hold their places until the data are
        // written.
        header = MakeHeader(name, flags, method, date, 0, static_cast<std::uint32_t>(size), 0, attr);
        PutBytes(temp, header.data(), header.size());
        const std::int64_t dataStart = duvGetFilePos(temp);
        win32::ProcessMessages();
        std::uint32_t planned = 0;
        if (encrypt) planned = WriteEncryptedBuf(src, temp, size, date);
        Crc32Val = CRC_MASK;
        if (method == 1 && !FuseFile(src, temp, size, encrypt, packed)) {
            // No smaller than the file: stored instead, read again from its start.
            duvSetFilePointer(temp, dataStart, win32::FILE_BEGIN);
            // dataStart lies before the encryption header, so the cut removes that too and it is
            // written anew. Bytes left behind the stored data would end up in the archive, because
            // writing later goes on from the end of the file.
            win32::SetEndOfFile(temp);
            duvSetFilePointer(src, 0, win32::FILE_BEGIN);
            if (encrypt) planned = WriteEncryptedBuf(src, temp, size, date);
            // The failed attempt has already run the source through the CRC, so it starts over.
            Crc32Val = CRC_MASK;
            method = 0;
        }
        if (method == 8) {
            TDeflateEntry entry;
            entry.BytesToRead = size;
            entry.ArchiveTotal = ArchiveTotal;
            packed = DeflateIT(*this, entry, src, temp, nullptr, nullptr, encrypt);
            flags = static_cast<std::uint8_t>(SetDeflateBitFlag(flags));
        } else if (method == 0 && size > 0) {
            packed = StoreSourceData(src, temp, size, 32, true, encrypt);
            if (packed != size) RaiseError(ArchiveFile(), name, "", E_FREAD);   // the file shrank
        }
        crc = size > 0 ? Crc32Val ^ CRC_MASK : 0;
        // The encryption header carries the CRC of the first pass.
        if (encrypt && crc != planned) RaiseError(ArchiveFile(), name, "", E_FREAD);
        // The encryption header counts as packed data: 500 stored bytes give 500 + RAND_HEAD_LEN.
        // It is added after the comparison with size, which concerns the file's bytes alone.
        if (encrypt) packed += RAND_HEAD_LEN;
        if (packed > 0xFFFFFFFFu) RaiseError(ArchiveFile(), name, "", E_WRITEERROR);
        // Method and flags may have changed since the first header, but its length has not, so
        // this one covers it exactly and leaves the data untouched.
        header = MakeHeader(name, flags, method, date, static_cast<std::uint32_t>(packed),
                            static_cast<std::uint32_t>(size), crc, attr);
        duvSetFilePointer(temp, start, win32::FILE_BEGIN);
        PutBytes(temp, header.data(), header.size());
        // The next entry is appended at the current position, which must not stay behind the
        // header.
        duvSetFilePointer(temp, 0, win32::FILE_END);
    } catch (const E_RAISE &e) {
        // MakeHeader throws this code without reporting it, so the report is made here.
        if (e.Code() == E_INVALIDNAME) RaiseErrorStr(name, "", "", E_INVALIDNAME);
        ok = false;
    }
    if (OnEnd) OnEnd(this, FileName(), ok);
    if (!ok || GetCancel()) {
        obj.Status = pSkip;
        return false;   // the framework cuts the output back
    }
    obj.HeaderBuffer.assign(header.begin(), header.begin() + TBhHeader::Size);
    info.PackedSize = static_cast<std::uint32_t>(packed);
    return true;
}

// A directory is a header alone, with method 0 and zero sizes and CRC. The name is made to end in
// a backslash: "docs" becomes "docs\", and a name that has one already is kept.
bool TBlakHole::PackDirectory(THandle &temp, int index, TCompBaseFileInfo &info) {
    TCompBaseHeaderItem &obj = HeadObj(index);
    if (!TakeEmptyDirectory(index)) return false;
    std::string name = FileName();
    if (name.empty() || name.back() != '\\') name += '\\';
    const std::vector<std::uint8_t> header =
        MakeHeader(name, 0, 0, GetDateTime(info.FileDate), 0, 0, 0, win32::faDirectory);
    PutBytes(temp, header.data(), header.size());
    obj.HeaderBuffer.assign(header.begin(), header.begin() + TBhHeader::Size);
    info.PackedSize = info.UnpackedSize = 0;
    return true;
}
