// TVovOR for the GZIP slot: gzip, and the compress, pack and SCO formats that
// share its two-byte magic. Such a file holds one compressed file, so the
// step reports one entry and ends the walk. gzip keeps the name (when stored)
// in the header and the CRC and size in the trailer at the end of the file; a
// file may end with an appended name record instead, which then holds the
// name and sits after the trailer. The other formats store neither, so the
// archive's own name, size and date stand in.
//
// The trailer is read from the end of the file, so a multi-member file reports
// its last member's CRC and size. A compress file stores no size: its data
// are decoded once here to find it (an empty file is the 3-byte header alone).
// A gzipped or compressed TAR is listed as the TAR it holds: its data are
// unpacked into a temporary copy first and the TAR step walks that copy. Every length read (extra field, name, name
// record) is checked against the file first; a header that points outside it
// ends the walk with an error and nothing listed.
#include "engine/listing/duvVovOR.h"

#include <algorithm>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvFileIO.h"
#include "engine/core/duvSysUtils.h"
#include "engine/formats/codecs/duvDeLZW.h"
#include "engine/formats/tar/duvUnGZip.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32TempDirs.h"

namespace {

// Longer than any stored name a tool writes; bounds what a header can make us read.
constexpr std::uint32_t kMaxName = 32768;
constexpr std::uint32_t kHeader = 10;
constexpr std::uint32_t kTrailer = 8;
// A compress file is walked from its two magic bytes: the shortest one (an
// empty file) has only three.
constexpr std::uint32_t kCompressHeader = 2;

// Counts what the compress data decode to; the bytes themselves are dropped.
class TLzwCount : public TLzwIO {
public:
    TLzwCount(TVovOR &c, THandle h, std::int64_t size) : c_(c), h_(h), left_(size) {}
    std::uint32_t Fill(std::uint8_t *buf, std::uint32_t max) override {
        const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(left_, max));
        if (n == 0 || duvReadFile(h_, buf, n) != n) return 0;
        left_ -= n;
        return n;
    }
    void Flush(const std::uint8_t *, std::uint32_t n) override { produced += n; }
    bool Cancelled() override { return c_.GetCancel(); }
    std::uint64_t produced = 0;

private:
    TVovOR &c_;
    THandle h_;
    std::int64_t left_;
};

} // namespace

void TVovOR::SetupGZip(THandle h) {
    std::uint8_t sig[2] = {};
    const auto magic = ReadAt(h, 0, sig, 2) ? static_cast<std::uint16_t>(sig[0] | sig[1] << 8) : 0;
    HeaderSize = magic == COMPRESS_MAGIC ? kCompressHeader : kHeader;
    GZipMagic = 0;
    if (GZipOpenNestedTar(h, magic)) {
        GZipMagic = magic;
        HeaderSize = TTarHeader::Size;
        Position = 0;
        EndPosition = WalkSize();
    }
}

bool TVovOR::GZipOpenNestedTar(THandle h, std::uint16_t magic) {
    NestedTar.reset();
    TGZipMember m;
    if (magic == GZIP_MAGIC) {
        if (ReadGZipMember(h, 0, ArchiveSize, m) != TGZipHeaderRead::Ok) return false;
    } else if (magic == COMPRESS_MAGIC) {
        m.Magic = magic;
    } else {
        return false;
    }
    // Only what is named a TAR is unpacked to be walked: x.tgz, x.tar.gz,
    // x.tar.Z, or a stored name "x.tar".
    const std::string name = GZipOutputName(ArchiveFile(), m);
    if (UpperCase(ExtractFileExt(name)) != ".TAR") return false;
    const std::string dir = win32::CreatePrivateTempDir(ReadTempDir(), "kvarn-tar");
    if (dir.empty()) return false;
    std::unique_ptr<TFileStream> copy;
    try {
        TFileStream(dir + "nested.tar", TFileStream::fmCreate);   // made, then opened to be read too
        copy = std::make_unique<TFileStream>(dir + "nested.tar", TFileStream::fmOpenReadWrite);
    } catch (const E_RAISE &) {
    }
    win32::RemoveTree(dir);   // the open stream keeps the data; nothing is left to clean up
    if (!copy) return false;
    TUnGZip unpack;
    unpack.SetArchiveFile(ArchiveFile());
    unpack.ShareCancelFlag(CancelFlagRef());
    bool pass = false;
    unpack.OnEnd = [&pass](TObject *, const std::string &, bool crcPass) { pass = crcPass; };
    try {
        unpack.ExtractToFileStream(name, copy.get());
    } catch (const E_RAISE &) {
        return false;
    }
    // Damaged data or no TAR after all: the file is listed as one entry.
    std::uint8_t block[TTarHeader::Size];
    if (!pass || GetCancel() || copy->Size() < static_cast<std::int64_t>(TTarHeader::Size) ||
        duvReadAt(copy->Handle(), 0, block, TTarHeader::Size) != TTarHeader::Size ||
        !ValidateTarHeader(block))
        return false;
    NestedTar = std::move(copy);
    return true;
}

void TVovOR::ProcGZip(THandle h) {
    const std::int64_t start = HeaderStart;
    TGZipHeader hdr;
    Position = EndPosition;   // one entry per file, whatever happens below
    if (HeaderSize == kCompressHeader) {
        hdr.Magic = COMPRESS_MAGIC;   // the rest of a gzip header is not there
        hdr.Method = 144;             // LZW, whatever the maximum code width
    } else if (!hdr.Read(Header) || !IsGZipSignAttr(hdr.Magic)) {
        return;
    }
    GZipMagic = hdr.Magic;

    const std::int64_t size = EndPosition;
    const bool gz = hdr.Magic == GZIP_MAGIC || hdr.Magic == OLD_PACK_MAGIC;
    std::int64_t at = start + kHeader;   // after the fixed header
    std::uint32_t extraLen = 0;

    if (gz && (hdr.Flags & GZIP_FLAG_EXTRA)) {
        std::uint8_t lenBytes[2];
        if (!InFile(at, 2) || !ReadAt(h, at, lenBytes, 2)) {
            RaiseErrorStr(VolumeName, "", "", E_FREAD);
            return;
        }
        extraLen = static_cast<std::uint32_t>(lenBytes[0] | lenBytes[1] << 8);
        if (!InFile(at + 2, extraLen)) {
            RaiseErrorStr(VolumeName, "", "", E_FREAD);
            return;
        }
        at += 2 + extraLen;
    } else {
        FileCrc = 0;
        Encrypted = false;
        const auto rest = static_cast<std::uint32_t>(std::max<std::int64_t>(size - kHeader, 0));
        PackedSize = UnpackedSize = rest;
    }
    // No MTIME (0, as gzip writes for data from a pipe) and compress files,
    // which have none: the archive file's own date, as the extractor gives it.
    if (hdr.Magic == COMPRESS_MAGIC || (gz && hdr.MTime == 0)) {
        const std::uint32_t own = duvGetFileDate(h, dtLastWrite);
        Date = own != 0 ? ConvertDate(own) : FALLBACK_DATE;
    } else {
        Date = UnixDateToDos(hdr.MTime);
    }
    if (hdr.Magic == COMPRESS_MAGIC) {
        PackedSize = static_cast<std::uint32_t>(std::min<std::int64_t>(size, 0xFFFFFFFF));
        TLzwCount count(*this, h, size);
        if (!duvSetFilePointer(h, 0, win32::FILE_BEGIN)) {
            RaiseErrorStr(VolumeName, "", "", E_FREAD);
            return;
        }
        unlzw(count);   // damaged data: the size decoded so far; test reports the damage
        UnpackedSize = static_cast<std::uint32_t>(count.produced);   // modulo 4 GiB, as gzip's ISIZE
    }

    TGZipMember member;
    member.Magic = hdr.Magic;
    member.Flags = hdr.Flags;
    if (gz && (hdr.Flags & GZIP_FLAG_NAME)) {
        std::uint32_t used = 0;
        if (!ReadNulString(h, at, kMaxName, member.Name, used)) {
            RaiseErrorStr(VolumeName, "", "", E_FREAD);
            return;
        }
        member.HasName = true;
    }
    std::string name = GZipOutputName(ArchiveFile(), member);

    if (gz) {
        if (size < static_cast<std::int64_t>(kHeader + kTrailer)) {
            RaiseErrorStr(VolumeName, "", "", E_FREAD);   // no room for the trailer
            return;
        }
        std::uint8_t tail[kTrailer];
        if (!ReadAt(h, size - kTrailer, tail, kTrailer)) {
            RaiseErrorStr(VolumeName, "", "", E_FREAD);
            return;
        }
        std::int64_t trailerAt = size - kTrailer;
        if (std::equal(GZIP_NAME_RECORD_MARK.begin(), GZIP_NAME_RECORD_MARK.end(), tail)) {
            // Appended name record: trailer, name (L bytes), mark, L.
            const std::uint32_t l = duv::LoadLE<std::uint32_t>(tail + 4);
            const std::int64_t nameAt = size - kTrailer - l;
            if (l > kMaxName || nameAt - static_cast<std::int64_t>(kTrailer) < kHeader) {
                RaiseErrorStr(VolumeName, "", "", E_FREAD);
                return;
            }
            name.assign(l, '\0');
            if (!ReadAt(h, nameAt, name.data(), l)) {
                RaiseErrorStr(VolumeName, "", "", E_FREAD);
                return;
            }
            name = name.substr(0, name.find('\0'));
            trailerAt = nameAt - kTrailer;
            extraLen += l + kTrailer;
        }
        TGZipTrailer trailer;
        std::uint8_t t[kTrailer];
        if (!ReadAt(h, trailerAt, t, kTrailer) || !trailer.Read(t, kTrailer)) {
            RaiseErrorStr(VolumeName, "", "", E_FREAD);
            return;
        }
        FileCrc = trailer.CRC32;
        UnpackedSize = trailer.ISize;
        Encrypted = (hdr.Flags & GZIP_FLAG_ENCRYPTED) != 0;
        const std::int64_t packed = size - extraLen - kTrailer;
        PackedSize = static_cast<std::uint32_t>(std::max<std::int64_t>(packed, 0));
    }
    // ISIZE is the size (modulo 4 GiB) as gzip -l shows it, even when smaller
    // than the packed bytes (an empty or incompressible file).

    ++FileCount;
    SetFilename(name);
    FireReadFile();
    if (!OnRead) return;
    std::uint32_t attr = win32::GetFileAttr(ArchiveFile());
    if (attr == win32::INVALID_FILE_ATTRIBUTES || attr == 128) attr = 0;
    ExternalAttr = attr;
    InternalAttr = 0;
    VersionMadeBy = VersionNeeded = 0;
    MethodCode = hdr.Method;
    MethodText = GetCompressionMethodStr(hdr.Method, hdr.Flags);
    IsDirectory = false;
    IncTotals(PackedSize, UnpackedSize);
    Ratio = static_cast<std::uint8_t>(CalcRatio(PackedSize, UnpackedSize));
    DoRead(h, static_cast<std::int32_t>(start));   // FileSpec does not apply here
}
