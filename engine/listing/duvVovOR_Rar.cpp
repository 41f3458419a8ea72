// Listing of RAR archives and volume sets, in both block formats: the fixed
// 7-byte block headers of RAR 1.5 to 4.x and the vint-coded blocks of RAR 5.
//
// Blocks that are not file headers (comments, recovery records, service
// blocks) are stepped over by their header size and their added data size.
// A file split over volumes is listed once, from its last piece, with the
// packed sizes of all pieces summed; the walk follows it into the next volume.
// Names stored with the Unicode flag hold "oem\0encoded-utf16": the encoded
// form is decoded, so the name is right whatever the OEM part lost. Archives
// whose headers are encrypted cannot be listed without the password: they
// end with error 25290.
#include <cstring>

#include "platform/win32/Win32CodePage.h"
#include "engine/core/Err_msgs.h"
#include "engine/core/duvTypes.h"
#include "engine/listing/duvVovOR.h"

namespace {

constexpr std::array<std::uint8_t, 8> kRar5Marker = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
constexpr std::uint8_t kRarEndBlock = 0x7B;
constexpr std::uint16_t kMainEncryptedHeaders = 0x0080;
constexpr std::uint16_t kFileLarge = 0x0100;      // 64-bit sizes precede the name
constexpr std::uint16_t kFileUnicode = 0x0200;
constexpr std::uint16_t kFileDirMask = 0x00E0;    // all three set: a directory

// RAR 5 block types, header flags and file flags.
constexpr std::uint64_t kR5File = 2, kR5Crypt = 4, kR5End = 5;
constexpr std::uint64_t kR5HasExtra = 0x01, kR5HasData = 0x02;
constexpr std::uint64_t kR5SplitBefore = 0x08, kR5SplitAfter = 0x10;
constexpr std::uint64_t kR5Dir = 0x01, kR5HasTime = 0x02, kR5HasCrc = 0x04;
constexpr std::uint64_t kR5MaxHeader = 2 * 1024 * 1024;

// A vint: 7 bits per byte, low first, the high bit continues; false when it
// runs past the end or beyond 64 bits.
bool GetVint(const std::uint8_t *p, std::size_t n, std::size_t &pos, std::uint64_t &v) {
    v = 0;
    for (unsigned shift = 0; shift < 64 && pos < n; shift += 7) {
        const std::uint8_t b = p[pos++];
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return true;
    }
    return false;
}


// UTF-16 units to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::vector<std::uint16_t> &units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t u = units[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            u = 0xFFFD;
        }
        win32::AppendUtf8(out, u);
    }
    return out;
}

// The encoded Unicode form of a RAR 2.x-4.x name: a high byte, then groups
// of four 2-bit operations (a byte, a byte with the high byte, a whole unit,
// or a run copied from the OEM name with an optional correction). Empty when
// the form does not hold.
std::string DecodeRarUnicodeName(const std::string &oem, const std::string &enc) {
    const auto *e = reinterpret_cast<const std::uint8_t *>(enc.data());
    const std::size_t n = enc.size();
    const std::size_t maxUnits = 1024;
    std::vector<std::uint16_t> out;
    if (n == 0) return {};
    std::size_t pos = 0;
    const std::uint16_t high = static_cast<std::uint16_t>(e[pos++] << 8);
    std::uint8_t flags = 0;
    int flagBits = 0;
    while (pos < n && out.size() < maxUnits) {
        if (flagBits == 0) {
            flags = e[pos++];
            flagBits = 8;
        }
        switch (flags >> 6) {
        case 0:
            if (pos >= n) return {};
            out.push_back(e[pos++]);
            break;
        case 1:
            if (pos >= n) return {};
            out.push_back(static_cast<std::uint16_t>(e[pos++] | high));
            break;
        case 2:
            if (pos + 1 >= n) return {};
            out.push_back(static_cast<std::uint16_t>(e[pos] | e[pos + 1] << 8));
            pos += 2;
            break;
        default: {
            if (pos >= n) return {};
            std::uint8_t len = e[pos++];
            if (len & 0x80) {
                if (pos >= n) return {};
                const std::uint8_t correction = e[pos++];
                for (int k = (len & 0x7F) + 2; k > 0; --k) {
                    if (out.size() >= oem.size()) return {};
                    const auto c = static_cast<std::uint8_t>(oem[out.size()]);
                    out.push_back(static_cast<std::uint16_t>(((c + correction) & 0xFF) | high));
                }
            } else {
                for (int k = len + 2; k > 0; --k) {
                    if (out.size() >= oem.size()) return {};
                    out.push_back(static_cast<std::uint8_t>(oem[out.size()]));
                }
            }
            break;
        }
        }
        flags = static_cast<std::uint8_t>(flags << 2);
        flagBits -= 2;
    }
    return Utf16ToUtf8(out);
}

bool RarIsDirectory(std::uint16_t flags, std::uint8_t host, std::uint32_t attr) {
    if ((flags & kFileDirMask) == kFileDirMask) return true;
    // Unix hosts store mode bits: 0x10 there is a permission, not a directory.
    if (host == RAR_HOST_UNIX) return (attr & 0xF000) == 0x4000;
    return (attr & 0x10) != 0;
}

} // namespace

// Reads the marker and main header of the volume at base and moves Position
// past them; false with the error to raise in code.
bool TVovOR::RarReadMainHeader(THandle h, std::int64_t base, std::int32_t &code) {
    std::uint8_t mark[8];
    code = E_FREAD;
    if (!ReadAt(h, base, mark, sizeof mark)) return false;
    if (std::memcmp(mark, kRar5Marker.data(), kRar5Marker.size()) == 0) {
        Rar5 = true;
        HeaderSize = 7;   // CRC-32, and the shortest size, type and flags vints
        Position = base + 8;
        return true;
    }
    Rar5 = false;
    HeaderSize = TRAR::Size;
    code = E_BADFILEHEADER;
    if (std::memcmp(mark, RAR_MARKER.data(), RAR_MARKER.size()) != 0) return false;
    std::uint8_t raw[TRAR1::Size];
    TRAR1 main;
    if (!ReadAt(h, base + 7, raw, sizeof raw) || !main.Read(raw, sizeof raw)) {
        code = E_FREAD;
        return false;
    }
    if (main.HeadType != RAR_MAIN_HEAD || main.HeadSize < TRAR1::Size) return false;
    if (main.Flags & kMainEncryptedHeaders) {
        code = E_PASSWORD;
        return false;
    }
    Position = base + 7 + main.HeadSize;
    return true;
}

void TVovOR::SetupRar(THandle h) {
    HeaderSize = TRAR::Size;
    RunningPacked = RunningUnpacked = 0;
    std::int32_t code = 0;
    if (!RarReadMainHeader(h, Position, code)) {
        Position = EndPosition;
        RaiseError(VolumeName, "", "", code);
    }
}

// Moves the walk to the first block of the next volume; false ends the walk.
bool TVovOR::RarNextVolume() {
    if (!FollowNextVolume()) return false;
    std::int32_t code = 0;
    if (!RarReadMainHeader(WalkHandle, 0, code)) {
        EndWalk();
        RaiseError(VolumeName, "", "", code);
        return false;
    }
    return true;
}

void TVovOR::ProcRar(THandle h) {
    if (Rar5) {
        ProcRar5(h);
        return;
    }
    const std::int64_t start = HeaderStart;
    const std::uint8_t type = Header[2];
    const auto flags = duv::LoadLE<std::uint16_t>(Header.data() + 3);
    const auto size = duv::LoadLE<std::uint16_t>(Header.data() + 5);
    if (type == kRarEndBlock) {
        EndWalk();
        return;
    }
    if (size < 7) {
        EndWalk(E_BADFILEHEADER);
        return;
    }
    const std::uint64_t added =
        (flags & RAR_FLAG_LONG_BLOCK) ? duv::LoadLE<std::uint32_t>(Header.data() + 7) : 0;
    if (type != RAR_FILE_HEAD || (flags & RAR_FLAG_4000)) {
        if (!InFile(start, size + added)) {
            EndWalk(E_BADFILEHEADER);
            return;
        }
        Position = start + size + static_cast<std::int64_t>(added);
        return;
    }

    TRAR rec;
    if (!(flags & RAR_FLAG_LONG_BLOCK) || size < TRAR::Size || !rec.Read(Header.data(), Header.size())) {
        EndWalk(E_BADFILEHEADER);
        return;
    }
    std::uint64_t packed = rec.PackedSize;
    std::uint32_t nameAt = TRAR::Size;
    if (flags & kFileLarge) {
        std::uint8_t high[8];
        if (size < TRAR::Size + 8 || !ReadAt(h, start + TRAR::Size, high, 8)) {
            EndWalk(E_BADFILEHEADER);
            return;
        }
        packed |= static_cast<std::uint64_t>(duv::LoadLE<std::uint32_t>(high)) << 32;
        nameAt += 8;
    }
    if (nameAt + std::uint32_t{rec.NameLen} > size || !InFile(start, size + packed)) {
        EndWalk(E_BADFILEHEADER);
        return;
    }
    std::string raw(rec.NameLen, '\0');
    if (!ReadAt(h, start + nameAt, raw.data(), rec.NameLen)) {
        EndWalk(E_FREAD);
        return;
    }
    const std::size_t nul = raw.find('\0');
    std::string decoded;
    if ((flags & kFileUnicode) && nul != std::string::npos)
        decoded = DecodeRarUnicodeName(raw.substr(0, nul), raw.substr(nul + 1));
    if (nul != std::string::npos) raw.resize(nul);

    RunningUnpacked = rec.UnpackedSize;
    RunningPacked = (flags & RAR_FLAG_SPLIT_BEFORE) ? RunningPacked + static_cast<std::uint32_t>(packed)
                                                    : static_cast<std::uint32_t>(packed);
    if (flags & RAR_FLAG_SPLIT_AFTER) {
        RarNextVolume();   // the piece itself is not listed
        return;
    }

    const bool directory = RarIsDirectory(flags, rec.HostOS, rec.FileAttr);
    if (decoded.empty())
        SetFilename(raw);
    else
        SetFilenameDecoded(decoded);
    if (directory) fileName_ += '\\';
    FireReadFile();

    RarHostOs = rec.HostOS;
    StepEntryIsDir = directory;
    Date = ConvertDate(rec.FileDate);
    VersionMadeBy = rec.UnpVer;
    VersionNeeded = 0;
    FileCrc = rec.FileCRC;
    Encrypted = false;
    MethodCode = rec.Method;
    MethodText = GetCompressionMethodStr(rec.Method, flags);
    InternalAttr = 0;
    ExternalAttr = rec.FileAttr;
    PackedSize = RunningPacked;
    UnpackedSize = RunningUnpacked;
    Ratio = static_cast<std::uint8_t>(CalcRatio(PackedSize, UnpackedSize));
    if (directory)
        ShowEntry(h, static_cast<std::int32_t>(start));
    else
        ReportEntry(h, static_cast<std::int32_t>(start));
    Position = start + size + static_cast<std::int64_t>(packed);
}

void TVovOR::ProcRar5(THandle h) {
    const std::int64_t start = HeaderStart;
    // CRC-32, then the header size (at most 3 bytes: headers stop at 2 MB)
    std::size_t pos = 4;
    std::uint64_t headSize = 0;
    if (!GetVint(Header.data(), Header.size(), pos, headSize) || headSize == 0 ||
        headSize > kR5MaxHeader || !InFile(start, pos + headSize)) {
        EndWalk(E_BADFILEHEADER);
        return;
    }
    std::vector<std::uint8_t> b(pos + headSize);
    if (!ReadAt(h, start, b.data(), static_cast<std::uint32_t>(b.size()))) {
        EndWalk(E_FREAD);
        return;
    }
    const std::size_t n = b.size();
    std::uint64_t type = 0, hflags = 0, extra = 0, dataSize = 0;
    bool ok = GetVint(b.data(), n, pos, type) && GetVint(b.data(), n, pos, hflags);
    if (ok && (hflags & kR5HasExtra)) ok = GetVint(b.data(), n, pos, extra);
    if (ok && (hflags & kR5HasData)) ok = GetVint(b.data(), n, pos, dataSize);
    if (!ok || extra > n || !InFile(start, n) || !InFile(start + static_cast<std::int64_t>(n), dataSize)) {
        EndWalk(E_BADFILEHEADER);
        return;
    }
    const std::int64_t next = start + static_cast<std::int64_t>(n + dataSize);
    if (type == kR5Crypt) {
        EndWalk(E_PASSWORD);   // the headers that follow are encrypted
        return;
    }
    if (type == kR5End) {
        EndWalk();
        return;
    }
    if (type != kR5File) {
        Position = next;   // main, service and unknown blocks
        return;
    }

    const std::size_t fieldsEnd = n - extra;   // the extra area closes the header
    std::uint64_t fileFlags = 0, unpSize = 0, attr = 0, compInfo = 0, hostOs = 0, nameLen = 0;
    std::uint32_t mtime = 0, crc = 0;
    ok = GetVint(b.data(), fieldsEnd, pos, fileFlags) && GetVint(b.data(), fieldsEnd, pos, unpSize) &&
         GetVint(b.data(), fieldsEnd, pos, attr);
    if (ok && (fileFlags & kR5HasTime)) {
        ok = duv::GetLE(std::span<const std::uint8_t>(b.data(), fieldsEnd), pos, mtime);
        pos += 4;
    }
    if (ok && (fileFlags & kR5HasCrc)) {
        ok = duv::GetLE(std::span<const std::uint8_t>(b.data(), fieldsEnd), pos, crc);
        pos += 4;
    }
    ok = ok && GetVint(b.data(), fieldsEnd, pos, compInfo) &&
         GetVint(b.data(), fieldsEnd, pos, hostOs) && GetVint(b.data(), fieldsEnd, pos, nameLen);
    if (!ok || pos > fieldsEnd || nameLen > fieldsEnd - pos) {
        EndWalk(E_BADFILEHEADER);
        return;
    }
    const std::string name(reinterpret_cast<const char *>(b.data() + pos), nameLen);

    RunningUnpacked = static_cast<std::uint32_t>(unpSize);
    RunningPacked = (hflags & kR5SplitBefore) ? RunningPacked + static_cast<std::uint32_t>(dataSize)
                                              : static_cast<std::uint32_t>(dataSize);
    if (hflags & kR5SplitAfter) {
        RarNextVolume();
        return;
    }

    const bool directory = (fileFlags & kR5Dir) != 0;
    SetFilename(name);
    if (directory) fileName_ += '\\';
    FireReadFile();

    RarHostOs = hostOs == 1 ? static_cast<std::uint8_t>(osUnix) : static_cast<std::uint8_t>(osWin32);
    StepEntryIsDir = directory;
    Date = (fileFlags & kR5HasTime) ? UnixDateToDos(mtime) : FALLBACK_DATE;
    VersionMadeBy = 50;   // the RAR 5.0 block format
    VersionNeeded = 0;
    FileCrc = crc;
    Encrypted = false;
    MethodCode = static_cast<std::uint16_t>('0' + ((compInfo >> 7) & 7));
    MethodText = GetCompressionMethodStr(MethodCode, 0);
    InternalAttr = 0;
    ExternalAttr = static_cast<std::uint32_t>(attr);
    PackedSize = RunningPacked;
    UnpackedSize = (fileFlags & 0x08) ? 0 : RunningUnpacked;
    Ratio = static_cast<std::uint8_t>(CalcRatio(PackedSize, UnpackedSize));
    if (directory)
        ShowEntry(h, static_cast<std::int32_t>(start));
    else
        ReportEntry(h, static_cast<std::int32_t>(start));
    Position = next;
}
