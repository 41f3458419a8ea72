// TTar: reading the existing archive into the update list, header blocks of
// new entries, renamed copies, the end of the archive and the gzip step.
#include "engine/formats/tar/duvTar.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvSysUtils.h"
#include "engine/core/duvTempFile.h"
#include "engine/formats/tar/duvGZip.h"
#include "engine/formats/tar/duvUnTar.h"
#include "platform/win32/Win32CodePage.h"
#include "platform/win32/Win32Files.h"

namespace {

// Reads an existing TAR into the update list and writes the new one. ArcToList turns old entries
// into list items, PackFile writes a new source, and doPCopy carries an old entry over under its
// list name; both writers take their headers from MakeHeaders. doCleanUp ends the archive with
// zero blocks, and doMove puts it in place, passing it through TGZip first when the method is
// cmGzipTar. Headers and data are padded to whole 512-byte blocks, so the next header starts on a
// block boundary. headerBytes_ keeps the header lengths found by ArcToList until doCleanUp clears
// it.
constexpr std::uint32_t kBlock = 512;
constexpr std::uint32_t kRecord = 10240;   // 20 blocks
constexpr std::size_t kNameLen = 100, kPrefixLen = 155;

// The next multiple of 512, with exact multiples unchanged: 0 gives 0, 1 gives 512, 512 gives 512
// and 513 gives 1024.
std::uint64_t RoundUp(std::uint64_t n) { return (n + kBlock - 1) / kBlock * kBlock; }

// digits octal digits and a NUL.
void PutOct(std::uint8_t *at, std::uint64_t value, std::size_t digits) {
    IntToOctStr(value, digits + 1, true, reinterpret_cast<char *>(at));
}

// Writes no terminator: a shorter text relies on the field being zeroed beforehand, and a text of
// max bytes or more fills the field completely.
void PutText(std::uint8_t *at, const std::string &s, std::size_t max) {
    std::memcpy(at, s.data(), std::min(s.size(), max));
}

// Where a long name splits into prefix and name: the '/' that leaves at most
// 155 bytes before it and 1 to 100 after it; npos when none does.
std::size_t UstarSplit(const std::string &name) {
    // The scan runs from the end, so the first '/' within the prefix limit leaves the shortest
    // possible rest. When that rest is already over 100 bytes, an earlier '/' would only leave a
    // longer one, so the search stops.
    for (std::size_t p = name.size(); p-- > 0;) {
        if (name[p] != '/') continue;
        if (p > kPrefixLen) continue;
        const std::size_t rest = name.size() - p - 1;
        if (rest == 0 || rest > kNameLen) return std::string::npos;
        return p;
    }
    return std::string::npos;
}

// The stored form of an inside name: '/' separators, UTF-8 bytes.
std::string StoredForm(const std::string &insideName, bool folder) {
    std::string s = DoCharToUnixOem(insideName, false);
    std::replace(s.begin(), s.end(), '\\', '/');
    // Folder names end in '/', so docs becomes docs/; a name that already has the slash is not
    // given a second one.
    if (folder && (s.empty() || s.back() != '/')) s += '/';
    return s;
}

std::uint32_t DosDate(std::int64_t unixSeconds) {
    return DateTimeToDosDateTime(UnixDateToDos(unixSeconds));
}

} // namespace

TTar::TTar() {
    StoreArcType(atTar);
    CompressMethod = cmTarred;
    SetDefaultExt(".TAR");
}

// The argument is ignored, so the type stays atTar whatever the caller asks for.
void TTar::SetArcType(TArcType) { TCompBase::SetArcType(atTar); }

std::uint32_t TTar::CalcChkSum(const std::uint8_t *block512) { return TarChecksum(block512); }

// Returns one or more whole blocks, of which the last is always the entry's own header; PackFile
// and doPCopy rely on that when they take the final 512 bytes. The length depends on the name
// alone, not on size or mtime, which lets PackFile write corrected headers over the first ones.
std::vector<std::uint8_t> TTar::MakeHeaders(const std::string &storedName, bool folder,
                                            std::uint64_t size, std::int64_t mtime) const {
    const std::string name = storedName;
    std::vector<std::uint8_t> out;
    // The fields every header of ours carries; the caller fills in the rest.
    const auto block = [&](const std::string &field, char type, std::uint64_t bytes,
                           std::int64_t time, bool posix) {
        std::uint8_t b[kBlock] = {};
        PutText(b, field, kNameLen);
        // Plain permissions: owner read-write, others read (folders searchable).
        PutText(b + 100, type == '5' ? "0000755" : "0000644", 7);
        PutOct(b + 108, UnixUID, 7);
        PutOct(b + 116, UnixGID, 7);
        // Eleven octal digits reach 8 GiB minus 1.
        PutOct(b + 124, bytes, 11);
        // The octal field has no sign, so a time before 1970 is stored as 0.
        PutOct(b + 136, static_cast<std::uint64_t>(std::max<std::int64_t>(time, 0)), 11);
        b[156] = static_cast<std::uint8_t>(type);
        // Eight bytes cover magic and version: the POSIX form tells readers to use the prefix
        // field, the other is the GNU form. The POSIX literal is split because \000 in one piece
        // would be read as a single octal escape.
        std::memcpy(b + 257, posix ? "ustar\0" "00" : "ustar  \0", 8);
        PutText(b + 265, uname_, 32);
        PutText(b + 297, gname_, 32);
        return std::vector<std::uint8_t>(b, b + kBlock);
    };
    const auto seal = [](std::vector<std::uint8_t> &b) {
        PutOct(b.data() + 148, TarChecksum(b.data()), 7);
    };
    const char type = folder ? '5' : '0';
    std::vector<std::uint8_t> header;
    // Strictly less, so the name field keeps at least one NUL; a name of exactly 100 bytes goes on
    // to the split or the long-name form.
    if (name.size() < kNameLen) {
        header = block(name, type, size, mtime, false);
    } else if (const std::size_t p = UstarSplit(name); p != std::string::npos) {
        header = block(name.substr(p + 1), type, size, mtime, true);
        // The prefix goes in before seal, because the checksum covers the whole block.
        PutText(header.data() + 345, name.substr(0, p), kPrefixLen);
    } else {
        // GNU long name: the whole name (with NUL) as the data of an 'L' entry.
        std::vector<std::uint8_t> helper = block("././@LongLink", 'L', name.size() + 1, 0, false);
        seal(helper);
        out.insert(out.end(), helper.begin(), helper.end());
        out.insert(out.end(), name.begin(), name.end());
        // Pads the name data to whole blocks. out already holds the 512-byte helper, so out.size()
        // + 1 - kBlock is the name with its NUL: a 200-byte name gives 201, rounded to 512, and
        // out grows to 1024.
        out.resize(RoundUp(out.size() + 1 - kBlock) + kBlock, 0);
        // The shortened name is for readers that don't know the 'L' entry; the others take the
        // full name from it.
        header = block(name.substr(0, kNameLen), type, size, mtime, false);
    }
    seal(header);
    out.insert(out.end(), header.begin(), header.end());
    return out;
}

// ---------------------------------------------------------------------------
// The existing archive

void TTar::ArcToList(THandle &archive) {
    headerBytes_.clear();
    const std::uint64_t size = duvGetFileSize(archive);
    std::int64_t pos = 0;
    TTarEntry e;
    for (;;) {
        const TTarStep step = ReadTarEntry(archive, pos, size, e);
        if (step == TTarStep::End) break;
        // Rewriting past damage would drop the entries behind it.
        if (step != TTarStep::Entry || e.Size > 0xFFFFFFFFu || e.Start > 0xFFFFFFFF) {
            RaiseError(ArchiveFile(), "", "", E_BADFILEHEADER);
            return;
        }
        // Moves on before the delete test, so the continue below can't read the same entry again.
        pos = e.Next;
        const std::string name = TarInsideName(e.Name);
        // A deleted entry simply never enters the list, so nothing copies it into the new archive.
        if (Switch == swDelete && CheckWildcard(name)) {
            ++FilesDeleted;
            continue;
        }
        TCompBaseHeaderObj obj;
        obj.HeaderBuffer.assign(e.Block.begin(), e.Block.end());
        obj.FileInfo.PackedSize = obj.FileInfo.UnpackedSize = static_cast<std::uint32_t>(e.Size);
        obj.FileInfo.FileDate = DosDate(e.MTime);
        obj.FileInfo.FileAttr = e.Type == '5' ? win32::faDirectory : win32::faArchive;
        obj.FileInfo.HeaderOffset = static_cast<std::uint32_t>(e.Start);
        obj.Status = pCopy;
        const std::size_t i = AddExisting(name, std::move(obj));
        // The length runs from the entry's start to its data, so it can be more than one block.
        // The key is the item's address: the lookup in GetHeaderSize works only while the item
        // stays at that address.
        headerBytes_[&HeadObj(i)] = static_cast<std::uint32_t>(e.Data - e.Start);
    }
}

std::uint32_t TTar::GetHeaderSize(int index) {
    // An index outside the list, or an item without a recorded length, counts as one plain header
    // block.
    if (!HeadList || index < 0 || static_cast<std::size_t>(index) >= HeadList->Count()) return kBlock;
    const auto it = headerBytes_.find(&HeadObj(static_cast<std::size_t>(index)));
    return it == headerBytes_.end() ? kBlock : it->second;
}

bool TTar::GetFirst(std::string &name, THandle h) {
    // Restarts the walk whose position GetNext continues, so GetFirst has to come before GetNext
    // on a newly opened archive.
    readPos_ = 0;
    return ReadHeader(name, h);
}

bool TTar::GetNext(std::string &name, THandle h) { return ReadHeader(name, h); }

bool TTar::ReadHeader(std::string &name, THandle h) {
    TTarEntry e;
    // The end of the archive and a damaged header both return false, and name keeps its old value.
    if (ReadTarEntry(h, readPos_, duvGetFileSize(h), e) != TTarStep::Entry) return false;
    name = TarInsideName(e.Name);
    readPos_ = e.Next;
    duvSetFilePointer(h, e.Next, win32::FILE_BEGIN);
    return true;
}

// ---------------------------------------------------------------------------
// Writing

void TTar::WriteAll(THandle &temp, const void *buf, std::size_t n, const std::string &name) {
    if (WriteRaw(temp, buf, static_cast<std::uint32_t>(n), nullptr) != n)
        RaiseError(ArchiveFile(), name, "", E_WRITEERROR);
}

void TTar::Pad(THandle &temp, std::uint64_t dataBytes, const std::string &name) {
    static const std::uint8_t zeros[kBlock] = {};
    // The zeros needed to fill the last block: 700 data bytes need 324, while 512 or 0 need none.
    const std::uint64_t pad = RoundUp(dataBytes) - dataBytes;
    if (pad) WriteAll(temp, zeros, static_cast<std::size_t>(pad), name);
}

bool TTar::PackFile(THandle &temp, int index, TCompBaseFileInfo &info) {
    TCompBaseHeaderItem &obj = HeadObj(index);
    const bool folder = (info.FileAttr & win32::faDirectory) != 0;
    if (folder) {
        // A folder gets an entry only when it is empty and StoreEmptySubDirs is set.
        if (!StoreEmptySubDirs || !win32::IsEmptyDirectory((*HeadList)[index])) {
            obj.Status = pSkip;
            return false;
        }
    }
    if (!DoOnBegin(index)) {
        obj.Status = pSkip;
        return false;
    }
    THandle src = INVALID_HANDLE;
    if (!folder && !OpenDataFile(index, src)) return false;
    // Closes the source on every way out below; for a folder the handle stays invalid and nothing
    // is closed.
    struct Closer {
        THandle &h;
        ~Closer() {
            if (h != INVALID_HANDLE) duvCloseFile(h);
        }
    } closer{src};

    const std::string name = StoredForm(FileName(), folder);
    const std::int64_t mtime = DosDateToUnix(duvConvertDate(info.FileDate));
    bool ok = true;
    std::uint32_t copied = 0;
    std::vector<std::uint8_t> headers;
    Crc32Val = CRC_MASK;
    try {
        headers = MakeHeaders(name, folder, info.UnpackedSize, mtime);
        const std::int64_t start = duvGetFilePos(temp);
        WriteAll(temp, headers.data(), headers.size(), name);
        if (!folder) {
            copied = StoreFile(src, temp, info.UnpackedSize, 32);
            if (copied != info.UnpackedSize) {
                // The source changed size while it was read: the header
                // says what was copied.
                headers = MakeHeaders(name, folder, copied, mtime);
                // The name is unchanged, so the new headers have the same length and overwrite the
                // old ones exactly. The pointer then returns to the end, where the padding
                // belongs.
                duvSetFilePointer(temp, start, win32::FILE_BEGIN);
                WriteAll(temp, headers.data(), headers.size(), name);
                duvSetFilePointer(temp, 0, win32::FILE_END);
            }
            // Padding follows the copied count, not the expected one, so that it matches the size
            // in the header.
            Pad(temp, copied, name);
        }
    } catch (...) {
        ok = false;
    }
    // Taken from the entry's own header, the last block; it stays 0 when MakeHeaders threw and
    // left headers empty, and OnEnd then reports failure.
    const std::uint32_t sum = headers.size() >= kBlock ? TarChecksum(headers.data() + headers.size() - kBlock) : 0;
    if (OnEnd) OnEnd(this, FileName(), ok && sum != 0);
    if (!ok || GetCancel()) {
        obj.Status = pSkip;
        return false;   // the framework cuts the output back
    }
    // Keeps only the entry's own header block, without a long-name helper before it.
    obj.HeaderBuffer.assign(headers.end() - kBlock, headers.end());
    info.PackedSize = info.UnpackedSize = copied;
    return true;
}

void TTar::doPCopy(THandle &archive, THandle &temp, int index) {
    TCompBaseHeaderItem &obj = HeadObj(index);
    const std::string &listName = (*HeadList)[index];
    const std::string inside = win32::IsValidUtf8(listName) ? listName : doOemToChar(listName, TranslateOemChar);
    TTarEntry e;
    // The archive must already stand at the first header of the entry to be copied.
    const std::int64_t at = duvGetFilePos(archive);
    if (ReadTarEntry(archive, at, duvGetFileSize(archive), e) != TTarStep::Entry)
        RaiseError(ArchiveFile(), inside, "", E_BADFILEHEADER);
    const bool folder = e.Type == '5';
    // The new name's headers, then the old header's other fields under it.
    std::vector<std::uint8_t> headers = MakeHeaders(StoredForm(inside, folder), folder, e.Size, e.MTime);
    // Points into headers, so the vector must not grow while this pointer is in use.
    std::uint8_t *mine = headers.data() + headers.size() - kBlock;
    std::uint8_t old[kBlock];
    std::memcpy(old, e.Block.data(), kBlock);
    // Name, magic, prefix and size come from the new header and the rest, such as mode, owner,
    // time and link target, from the old one. Magic and prefix have to change together, since the
    // magic decides whether a reader uses the prefix.
    std::memcpy(old, mine, kNameLen);
    std::memcpy(old + 257, mine + 257, 8);
    std::memcpy(old + 345, mine + 345, kPrefixLen);
    std::memcpy(old + 124, mine + 124, 12);   // a dropped pax size is now in the field
    char sum[8];
    // Computed only after all other fields are final, as each of them counts in the sum.
    IntToOctStr(TarChecksum(old), 7, true, sum);   // six digits, NUL
    std::memcpy(old + 148, sum, 7);
    old[155] = ' ';
    std::memcpy(mine, old, kBlock);
    WriteAll(temp, headers.data(), headers.size(), inside);
    duvSetFilePointer(archive, e.Data, win32::FILE_BEGIN);
    // The old padding is copied along with the data, so no Pad call is needed: 700 bytes of data
    // copy 1024.
    const std::uint64_t rest = RoundUp(e.Size);
    if (rest > 0xFFFFFFFFu || StoreFile(archive, temp, static_cast<std::uint32_t>(rest), 0) != rest)
        RaiseError(ArchiveFile(), inside, "", E_WRITEERROR);
    obj.HeaderBuffer.assign(mine, mine + kBlock);
}

void TTar::doCleanUp(THandle &temp) {
    headerBytes_.clear();
    if (temp == INVALID_HANDLE) return;
    // The end-of-archive marker every reader expects, then whole records.
    static const std::uint8_t zeros[kRecord] = {};
    const std::uint64_t len = static_cast<std::uint64_t>(duvGetFilePos(temp)) + 2 * kBlock;
    const std::uint64_t total = (len + kRecord - 1) / kRecord * kRecord;
    // This equals total minus the current position: at 1024, len is 2048, total 10240 and left
    // 9216. At 9728 the marker no longer fits the record, total becomes 20480 and left 10752,
    // which takes two passes of the loop.
    std::uint64_t left = total - len + 2 * kBlock;
    while (left > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kRecord));
        WriteAll(temp, zeros, n, "");
        left -= n;
    }
}

bool TTar::doMove(const std::string &tempName, const std::string &archiveName, TTempFile &temp) {
    // Everything but a gzipped TAR with something to move is left to the base class.
    if (CompressMethod != cmGzipTar || NothingToMove())
        return TCompBase::doMove(tempName, archiveName, temp);
    // The finished TAR is gzipped into a second temporary file that replaces
    // the archive under exactly its own name (.tgz, .tar.gz, .taz); a plain
    // ".tar" name gets ".gz" added, as a gzipped TAR is no plain one.
    const bool plainName = UpperCase(ExtractFileExt(archiveName)) == ".TAR";
    const std::string target = plainName ? archiveName + ".gz" : archiveName;
    TTempFile gzTemp(target);
    THandle src = duvOpenFileRead(nullptr, tempName);
    THandle out = gzTemp.Name().empty() ? INVALID_HANDLE : duvOpenFileWrite(nullptr, gzTemp.Name(), true);
    bool ok = src != INVALID_HANDLE && out != INVALID_HANDLE;
    if (ok) {
        TGZip gz;
        gz.OnProgress = OnProgress;
        gz.OnError = OnError;
        // Gives the progress events their total, as no Gather runs for this object.
        gz.ArchiveTotal = duvGetFileSize(src);
        try {
            // MTIME 0: no time of its own; the archive file's date stands.
            gz.PackGzFile(src, out, GzipTarMemberName(target), 0);
        } catch (const E_RAISE &) {
            ok = false;   // reported where it was raised
        }
    }
    if (src != INVALID_HANDLE) duvCloseFile(src);
    // A failed close counts as a failed write, since buffered data may not have reached the disk.
    if (out != INVALID_HANDLE && !duvCloseFile(out)) ok = false;
    // The plain TAR is removed on success and failure alike, after its handle is closed.
    win32::DeleteFile(tempName);
    return ok && !GetCancel() && gzTemp.Commit();
}

// The name stored inside the gzip member: backup.tar.gz gives backup.tar, and backup.tgz or
// backup.taz give backup.tar too. Extensions are compared without case, and a name with another
// extension is returned unchanged.
std::string GzipTarMemberName(const std::string &archiveName) {
    const std::string name = ExtractFileName(archiveName);
    const std::string ext = UpperCase(ExtractFileExt(name));
    if (ext == ".GZ" || ext == ".Z") return name.substr(0, name.size() - ext.size());
    if (ext == ".TGZ" || ext == ".TAZ") return ChangeFileExt(name, ".tar");
    return name;
}
