// Archive type detection of TRegisterVovOR: the order of the tests, signature
// classification, self-extractor stubs and the signature searches.
//
// Two adaptations to this platform. ELF programs are its executables (our own
// self-extractor stub is one), so they take the executable path with the end
// of the ELF image in place of the DOS image size. And self-extractors of
// other systems (DOS .COM, Amiga, Atari, X68000, zero-filled stubs) sit in
// real collections, so a file that is neither PE nor ELF and stays unknown gets
// one validated search for an embedded LHA, RAR or ACE archive.
//
// Every read is bounded here: the first 32767 bytes, at most six blocks of
// 32768 bytes for a search, and fixed-size records at offsets that are checked
// against the file size before use.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/duvBytes.h"
#include "engine/core/duvRegister.h"
#include "engine/core/duvSysUtils.h"
#include "engine/formats/uue/duvUUText.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32PEResources.h"

namespace {

constexpr std::uint32_t kHeadSize = 32767;      // bytes read from the start of the file
constexpr std::uint32_t kBlockSize = 32768;     // one block of a signature search
constexpr std::uint32_t kSearchBlocks = 6;
constexpr std::uint32_t kSearchLookAhead = 8;   // bytes a test may look past its position
constexpr std::int64_t kByteSearchFrom = 17000;
constexpr std::uint32_t SIG_LOCAL = LOCAL_FILE_HEADER_SIGNATURE;

std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t off) {
    std::uint32_t v = 0;
    duv::GetLE(b, off, v);   // zeros past the end
    return v;
}

bool BytesAt(std::span<const std::uint8_t> b, std::size_t off, const char *text,
             std::size_t len) {
    return duv::InBounds(b.size(), off, len) && std::memcmp(b.data() + off, text, len) == 0;
}

bool HasAceSignatureAt7(std::span<const std::uint8_t> head) {
    return BytesAt(head, 7, "**ACE**", 7);
}

// The PE signature at the offset the DOS header names.
bool IsPeImage(std::span<const std::uint8_t> head) {
    std::uint32_t peOffset = 0;
    return BytesAt(head, 0, "MZ", 2) && duv::GetLE(head, 0x3C, peOffset) &&
           BytesAt(head, peOffset, "PE\0\0", 4);
}

// An LHA header whose "-l??-" method text is at pos: level 0/1 with a header
// checksum that holds, or level 2 with a header size that fits.
bool IsLhaHeaderAt(std::span<const std::uint8_t> b, std::size_t pos, std::uint64_t fileOffset,
                   std::uint64_t fileSize) {
    if (pos < 2 || !BytesAt(b, pos, "-l", 2) || !duv::InBounds(b.size(), pos, 5) ||
        b[pos + 4] != '-')
        return false;
    const std::size_t h = pos - 2;
    if (!duv::InBounds(b.size(), h, 22)) return false;
    const std::uint8_t level = b[h + 20];
    if (level == 0 || level == 1) {
        const std::size_t size = b[h];
        if (size < 22 || !duv::InBounds(b.size(), h + 2, size)) return false;
        std::uint8_t sum = 0;
        for (std::size_t i = 0; i < size; ++i) sum = static_cast<std::uint8_t>(sum + b[h + 2 + i]);
        return sum == b[h + 1];
    }
    if (level == 2) {
        const std::uint16_t size = static_cast<std::uint16_t>(b[h] | b[h + 1] << 8);
        return size >= 26 && fileOffset - 2 + size <= fileSize;
    }
    return false;
}

// "**ACE**" at pos inside a main block header (type 0) of a size that fits.
bool IsAceHeaderAt(std::span<const std::uint8_t> b, std::size_t pos, std::uint64_t fileOffset,
                   std::uint64_t fileSize) {
    if (pos < 7 || !BytesAt(b, pos, "**ACE**", 7)) return false;
    const std::size_t h = pos - 7;
    const std::uint16_t size = static_cast<std::uint16_t>(b[h + 2] | b[h + 3] << 8);
    return b[h + 4] == 0 && size >= 20 && fileOffset - 7 + 4 + size <= fileSize;
}

// An ARJ header at off whose basic header CRC-32 holds.
bool IsArjHeaderAt(THandle h, std::int64_t off) {
    std::uint8_t id[4];
    if (duvReadAt(h, off, id, 4) != 4 || id[0] != 0x60 || id[1] != 0xEA) return false;
    const std::uint32_t size = id[2] | id[3] << 8;
    if (size < 30 || size > 2600) return false;   // the largest basic header ARJ writes
    std::vector<std::uint8_t> basic(size + 4);
    if (duvReadAt(h, off + 4, basic.data(), size + 4) != size + 4) return false;
    std::uint32_t crc = CRC_MASK;
    Crc32_buf(basic.data(), size, crc);
    return (crc ^ CRC_MASK) == Le32(basic, size);
}

// Where the data appended to a PE image begins: the end of the section whose
// raw data ends last. Self-extractors of today put their archive exactly there,
// often further in than the signature search reaches. 0 when the headers do
// not hold.
std::int64_t PeOverlayStart(THandle h, std::span<const std::uint8_t> head, std::uint64_t fileSize) {
    std::uint32_t pe = 0;
    if (!duv::GetLE(head, 0x3C, pe) || !BytesAt(head, pe, "PE\0\0", 4)) return 0;
    std::uint16_t sections = 0, optSize = 0;
    if (!duv::GetLE(head, pe + 6, sections) || !duv::GetLE(head, pe + 20, optSize)) return 0;
    const std::uint64_t table = std::uint64_t{pe} + 24 + optSize;
    if (sections == 0 || sections > 96 || table + 40u * sections > fileSize) return 0;
    std::vector<std::uint8_t> raw(40u * sections);
    if (duvReadAt(h, static_cast<std::int64_t>(table), raw.data(),
                  static_cast<std::uint32_t>(raw.size())) != raw.size())
        return 0;
    std::uint64_t end = 0;
    for (std::uint16_t i = 0; i < sections; ++i) {
        std::uint32_t rawSize = 0, rawPtr = 0;
        duv::GetLE(std::span<const std::uint8_t>(raw), 40u * i + 16, rawSize);
        duv::GetLE(std::span<const std::uint8_t>(raw), 40u * i + 20, rawPtr);
        if (rawSize != 0) end = std::max<std::uint64_t>(end, std::uint64_t{rawPtr} + rawSize);
    }
    return end < fileSize ? static_cast<std::int64_t>(end) : 0;
}

// A cabinet header at pos whose fixed fields are those a cabinet writer puts
// there and whose sizes fit the file.
bool IsCabHeaderAt(std::span<const std::uint8_t> b, std::size_t pos, std::uint64_t fileSize) {
    CFHEADER c;
    if (!BytesAt(b, pos, "MSCF", 4) || !c.Read(b.data() + pos, b.size() - pos)) return false;
    return c.Reserved1 == 0 && c.VersionMajor == 1 && c.VersionMinor == 3 && c.CFolders > 0 &&
           c.CbCabinet >= CFHEADER::Size && pos + std::uint64_t{c.CbCabinet} <= fileSize &&
           c.CoffFiles >= CFHEADER::Size && c.CoffFiles < c.CbCabinet;
}

} // namespace

std::uint32_t duvReadAt(THandle h, std::int64_t offset, void *buf, std::uint32_t n) {
    if (offset < 0 || !duvSetFilePointer(h, offset, win32::FILE_BEGIN)) return 0;
    std::uint32_t total = 0;
    auto *p = static_cast<std::uint8_t *>(buf);
    while (total < n) {
        const std::uint32_t got = duvReadFile(h, p + total, n - total);
        if (got == 0) break;
        total += got;
    }
    return total;
}

std::uint64_t ElfImageEnd(THandle h, std::uint64_t fileSize) {
    std::uint8_t raw[64] = {};
    const std::uint32_t n = duvReadAt(h, 0, raw, sizeof raw);
    const std::span<const std::uint8_t> hdr(raw, n);
    if (!BytesAt(hdr, 0, "\x7F" "ELF", 4) || n < 52 || raw[5] != 1) return 0;
    const bool is64 = raw[4] == 2;
    if (!is64 && raw[4] != 1) return 0;
    if (is64 && n < 64) return 0;

    duv::TByteReader r(hdr);
    std::uint64_t phoff, shoff;
    std::uint16_t phentsize, phnum, shentsize, shnum;
    if (is64) {
        r.Seek(32);
        phoff = r.U64();
        shoff = r.U64();
        r.Seek(54);
    } else {
        r.Seek(28);
        phoff = r.U32();
        shoff = r.U32();
        r.Seek(42);
    }
    phentsize = r.U16();
    phnum = r.U16();
    shentsize = r.U16();
    shnum = r.U16();
    if (!r.Ok()) return 0;

    // Sums saturate: a hostile header must not wrap around to a small end.
    auto add = [](std::uint64_t a, std::uint64_t b) {
        return a > UINT64_MAX - b ? UINT64_MAX : a + b;
    };
    std::uint64_t end = 0;
    if (shoff != 0) end = add(shoff, std::uint64_t{shnum} * shentsize);

    const std::uint32_t minEntry = is64 ? 56 : 32;
    if (phnum > 0 && phentsize >= minEntry && phoff < fileSize) {
        // Only the entries that lie inside the file count (at most 64 KiB of them).
        const std::uint64_t avail = std::min<std::uint64_t>(fileSize - phoff, 65536);
        const std::uint64_t count = std::min<std::uint64_t>(phnum, avail / phentsize);
        std::vector<std::uint8_t> table(static_cast<std::size_t>(count * phentsize));
        const std::uint32_t got =
            duvReadAt(h, static_cast<std::int64_t>(phoff), table.data(),
                      static_cast<std::uint32_t>(table.size()));
        table.resize(got);
        for (std::uint64_t i = 0; i < count; ++i) {
            duv::TByteReader e(table);
            if (!e.Seek(static_cast<std::size_t>(i * phentsize))) break;
            std::uint64_t off, filesz;
            if (is64) {
                e.Skip(8);
                off = e.U64();
                e.Skip(16);
                filesz = e.U64();
            } else {
                e.Skip(4);
                off = e.U32();
                e.Skip(8);
                filesz = e.U32();
            }
            if (!e.Ok()) break;
            end = std::max(end, add(off, filesz));
        }
    }
    return end;
}

// ---------------------------------------------------------------------------

void TRegisterVovOR::GetArcType() {
    CommentPos = 0;
    if (archiveFile_.empty()) {
        arcType_ = atNA;
        return;
    }
    arcType_ = atFileOpenErr;
    GetArchiveDriveInfo();
    THandle h = INVALID_HANDLE;
    if (!OpenArchive(h, archiveFile_)) {
        ArchiveDate = 29221;
        return;
    }
    StartOffset = 1;
    HeaderStatus = 0;
    EndRec = TEnd{};   // a record of an earlier file must not count for this one
    // A file of 19 bytes or less is too small to be examined. It was opened,
    // so it is an unknown file, not one that could not be opened ("File not
    // found" would send the user looking for a file that is there).
    if (ArchiveSize <= 19) arcType_ = atUnknown;
    // compress output is the exception: its header is three bytes (magic, then
    // the block-mode flag and 9 to 16 maximum bits), so an empty file or a few
    // bytes compress to fewer than 20.
    if (ArchiveSize >= 3 && ArchiveSize <= 19) {
        std::uint8_t sig[3] = {};
        if (duvReadAt(h, 0, sig, 3) == 3 && sig[0] == 0x1F && sig[1] == 0x9D &&
            (sig[2] & 0x1F) >= 9 && (sig[2] & 0x1F) <= 16 && (sig[2] & 0x60) == 0)
            arcType_ = atGZip;
    }
    if (ArchiveSize > 19) {
        std::vector<std::uint8_t> head(kHeadSize);
        head.resize(duvReadAt(h, 0, head.data(), kHeadSize));
        const bool isElf = BytesAt(head, 0, "\x7F" "ELF", 4);
        if (BytesAt(head, 0, "MZ", 2) || isElf)
            DetectExecutable(h, head, isElf);
        else
            DetectPlain(h, head);
        // Self-extractors of other systems and zero-filled stubs (see the top).
        if (arcType_ == atUnknown && !isElf && !IsPeImage(head)) {
            std::int64_t start = 0;
            const TArcType found = SearchEmbeddedArchive(h, start);
            if (found != atUnknown) {
                arcType_ = found;
                StartOffset = start;
            }
        }
    }
    if (IsArcValid(arcType_)) {
        if (arcType_ == atZip && UpperCase(ExtractFileExt(archiveFile_)) == ExtArray[EXT_JAR])
            arcType_ = atJar;
        const std::uint32_t created = duvGetFileDate(h, dtCreate);
        ArchiveDate = created != 0 ? created : 29221;
    } else {
        ArchiveDate = 29221;
    }
    CloseArchive(h);
}

void TRegisterVovOR::DetectExecutable(THandle h, std::span<const std::uint8_t> head, bool isElf) {
    arcType_ = atUnknown;
    if (IsSFXZipped(h)) return;

    // Offsets named by string resources 1..4 (an ELF file has no resource table).
    if (!isElf) {
        if (const auto res = win32::TPEResources::Load(archiveFile_)) {
            for (std::uint32_t id = 1; id <= 4; ++id) {
                const std::string text = res->LoadString(id, 5);
                if (text.empty()) break;
                const std::int32_t value = StrToIntDef(text, 0);
                if (value == 0 && StrToIntDef(text, 1) == 1) break;   // not an integer
                StartOffset = value;
                if (value >= static_cast<std::int64_t>(ArchiveSize)) break;
                std::uint8_t sig[4];
                if (value < 0 || !duvSetFilePointer(h, value, win32::FILE_BEGIN)) continue;
                if (duvReadFile(h, sig, 4) == 4) {
                    arcType_ = TAT(h, 0, Le32(sig, 0));
                    if (arcType_ != atUnknown) {
                        HeaderStatus = HS_LOCAL_FOUND;
                        return;
                    }
                }
            }
        }
    }

    // The archive right behind the program image: the DOS image size, or the
    // end of the ELF image on this platform.
    std::int64_t image;
    if (isElf) {
        image = static_cast<std::int64_t>(std::min<std::uint64_t>(ElfImageEnd(h, ArchiveSize),
                                                                  UINT32_MAX));
    } else {
        std::uint16_t lastPage = 0, pages = 0;
        duv::GetLE(head, 2, lastPage);
        duv::GetLE(head, 4, pages);
        image = (std::int64_t{pages} - 1) * 512 + lastPage;
    }
    if (image > 0 && image + 4 < static_cast<std::int64_t>(ArchiveSize)) {
        if (!duvSetFilePointer(h, image, win32::FILE_BEGIN)) {
            arcType_ = atFileOpenErr;
            return;
        }
        std::uint8_t b[4];
        if (duvReadFile(h, b, 4) == 4) {
            StartOffset = image + 1;
            if (b[2] == 0x60 && b[3] == 0xEA) StartOffset += 2;   // an ARJ ID two bytes in
            if (StartOffset + 4 < static_cast<std::int64_t>(ArchiveSize)) {
                if (!duvSetFilePointer(h, StartOffset - 1, win32::FILE_BEGIN)) return;
                std::uint8_t s[4];
                if (duvReadFile(h, s, 4) == 4 && Le32(s, 0) != SIG_LOCAL) {
                    arcType_ = TAT(h, 0, Le32(s, 0));
                    if (IsArcValid(arcType_)) return;
                }
            }
        }
    }

    // Data appended to a PE image (see PeOverlayStart).
    if (!isElf) {
        const std::int64_t overlay = PeOverlayStart(h, head, ArchiveSize);
        std::uint8_t s[4];
        if (overlay > 0 && overlay + 4 < static_cast<std::int64_t>(ArchiveSize) &&
            duvReadAt(h, overlay, s, 4) == 4 && Le32(s, 0) != SIG_LOCAL) {
            const TArcType t = TAT(h, 0, Le32(s, 0));
            if (IsArcValid(t)) {
                arcType_ = t;
                StartOffset = overlay + 1;
                return;
            }
        }
    }

    // arj's stub of this platform leaves a short descriptor (8 bytes) between
    // its image and the archive: a checked ARJ header just behind the image.
    if (isElf && image > 0) {
        for (std::int64_t at = image; at < image + 16; ++at) {
            if (IsArjHeaderAt(h, at)) {
                arcType_ = atArjExe;
                StartOffset = at + 1;
                return;
            }
        }
    }

    EndRec = TEnd{};
    StartOffset = GetCentralDirOffset(h);
    if (StartOffset != 0) {
        arcType_ = atZipExe;
        return;
    }
    TArcType found = atUnknown;
    StartOffset = doByteSearch(h, found, kByteSearchFrom);
    arcType_ = found;
}

void TRegisterVovOR::DetectPlain(THandle h, std::span<const std::uint8_t> head) {
    std::size_t skipped = 0;
    while (skipped < head.size() && head[skipped] == 0) ++skipped;
    arcType_ = TAT(h, 1, Le32(head, skipped));
    // Zeros in front: the first header of any other valid type is behind them,
    // not at the start of the file (ZIP types get their offset below).
    if (skipped > 0 && StartOffset == 1 && IsArcValid(arcType_) &&
        !InArcSet(Zip_ArcType, arcType_))
        StartOffset = static_cast<std::int64_t>(skipped) + 1;

    if (arcType_ == atZip || arcType_ == atZipExe || arcType_ == atJar) {
        StartOffset = GetCentralDirOffset(h);
        if (!(HeaderStatus & HS_LOCAL_FOUND) && StartOffset == 0) {
            StartOffset = static_cast<std::int64_t>(skipped);
            HeaderStatus |= HS_LOCAL_FOUND;
        }
        if (DriveIsRemovable() && !(HeaderStatus & HS_END_FOUND)) arcType_ = atZipMV;
    } else if (arcType_ != atZipMV && HasAceSignatureAt7(head)) {
        arcType_ = atAce;
    }
    if (IsArcValid(arcType_)) return;

    if (DriveIsRemovable() && diskMan_.ZipDiskNumber() > 0) {
        StartOffset = GetCentralDirOffset(h);
        if (HeaderStatus < HS_LOCAL_FOUND) arcType_ = atZipMV;
    } else if (HasAceSignatureAt7(head)) {
        arcType_ = atAce;
    } else if (IsUueFile(h)) {
        arcType_ = atUue;
    } else if (IsTarFile(h)) {
        arcType_ = atTar;
    } else {
        StartOffset = GetCentralDirOffset(h);
        const bool end = HeaderStatus & HS_END_FOUND, local = HeaderStatus & HS_LOCAL_FOUND;
        const bool endRecord = EndRec.Signature == END_OF_CENTRAL_SIGNATURE;
        if (end && local)
            arcType_ = atZip;
        else if (DriveIsRemovable() && end && !local)
            arcType_ = atZipMV;
        // The last file of a split set (.z01, .z02, ..., .zip): its end record
        // names a later disk than the first. It is a multi-volume ZIP wherever
        // it lies, not an unknown file.
        else if (end && !local && EndRec.DiskNumber > 0)
            arcType_ = atZipMV;
        // An end record whose offsets count from the archive, not from the file:
        // the archive sits behind a stub or other leading bytes, and only its
        // local headers are usable. Read-only like every archive behind a stub.
        else if (endRecord && HeaderStatus == HS_LOCAL_FOUND && StartOffset > 0)
            arcType_ = atZipExe;
    }
}

bool TRegisterVovOR::IsUueFile(THandle h) {
    std::vector<std::uint8_t> text(std::min<std::uint32_t>(ArchiveSize, 5000));
    text.resize(duvReadAt(h, 0, text.data(), static_cast<std::uint32_t>(text.size())));
    const std::span<const std::uint8_t> b(text);
    // A line start needs seven bytes for the comparison (fewer cannot match).
    for (std::size_t pos = 0; pos < b.size(); ++pos) {
        if (pos != 0 && b[pos - 1] != '\n') continue;
        if (BytesAt(b, pos, "begin 6", 7) || BytesAt(b, pos, "begin 7", 7)) {
            StartOffset = 1;
            return true;
        }
    }
    // Base64 sections ("begin-base64", MIME parts, postings in parts) are
    // read by the same decoder.
    std::string name;
    TUUKind kind = TUUKind::Unknown;
    if (!FindUUSection(text.data(), text.size(), name, kind) || kind != TUUKind::Base64) return false;
    StartOffset = 1;
    return true;
}

bool TRegisterVovOR::IsTarFile(THandle h) {
    if (ArchiveSize < 513) return false;
    // An empty archive is its end-of-archive blocks alone: zeros in whole
    // blocks (10,240 of them as tar writes it; bounded so no large file is read).
    if (ArchiveSize % 512 == 0 && ArchiveSize <= (1u << 20)) {
        std::vector<std::uint8_t> all(static_cast<std::size_t>(ArchiveSize));
        if (duvReadAt(h, 0, all.data(), static_cast<std::uint32_t>(all.size())) == all.size() &&
            std::all_of(all.begin(), all.end(), [](std::uint8_t b) { return b == 0; }))
            return true;
    }
    std::uint8_t block[512];
    if (duvReadAt(h, 0, block, 512) != 512) return false;
    if (block[156] == 'V') {   // a volume header: the first entry follows it
        StartOffset = 513;
        if (!(513 + 513 < ArchiveSize) || duvReadAt(h, 512, block, 512) != 512) return false;
    }
    if (TarHeaderChecksumOk(block)) return true;
    StartOffset = 1;
    return false;
}

TArcType TRegisterVovOR::TAT(THandle h, int mode, std::uint32_t sig) {
    const std::uint8_t b0 = sig & 0xFF, b1 = (sig >> 8) & 0xFF, b2 = (sig >> 16) & 0xFF,
                       b3 = sig >> 24;
    auto is = [&](std::uint8_t x, std::uint8_t y) { return b0 == x && b1 == y; };
    auto pick = [mode](TArcType atStart, TArcType inExe) {
        return mode == 1 ? atStart : mode == 0 ? inExe : atNA;
    };
    if (is('P', 'K')) {
        if (b2 == 7 && b3 == 8) {   // the spanning marker of a split set's first disk
            HeaderStatus |= HS_LOCAL_FOUND;
            return DriveIsRemovable() ? atZipMV : atZip;
        }
        if (b2 == 1 && b3 == 2) {   // a central record first: a later disk of a set
            if (!DriveIsRemovable()) return atNA;
            StartOffset = GetCentralDirOffset(h);
            return atZipMV;
        }
        if (b2 == 'G' && b3 == '4') return atNA;
        return pick(atZip, atZipExe);
    }
    if (is('M', 'S') && b2 == 'C' && b3 == 'F') return pick(atCab, atUnsupported);
    if (is('B', 'H') && b2 == 5 && b3 == 7) return pick(atBh, atBhExe);
    if (is(0x13, 0x5D) && b2 == 0x65 && b3 == 0x8C) return pick(atMSGZ, atUnsupported);
    if (is('H', 'A')) return pick(atHA, atUnsupported);
    // An LHA level-0 header whose size byte is 1F and checksum 1E (or 9E, A0)
    // reads like a pack signature: the method text "-l" decides first. No
    // gzip, compress or pack header has "-l" in these two bytes in practice.
    if (b2 == '-' && b3 == 'l') return pick(atLha, atLhaExe);
    if (is(0x1F, 0x8B) || is(0x1F, 0x9D) || is(0x1F, 0x9E) || is(0x1F, 0x1E) || is('%', '!') ||
        is(0x1F, 0xA0))
        return pick(atGZip, atUnsupported);
    if (is(0x60, 0xEA)) return pick(atArj, atArjExe);
    if (is('Z', 'O')) return pick(atZoo, atUnsupported);
    if (is('R', 'a') && b2 == 'r' && b3 == '!') return pick(atRar, atRarExe);
    if (is(0x1A, 0x0A) || is(0x1A, 0x0B)) return pick(atPak, atPakExe);
    // An ARC archive whose first entry is old-stored, packed, squeezed or
    // crunched (methods 1 and 3 to 7) is as much an ARC archive as one that
    // starts with method 2.
    if (is(0x1A, 0x1E) || (b0 == 0x1A && b1 >= 0x01 && b1 <= 0x07))
        return pick(atArc, atUnsupported);
    if (is(0x1A, 0x08) || is(0x1A, 0x09)) return pick(atArc, atArcExe);
    if (is(0xB7, 0x92) || is(0xB7, 0xDF)) {
        StartOffset = 7717;
        return atArcExe;
    }
    return atUnknown;
}

bool TRegisterVovOR::IsSFXZipped(THandle h) {
    arcType_ = atNA;
    if (ArchiveSize <= 4) return false;
    std::uint8_t b[4];
    if (duvReadAt(h, 7716, b, 2) == 2 && b[0] == 0x1A && b[1] == 0x09) {
        arcType_ = atArcExe;
        StartOffset = 7717;
        return true;
    }
    auto localAt = [&](std::int64_t off) {
        return duvReadAt(h, off, b, 4) == 4 && Le32(b, 0) == SIG_LOCAL;
    };
    std::int64_t at = -1;
    if (ArchiveSize > 7616 && localAt(7612))
        at = 7612;
    else if (ArchiveSize > 25665 && localAt(25661))
        at = 25661;
    if (at < 0) return false;
    arcType_ = atZipExe;
    StartOffset = at;
    GetCentralDirOffset(h);   // for the copies of the ZIP records
    HeaderStatus = HS_LOCAL_FOUND;
    return true;
}

std::int64_t TRegisterVovOR::doByteSearch(THandle h, TArcType &type, std::int64_t from) {
    type = atUnknown;
    if (from < 0 || from >= static_cast<std::int64_t>(ArchiveSize)) return 0;
    try {
        // The six blocks are read as one run with a few bytes beyond, so that a
        // signature across a block border is seen and no test reads past the data.
        const std::uint32_t span = kSearchBlocks * kBlockSize;
        const std::uint64_t avail = ArchiveSize - static_cast<std::uint64_t>(from);
        std::vector<std::uint8_t> buf(std::min<std::uint64_t>(avail, span + kSearchLookAhead));
        buf.resize(duvReadAt(h, from, buf.data(), static_cast<std::uint32_t>(buf.size())));
        const std::span<const std::uint8_t> b(buf);
        const std::size_t limit = std::min<std::size_t>(b.size(), span);
        const std::int64_t size = ArchiveSize;
        for (std::size_t i = 0; i < limit; ++i) {
            const std::int64_t pos = from + static_cast<std::int64_t>(i);
            if (BytesAt(b, i, "**ACE", 5) && pos + 5 < size) {
                type = atAceExe;
                return pos - 6;
            }
            if (BytesAt(b, i, "-lh", 3) && BytesAt(b, i + 4, "-", 1) && pos + 5 < size) {
                type = atLhaExe;
                return pos - 1;
            }
            if (BytesAt(b, i, "BH\x05\x07", 4) && !BytesAt(b, i + 4, "\x0F\x94\xC3\x84", 4)) {
                type = atBhExe;
                return pos + 1;
            }
            if (Le32(b, i) == SIG_LOCAL && !BytesAt(b, i + 4, "\x74\x0B\x3D\x00", 4)) {
                type = atZipExe;
                const std::int64_t central = GetCentralDirOffset(h);
                return central != 0 ? central : pos;
            }
            if (BytesAt(b, i, "Rar!", 4)) {
                type = atRarExe;
                return pos + 1;
            }
        }
    } catch (const std::exception &) {
        // A failure inside the search leaves the file unknown.
    }
    return 0;
}

TArcType TRegisterVovOR::SearchEmbeddedArchive(THandle h, std::int64_t &start) {
    const std::uint32_t span = kSearchBlocks * kBlockSize;
    std::vector<std::uint8_t> buf(std::min<std::uint64_t>(ArchiveSize, span + 256));
    buf.resize(duvReadAt(h, 0, buf.data(), static_cast<std::uint32_t>(buf.size())));
    const std::span<const std::uint8_t> b(buf);
    const std::size_t limit = std::min<std::size_t>(b.size(), span);
    for (std::size_t i = 0; i < limit; ++i) {
        const std::int64_t pos = static_cast<std::int64_t>(i);
        if (IsLhaHeaderAt(b, i, i, ArchiveSize)) {
            start = pos - 1;
            return atLhaExe;
        }
        if (BytesAt(b, i, "Rar!\x1A\x07\x00", 7) || BytesAt(b, i, "Rar!\x1A\x07\x01\x00", 8)) {
            start = pos + 1;
            return atRarExe;
        }
        if (IsAceHeaderAt(b, i, i, ArchiveSize)) {
            start = pos - 6;
            return atAceExe;
        }
        // A cabinet behind leading bytes (cabinets embedded in other files).
        if (IsCabHeaderAt(b, i, ArchiveSize)) {
            start = pos + 1;
            return atCab;
        }
    }
    return atUnknown;
}
