// TUnGZip: the member header, the output name, the members decoded one after
// the other (or the compress data), and the TAR found inside.
//
// The inflate decoder stops at the end of a member's deflate stream without
// saying where that was. The member's trailer follows it directly, and its
// CRC-32 and size are known once the member is decoded, so the trailer is
// found by looking for exactly those eight bytes in the last input block the
// decoder was given; the next member starts after them.
#include "engine/formats/tar/duvUnGZip.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvRegister.h"
#include "engine/core/duvSysUtils.h"
#include "engine/formats/codecs/duvDeLZW.h"
#include "engine/formats/tar/duvUnTar.h"
#include "engine/zip/duvInflate.h"
#include "platform/win32/Win32CodePage.h"
#include "platform/win32/Win32Files.h"

namespace {

constexpr std::uint8_t kText = 0x01, kHeaderCrc = 0x02, kExtra = 0x04, kName = 0x08,
                       kComment = 0x10, kEncrypted = 0x20, kReserved = 0xC0;
constexpr std::uint64_t kMaxName = 4096;
constexpr std::uint64_t kMaxComment = 1 << 20;
constexpr std::uint32_t kDosArchive = 0x20;
// How far before the end of the input the decoder was given its stream can
// end: its input block and the bytes in its bit buffer.
constexpr std::uint64_t kLookBack = 32768 + 16;

std::uint32_t Get32(const std::uint8_t *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Skips a NUL-terminated field at pos; its bytes into text when given. False
// when no NUL comes within max bytes or before the end of the file.
bool ReadZeroTerminated(THandle h, std::uint64_t &pos, std::uint64_t fileSize, std::uint64_t max,
                        std::string *text) {
    std::uint8_t buf[512];
    std::uint64_t done = 0;
    while (done <= max && pos < fileSize) {
        const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(sizeof buf, fileSize - pos));
        const std::uint32_t got = duvReadAt(h, static_cast<std::int64_t>(pos), buf, want);
        if (got == 0) return false;
        const auto *nul = static_cast<const std::uint8_t *>(std::memchr(buf, 0, got));
        const std::uint32_t take = nul ? static_cast<std::uint32_t>(nul - buf) : got;
        if (text) text->append(reinterpret_cast<const char *>(buf), take);
        pos += take;
        done += take;
        if (nul) {
            ++pos;
            return done <= max;
        }
    }
    return false;
}

bool AllZeroFrom(THandle h, std::uint64_t pos, std::uint64_t fileSize) {
    std::uint8_t buf[4096];
    while (pos < fileSize) {
        const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(sizeof buf, fileSize - pos));
        if (duvReadAt(h, static_cast<std::int64_t>(pos), buf, want) != want) return false;
        if (std::any_of(buf, buf + want, [](std::uint8_t c) { return c != 0; })) return false;
        pos += want;
    }
    return true;
}

// The positions of the 8-byte trailer (crc, size) in [from, to + 8), in order.
// The end of a deflate stream may itself look like the start of its trailer
// (an empty member ends in a zero byte before eight more), so every place is
// a candidate until what follows it says which one is real.
std::vector<std::uint64_t> FindTrailers(THandle h, std::uint64_t from, std::uint64_t to, std::uint32_t crc,
                                        std::uint32_t size, std::uint64_t fileSize) {
    std::vector<std::uint64_t> found;
    std::uint8_t want[8];
    for (int i = 0; i < 4; ++i) {
        want[i] = static_cast<std::uint8_t>(crc >> (8 * i));
        want[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    const std::uint64_t end = std::min(fileSize, to + 8);
    if (end < from + 8) return found;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(end - from));
    if (duvReadAt(h, static_cast<std::int64_t>(from), buf.data(), static_cast<std::uint32_t>(buf.size())) != buf.size())
        return found;
    for (auto it = buf.begin(); (it = std::search(it, buf.end(), want, want + 8)) != buf.end(); ++it)
        found.push_back(from + static_cast<std::uint64_t>(it - buf.begin()));
    return found;
}

} // namespace

TGZipHeaderRead ReadGZipMember(THandle h, std::uint64_t pos, std::uint64_t fileSize, TGZipMember &m) {
    m = TGZipMember{};
    std::uint8_t b[10];
    if (pos + 10 > fileSize || duvReadAt(h, static_cast<std::int64_t>(pos), b, 10) != 10)
        return TGZipHeaderRead::Truncated;
    m.Magic = static_cast<std::uint16_t>(b[0] | b[1] << 8);
    m.Method = b[2];
    m.Flags = b[3];
    m.MTime = Get32(b + 4);
    if ((m.Magic != GZIP_MAGIC && m.Magic != OLD_PACK_MAGIC) || m.Method != 8 || (m.Flags & kReserved))
        return TGZipHeaderRead::Unsupported;
    if (m.Flags & kEncrypted) return TGZipHeaderRead::Encrypted;
    // The older format used bit 1 for a continued multi-part file.
    if (m.Magic == OLD_PACK_MAGIC && (m.Flags & kHeaderCrc)) return TGZipHeaderRead::Unsupported;
    pos += 10;
    if (m.Flags & kExtra) {
        std::uint8_t x[2];
        if (pos + 2 > fileSize || duvReadAt(h, static_cast<std::int64_t>(pos), x, 2) != 2)
            return TGZipHeaderRead::Truncated;
        pos += 2 + static_cast<std::uint64_t>(x[0] | x[1] << 8);
    }
    if (m.Flags & kName) {
        if (!ReadZeroTerminated(h, pos, fileSize, kMaxName, &m.Name)) return TGZipHeaderRead::Truncated;
        m.HasName = true;
    }
    if ((m.Flags & kComment) && !ReadZeroTerminated(h, pos, fileSize, kMaxComment, nullptr))
        return TGZipHeaderRead::Truncated;
    if (m.Magic == GZIP_MAGIC && (m.Flags & kHeaderCrc)) pos += 2;
    if (pos > fileSize) return TGZipHeaderRead::Truncated;
    m.DataStart = pos;
    return TGZipHeaderRead::Ok;
}

// ---------------------------------------------------------------------------
// The decoders' side of the component

namespace {

class TGzSink {
public:
    TGzSink(TUnGZip &c, THandle &in, THandle &out, THandle &copy) : c_(c), in_(in), out_(out), copy_(copy) {}

    std::uint64_t given = 0;     // compressed bytes handed to the decoder
    std::uint64_t produced = 0;

    std::uint32_t Fill(std::uint8_t *buf, std::uint32_t max) {
        const std::uint32_t n = c_.ReadBlock(in_, nullptr, buf, false, 0, max, dtData);
        given += n;
        return n;
    }
    // The first block of the output tells whether it is a TAR.
    void Flush(const std::uint8_t *buf, std::uint32_t n) {
        if (first_ && c_.ArcPutBlock(buf, n)) nested = true;
        first_ = false;
        if (copy_ != INVALID_HANDLE && duvWriteFile(copy_, buf, n) != n)
            c_.RaiseError(c_.TempDir(), "", "", E_WRITEERROR);
        auto *p = const_cast<std::uint8_t *>(buf);
        if (c_.WriteBlock(out_, c_.OutStream, true, n, 32, false, p) != n)
            c_.RaiseError(c_.StoredName, "", "", E_WRITEERROR);
        produced += n;
        c_.BytesToProcess -= std::min<std::uint64_t>(n, c_.BytesToProcess);
        const std::uint64_t total = std::max<std::uint64_t>(c_.InflateRec.UnpackedSize, produced);
        c_.doBranchProgress(produced, total, c_.ArchiveTotal);
    }
    bool nested = false;
    TUnGZip &c_;

private:
    THandle &in_, &out_, &copy_;
    bool first_ = true;
};

class TGzInflateIO : public TInflateIO {
public:
    explicit TGzInflateIO(TGzSink &s) : s_(s) {}
    std::uint32_t Fill(std::uint8_t *buf, std::uint32_t max) override { return s_.Fill(buf, max); }
    void Flush(const std::uint8_t *buf, std::uint32_t n) override { s_.Flush(buf, n); }
    bool Cancelled() override { return s_.c_.GetCancel(); }
    void Error(int code) override { s_.c_.RaiseError(s_.c_.StoredName, "", "", code); }

private:
    TGzSink &s_;
};

class TGzLzwIO : public TLzwIO {
public:
    TGzLzwIO(TGzSink &s, std::uint64_t packed) : s_(s), packed_(packed) {}
    std::uint32_t Fill(std::uint8_t *buf, std::uint32_t max) override {
        const std::uint32_t n = s_.Fill(buf, max);
        s_.c_.doBranchProgress(s_.given, packed_, s_.c_.ArchiveTotal);
        return n;
    }
    void Flush(const std::uint8_t *buf, std::uint32_t n) override { s_.Flush(buf, n); }
    bool Cancelled() override { return s_.c_.GetCancel(); }
    void Error(int code) override { s_.c_.RaiseError(s_.c_.StoredName, "", "", code); }

private:
    TGzSink &s_;
    std::uint64_t packed_;
};

} // namespace

// ---------------------------------------------------------------------------
// The component

TUnGZip::TUnGZip() = default;

std::string GZipOutputName(const std::string &archiveFile, const TGZipMember &m) {
    const std::string archiveName = ExtractFileName(archiveFile);
    const std::string archiveExt = ExtractFileExt(archiveName);
    const std::string base = archiveName.substr(0, archiveName.size() - archiveExt.size());
    const bool gzip = m.Magic == GZIP_MAGIC || m.Magic == OLD_PACK_MAGIC;
    std::string name;
    // A stored name that names no file ("." or "../") is not used, as gzip -d
    // does not: the archive's own name stands in.
    const std::string stored = gzip && m.HasName ? TarInsideName(m.Name) : "";
    const std::string storedFile = stored.substr(stored.find_last_of('\\') + 1);
    if (!storedFile.empty() && storedFile != "..") {
        name = stored;
    } else {
        name = base;
        const std::string e = UpperCase(archiveExt);
        if (e == ".TGZ" || e == ".TAZ") name += ".tar";
    }
    const std::string ext = ExtractFileExt(name);
    if (UpperCase(ext) == ".TGZ") {
        name = ChangeFileExt(name, ".tar");
    } else if (!ext.empty() && UpperCase(ext) != ".TAR" && UpperCase(ext) == UpperCase(archiveExt)) {
        name.resize(name.size() - ext.size());
    }
    if (gzip && (m.Flags & kText) && UpperCase(name) == UpperCase(base)) name += ".txt";
    return name;
}

std::string TUnGZip::InitializeHeader(THandle &archive) {
    const bool gzip = member_.Magic == GZIP_MAGIC || member_.Magic == OLD_PACK_MAGIC;
    const std::string name = GZipOutputName(ArchiveFile(), member_);

    // The member's date: its MTIME, else the archive file's own.
    EntryDosDate = gzip && member_.MTime != 0 ? DateTimeToDosDateTime(UnixDateToDos(member_.MTime))
                                               : duvGetFileDate(archive, dtLastWrite);
    InflateRec = TInflateRec{};
    InflateRec.BitFlag = member_.Flags;
    InflateRec.CompressType = gzip ? member_.Method : 0;
    InflateRec.PackedSize = static_cast<std::uint32_t>(fileSize_ - std::min<std::uint64_t>(fileSize_, member_.DataStart));
    InflateRec.UnpackedSize = InflateRec.PackedSize;
    std::uint8_t tail[8];
    if (gzip && fileSize_ >= member_.DataStart + 8 &&
        duvReadAt(archive, static_cast<std::int64_t>(fileSize_ - 8), tail, 8) == 8)
        InflateRec.UnpackedSize = Get32(tail + 4);
    return name;
}

void TUnGZip::ExtractIT(THandle &archive, THandle &out) {
    nestedTar_.clear();
    fileSize_ = duvGetFileSize(archive);
    try {
        std::uint8_t sig[2] = {};
        duvReadAt(archive, 0, sig, 2);
        const auto magic = static_cast<std::uint16_t>(sig[0] | sig[1] << 8);
        member_ = TGZipMember{};
        member_.Magic = magic;
        if (magic == GZIP_MAGIC || magic == OLD_PACK_MAGIC) {
            switch (ReadGZipMember(archive, 0, fileSize_, member_)) {
            case TGZipHeaderRead::Ok: break;
            case TGZipHeaderRead::Truncated: RaiseErrorStr(ArchiveFile(), "", "", E_BADFILEHEADER); return;
            case TGZipHeaderRead::Encrypted: RaiseErrorStr(ArchiveFile(), "", "", E_PASSWORD); return;
            case TGZipHeaderRead::Unsupported:
                RaiseErrorStr(ArchiveFile(), "", "",
                              magic == OLD_PACK_MAGIC && (member_.Flags & kHeaderCrc) ? E_MULTIPARTGZIP : E_UNKNMETH);
                return;
            }
        } else if (magic != COMPRESS_MAGIC) {
            RaiseErrorStr(ArchiveFile(), "", "", E_UNKNMETH);
            return;
        }
        const std::string name = InitializeHeader(archive);
        // The listing shows a gzipped TAR's entries, so names that select
        // none but the member may select entries of the TAR inside.
        tarOnlyAsMeans_ = false;
        if (!CheckWildcard(name)) {
            if (NestedFileSpec.Count() || UpperCase(ExtractFileExt(name)) != ".TAR") return;
            tarOnlyAsMeans_ = true;
        }
        ArchiveTotal = BytesToProcess = InflateRec.UnpackedSize;
        MaxFileDate = EntryDosDate;
        SetFilename(name);
        OpenAndExtractFile(archive, out);
    } catch (const E_RAISE &) {
        // reported where it was raised
    } catch (const std::bad_alloc &) {
        RaiseErrorStr(ArchiveFile(), "", "", E_MEMERR);
    }
}

bool TUnGZip::ArcPutBlock(const std::uint8_t *buf, std::uint32_t n) {
    const bool toFiles = WriteAccess == faFile || WriteAccess == faFileStream;
    if (!toFiles && WriteAccess != faVerify) return false;
    if (n <= 512 || !ValidateTarHeader(buf)) return false;
    bool doUnTar = true;
    if (OnNestedTarFile) OnNestedTarFile(this, toFiles ? FileName() : StoredName, doUnTar);
    if (!doUnTar) return false;
    if (!toFiles) {
        // Only testing: the TAR goes to a temporary file to be tested in turn.
        tempTarName_ = GetTempFilenameStr();
        tempTar_ = tempTarName_.empty() ? INVALID_HANDLE : duvOpenFileWrite(nullptr, tempTarName_, true);
        if (tempTar_ == INVALID_HANDLE) {
            RaiseErrorStr(tempTarName_.empty() ? TempDir() : tempTarName_, "", "", E_FOPEN);
            return false;
        }
    }
    return true;
}

bool TUnGZip::InflateMembers(THandle &archive, THandle &out) {
    std::uint64_t pos = member_.DataStart;
    TGzSink sink(*this, archive, out, tempTar_);
    for (;;) {
        if (!duvSetFilePointer(archive, static_cast<std::int64_t>(pos), win32::FILE_BEGIN)) return false;
        const std::uint64_t givenBefore = sink.given, producedBefore = sink.produced;
        TGzInflateIO io(sink);
        Crc32Val = CRC_MASK;
        const std::uint64_t left = fileSize_ - std::min(fileSize_, pos);
        const TDecodeResult r = InflateDecode(io, 8, 0, static_cast<std::uint32_t>(std::min<std::uint64_t>(left, 0xFFFFFFFFu)),
                                              InflateRec.UnpackedSize, false);
        nested_ = nested_ || sink.nested;
        if (r.End != TDecodeEnd::Complete) return false;
        const std::uint32_t crc = Crc32Val ^ CRC_MASK;
        const auto size = static_cast<std::uint32_t>(sink.produced - producedBefore);
        const std::uint64_t reached = pos + (sink.given - givenBefore);
        const std::uint64_t from = std::max(pos, reached > kLookBack ? reached - kLookBack : 0);
        const std::vector<std::uint64_t> trailers = FindTrailers(archive, from, reached, crc, size, fileSize_);
        if (trailers.empty()) return false;   // damaged data or trailer: the CRC check fails
        TGZipMember next;
        bool member = false, memberLike = false;
        for (const std::uint64_t t : trailers) {
            pos = t + 8;
            if (pos >= fileSize_ || AllZeroFrom(archive, pos, fileSize_)) return true;
            if (ReadGZipMember(archive, pos, fileSize_, next) == TGZipHeaderRead::Ok) {
                member = true;
                break;
            }
            std::uint8_t sig[2] = {};
            const bool two = duvReadAt(archive, static_cast<std::int64_t>(pos), sig, 2) == 2;
            const auto magic = static_cast<std::uint16_t>(sig[0] | sig[1] << 8);
            memberLike = memberLike || (two && (magic == GZIP_MAGIC || magic == OLD_PACK_MAGIC));
        }
        if (!member) {
            // A member this reader cannot take whole ends the file with an
            // error; bytes that are no member at all are left, as gzip leaves
            // trailing garbage: every member before them was whole.
            if (!memberLike) return true;
            RaiseErrorStr(StoredName, "", "", E_MULTIPARTGZIP);
            return false;
        }
        pos = next.DataStart;
    }
}

bool TUnGZip::OpenAndExtractFile(THandle &archive, THandle &out) {
    bool pass = false;
    IsEncrypted = PassOverEncrypted = false;
    nested_ = false;
    tempTar_ = INVALID_HANDLE;
    tempTarName_.clear();
    const auto dropTemp = [this] {
        if (tempTar_ != INVALID_HANDLE) duvCloseFile(tempTar_);
        tempTar_ = INVALID_HANDLE;
        if (!tempTarName_.empty()) win32::DeleteFile(tempTarName_);
        tempTarName_.clear();
    };
    try {
        if (!DoOnBegin(false)) {
            AdjustProgress(InflateRec);
            return false;
        }
        if (!Open_OutFile(out, OutStream, StoredName, FileName())) {
            RaiseErrorStr(FileName().empty() ? StoredName : FileName(), "", "", E_FOPEN);
            AdjustProgress(InflateRec);
            return false;
        }
        bool ok;
        if (member_.Magic == COMPRESS_MAGIC) {
            duvSetFilePointer(archive, 0, win32::FILE_BEGIN);
            TGzSink sink(*this, archive, out, tempTar_);
            TGzLzwIO io(sink, fileSize_);
            Crc32Val = 0;
            ok = unlzw(io);
            nested_ = sink.nested;
        } else {
            ok = InflateMembers(archive, out);
        }
        if (tempTar_ != INVALID_HANDLE) duvCloseFile(tempTar_);
        tempTar_ = INVALID_HANDLE;
        const std::string outName = FileName();
        CloseAndSetDate(out, OutStream, kDosArchive, EntryDosDate, outName);
        if (nested_ && ok && !GetCancel()) {
            // The TAR's entries are reported instead of the member.
            const bool toFiles = WriteToFile();
            pass = ExtractNestedTar(toFiles ? outName : tempTarName_, toFiles);
            if (toFiles && tarOnlyAsMeans_) {
                win32::DeleteFile(outName);   // not asked for: only the way to its entries
                nestedTar_.clear();
            }
        } else if (tarOnlyAsMeans_) {
            // Named a TAR but none inside: the member was not asked for.
            if (WriteToFile()) win32::DeleteFile(outName);
        } else {
            pass = DoOnEnd(32, ok ? Crc32Val : Crc32Val ^ 1u);
        }
    } catch (const E_RAISE &) {
        AbandonOutput(out);   // reported where it was raised
    } catch (const std::bad_alloc &) {
        AbandonOutput(out);
        RaiseErrorStr(StoredName, "", "", E_MEMERR);
    }
    dropTemp();
    return pass;
}

bool TUnGZip::ExtractNestedTar(const std::string &tarFile, bool toFiles) {
    if (tarFile.empty() || !duvFileExists(tarFile)) {
        RaiseErrorStr(tarFile, "", "", E_FOPEN);
        return false;
    }
    TUnTar t;
    t.SetArchiveFile(tarFile);
    if (t.ArcType() != atTar) t.ForceArcType(atTar, 0);
    t.FileSpec.Assign(NestedFileSpec.Count() ? NestedFileSpec : FileSpec);
    t.ExcludeSpec.Assign(ExcludeSpec);
    t.SetExtractDir(ExtractDir);
    t.UseStoredDirs = UseStoredDirs;
    t.CreateStoredDirs = CreateStoredDirs;
    t.RecurseDirs = RecurseDirs;
    t.ConfirmOverwrites = ConfirmOverwrites;
    t.OverwriteMode = OverwriteMode;
    t.DateAttribute = DateAttribute;
    t.TranslateOemChar = TranslateOemChar;
    t.OnProgress = OnProgress;
    t.OnBegin = OnBegin;
    t.OnFileExists = OnFileExists;
    t.OnEnd = OnEnd;
    t.OnError = OnError;
    t.ShareCancelFlag(CancelFlagRef());
    const std::int32_t member = FileCount;
    try {
        if (toFiles)
            t.Extract();
        else
            t.ExtractToVerify();
    } catch (const E_RAISE &) {
        // reported through OnError
    }
    FileCount = member - 1 + t.FileCount;
    if (toFiles) nestedTar_ = tarFile;
    return true;
}
