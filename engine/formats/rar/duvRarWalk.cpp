// The RAR block reader (see duvRarWalk.h). Both generations are read into
// one block record; the RAR 5 fields are mapped onto the RAR 4 meanings
// (host 3 for Unix, method '0'..'5', version 50) so that every caller sees
// one kind of entry.
#include "engine/formats/rar/duvRarWalk.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace rarwalk {
namespace {

// The two markers share their first six bytes and part at the seventh: 0x00 closes the older one,
// while 0x01 followed by 0x00 closes the newer. MarkerAt and ReadVolume both depend on that common
// prefix.
constexpr std::uint8_t kMarker4[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr std::uint8_t kMarker5[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};

// RAR 4 block types and flags.
constexpr std::uint8_t kMainHead = 0x73, kFileHead = 0x74, kEndHead = 0x7B;
// kLongBlock says that four more bytes follow the 7-byte header and give the length of the data
// behind it. ReadBlock4 needs that length even for blocks it does not interpret, or it could not
// step over them.
constexpr std::uint16_t kLongBlock = 0x8000, kSkipIfUnknown = 0x4000;
constexpr std::uint16_t kMainVolume = 0x0001, kMainLock = 0x0004, kMainSolid = 0x0008,
                        kMainEncrypted = 0x0080;
// kFileDirMask covers three bits that mark a directory only when all of them are set. The test
// therefore compares the masked value with the mask itself; a plain non-zero test would take
// ordinary files for folders.
constexpr std::uint16_t kFileSplitBefore = 0x0001, kFileSplitAfter = 0x0002,
                        kFileEncrypted = 0x0004, kFileSolid = 0x0010, kFileDirMask = 0x00E0,
                        kFileLarge = 0x0100, kFileUnicode = 0x0200;
constexpr std::uint16_t kEndNextVolume = 0x0001;
// This counts the 7 common header bytes too. The name starts right here, or 8 bytes later when
// kFileLarge adds the high halves of both sizes.
constexpr std::uint32_t kFile4Fixed = 32;
constexpr std::uint8_t kHostUnix = 3, kHostWin32 = 2;

// RAR 5 block types and flags.
constexpr std::uint64_t kR5Main = 1, kR5File = 2, kR5Crypt = 4, kR5End = 5;
constexpr std::uint64_t kR5HasExtra = 0x01, kR5HasData = 0x02;
constexpr std::uint64_t kR5SplitBefore = 0x08, kR5SplitAfter = 0x10;
// These flags belong to the file header's own flag field, not to the block flags above. The same
// bit means different things in each: 0x02 is "has data" in the block flags and "has a time" here.
constexpr std::uint64_t kR5Dir = 0x01, kR5HasTime = 0x02, kR5HasCrc = 0x04, kR5UnknownSize = 0x08;
constexpr std::uint64_t kR5ArcVolume = 0x01, kR5ArcSolid = 0x04, kR5ArcLocked = 0x10;
constexpr std::uint64_t kR5ExtraCrypt = 1, kR5ExtraHash = 2, kR5ExtraTime = 3, kR5ExtraRedir = 5;
// File time record: Unix seconds (else Windows FILETIME), modification time present.
constexpr std::uint64_t kR5TimeUnix = 0x01, kR5TimeMtime = 0x02;
constexpr std::uint64_t kFileTimeToUnix = 11644473600ull;   // seconds from 1601 to 1970
constexpr std::uint64_t kR5MaxHeader = 2 * 1024 * 1024;
constexpr std::size_t kBlake2Size = 32;

constexpr std::uint64_t kScanChunk = 1u << 16;

std::uint16_t Le16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t *p) {
    // The top byte is made unsigned before it is shifted, because a value of 0x80 or more shifted
    // by 24 does not fit a signed int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Subtracting only after at <= size is known cannot wrap, whereas at + n could with large 64-bit
// values. With size 100 and at 90, n = 10 passes and n = 11 fails; an empty range at the very end
// passes.
bool InFile(std::uint64_t size, std::uint64_t at, std::uint64_t n) { return at <= size && n <= size - at; }

// A vint: 7 bits per byte, low first, the high bit continues; false when it
// runs past n or beyond 64 bits.
bool GetVint(const std::uint8_t *p, std::size_t n, std::size_t &pos, std::uint64_t &v) {
    // The bytes 0xAC 0x02 give 0x2C + (2 << 7) = 300. On success pos stands just behind the
    // number, so calls can be chained; on failure pos has moved and v is partial, so neither may
    // be used.
    v = 0;
    for (unsigned shift = 0; shift < 64 && pos < n; shift += 7) {
        const std::uint8_t b = p[pos++];
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return true;
    }
    return false;
}

// Utf16ToUtf8 has already joined or replaced surrogates, so the value is at most 0x10FFFF and four
// bytes are enough. U+00E9 becomes 0xC3 0xA9.
void AppendUtf8(std::string &out, std::uint32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | u >> 6);
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | u >> 12);
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | u >> 18);
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

// UTF-16 units to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::vector<std::uint16_t> &units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t u = units[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            // Each half carries 10 bits above the 0x10000 base: 0xD83D 0xDE00 gives 0x10000 +
            // 0xF400 + 0x200 = 0x1F600. The extra step of i keeps the second half from being read
            // again as a lone surrogate.
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            u = 0xFFFD;
        }
        AppendUtf8(out, u);
    }
    return out;
}

// The header is read in steps, each one checked before the next: 7 bytes, then the 4-byte data
// length if flagged, then the whole header for file entries only. Other blocks return Ok with
// little more than their type and position, which is enough to walk past them.
TWalk ReadBlock4(const TReadAt &readAt, std::uint64_t size, std::uint64_t offset, TRarBlock &b) {
    std::uint8_t h[kFile4Fixed] = {};
    if (!InFile(size, offset, 7)) return offset >= size ? TWalk::End : TWalk::Truncated;
    if (!readAt(offset, h, 7)) return TWalk::Truncated;
    b.Type = h[2];
    const std::uint16_t flags = Le16(h + 3);
    const std::uint16_t headSize = Le16(h + 5);
    // The header size includes these 7 bytes. A smaller value, above all 0, could put Next at or
    // near the current offset and keep the walk from getting ahead.
    if (headSize < 7) return TWalk::BadHeader;
    if (!InFile(size, offset, headSize)) return TWalk::Truncated;
    std::uint64_t added = 0;
    if (flags & kLongBlock) {
        if (headSize < 11) return TWalk::BadHeader;
        if (!readAt(offset + 7, h + 7, 4)) return TWalk::Truncated;
        added = Le32(h + 7);
    }
    b.DataOffset = offset + headSize;
    // A block at 20 with a 50-byte header and 1000 bytes of data has its data at 70 and its
    // successor at 1070.
    b.Next = b.DataOffset + added;
    if (!InFile(size, b.DataOffset, added)) return TWalk::Truncated;
    if (b.Type == kEndHead) {
        b.IsEnd = true;
        b.MoreVolumes = (flags & kEndNextVolume) != 0;
        return TWalk::Ok;
    }
    // Comments, service blocks, recovery records; a file header marked to be
    // skipped by readers that do not know it is stepped over likewise.
    if (b.Type != kFileHead || (flags & kSkipIfUnknown)) return TWalk::Ok;

    // The fixed fields are read by index up to byte 31 below, so the header must be at least that
    // long. The long-block flag is required because bytes 7 to 10 are the packed size.
    if (!(flags & kLongBlock) || headSize < kFile4Fixed) return TWalk::BadHeader;
    std::vector<std::uint8_t> head(headSize);
    if (!readAt(offset, head.data(), headSize)) return TWalk::Truncated;
    const std::uint8_t *p = head.data();
    b.IsFile = true;
    b.Flags = flags;
    b.PackedSize = Le32(p + 7);
    b.UnpackedSize = Le32(p + 11);
    b.HostOS = p[15];
    b.Crc = Le32(p + 16);
    b.HasCrc = true;
    b.DosTime = Le32(p + 20);
    b.UnpVer = p[24];
    b.Method = p[25];
    const std::uint16_t nameLen = Le16(p + 26);
    b.Attr = Le32(p + 28);
    std::uint32_t nameAt = kFile4Fixed;
    if (flags & kFileLarge) {
        if (headSize < kFile4Fixed + 8) return TWalk::BadHeader;
        // With a low half of 0 and a high half of 1 the packed size is 4294967296. The Next
        // computed earlier would then point at the start of the data, so it is set and checked
        // again.
        b.PackedSize |= static_cast<std::uint64_t>(Le32(p + 32)) << 32;
        b.UnpackedSize |= static_cast<std::uint64_t>(Le32(p + 36)) << 32;
        nameAt += 8;
        // The packed size counts the added data, read above from its low half.
        b.Next = b.DataOffset + b.PackedSize;
        if (!InFile(size, b.DataOffset, b.PackedSize)) return TWalk::Truncated;
    }
    if (nameAt + std::uint32_t{nameLen} > headSize) return TWalk::BadHeader;
    std::string raw(reinterpret_cast<const char *>(p + nameAt), nameLen);
    const std::size_t nul = raw.find('\0');
    if ((flags & kFileUnicode) && nul != std::string::npos) {
        // The part before the NUL is passed along because the encoded part can copy characters
        // from it. If decoding fails the name stays empty, and the plain part is taken below
        // without being marked as UTF-8.
        std::string decoded = DecodeUnicodeName(raw.substr(0, nul), raw.substr(nul + 1));
        if (!decoded.empty()) {
            b.Name = std::move(decoded);
            b.NameIsUtf8 = true;
        }
    } else if (flags & kFileUnicode) {
        b.NameIsUtf8 = true;   // the Unicode flag without a NUL: the name is UTF-8 itself
    }
    if (nul != std::string::npos) raw.resize(nul);
    if (b.Name.empty()) b.Name = raw;
    b.SplitBefore = (flags & kFileSplitBefore) != 0;
    b.SplitAfter = (flags & kFileSplitAfter) != 0;
    b.Encrypted = (flags & kFileEncrypted) != 0;
    b.Solid = (flags & kFileSolid) != 0;
    // The flag bits decide first; the attributes are consulted only when those do not say
    // directory. Their meaning depends on the host: 0x4000 under the mask 0xF000 is a Unix folder,
    // 0x10 a DOS or Windows one.
    if ((flags & kFileDirMask) == kFileDirMask)
        b.Directory = true;
    else if (b.HostOS == kHostUnix)   // Unix hosts store mode bits: 0x10 is a permission there
        b.Directory = (b.Attr & 0xF000) == 0x4000;
    else
        b.Directory = (b.Attr & 0x10) != 0;
    b.UnixSymlink = b.HostOS == kHostUnix && (b.Attr & 0xF000) == 0xA000;
    return TWalk::Ok;
}

// The extra area of a RAR 5 file header: encryption, hash, modification time
// (where current RAR versions keep it) and redirection.
bool ReadExtra5(const std::uint8_t *p, std::size_t n, TRarBlock &b) {
    std::size_t pos = 0;
    while (pos < n) {
        std::uint64_t recSize = 0, type = 0;
        if (!GetVint(p, n, pos, recSize) || recSize == 0 || recSize > n - pos) return false;
        // The end is an offset from p, like pos, so it can serve as the limit for all reads inside
        // the record. A damaged record thus cannot take bytes from the one after it.
        const std::size_t end = pos + static_cast<std::size_t>(recSize);
        if (!GetVint(p, end, pos, type)) return false;
        if (type == kR5ExtraCrypt) {
            b.Encrypted = true;
        } else if (type == kR5ExtraHash) {
            std::uint64_t hashType = 0;
            if (!GetVint(p, end, pos, hashType)) return false;
            if (hashType == 0 && end - pos >= kBlake2Size) {   // BLAKE2sp
                b.HasBlake2 = true;
                b.Blake2.assign(reinterpret_cast<const char *>(p + pos), kBlake2Size);
            }
        } else if (type == kR5ExtraTime) {
            std::uint64_t tflags = 0;
            if (!GetVint(p, end, pos, tflags)) return false;
            if (tflags & kR5TimeMtime) {
                const std::size_t width = (tflags & kR5TimeUnix) ? 4 : 8;
                if (end - pos < width) return false;
                std::uint64_t t = Le32(p + pos);
                if (width == 8) {
                    // The Windows time counts 100-nanosecond steps since 1601, so dividing by ten
                    // million gives seconds. Times up to 1970 become 0, and the later clamp holds
                    // far future ones at the 32-bit maximum instead of letting them wrap.
                    t = (t | std::uint64_t{Le32(p + pos + 4)} << 32) / 10000000u;
                    t = t > kFileTimeToUnix ? t - kFileTimeToUnix : 0;
                }
                b.UnixTime = static_cast<std::uint32_t>(std::min<std::uint64_t>(t, 0xFFFFFFFFu));
                b.HasUnixTime = true;
            }
        } else if (type == kR5ExtraRedir) {
            std::uint64_t rtype = 0, rflags = 0, len = 0;
            if (!GetVint(p, end, pos, rtype) || !GetVint(p, end, pos, rflags) ||
                !GetVint(p, end, pos, len) || len > end - pos)
                return false;
            // The range check keeps the cast within the declared values of TRedir. An unknown kind
            // leaves Redir at None, though its target text is still stored.
            if (rtype >= 1 && rtype <= 5) b.Redir = static_cast<TRedir>(rtype);
            b.RedirTarget.assign(reinterpret_cast<const char *>(p + pos), static_cast<std::size_t>(len));
        }
        // Jumping to the recorded end skips unknown record types and unread fields alike. Since a
        // size of 0 was refused, each turn moves forward and the loop must finish.
        pos = end;
    }
    return true;
}

TWalk ReadBlock5(const TReadAt &readAt, std::uint64_t size, std::uint64_t offset, TRarBlock &b) {
    // CRC-32, then the header size in at most 3 bytes (headers stop at 2 MB).
    std::uint8_t first[7] = {};
    if (offset >= size) return TWalk::End;
    // Seven bytes hold the checksum and a 3-byte size, but a short last block may have fewer left
    // in the file. Five is the least that can hold the checksum and a 1-byte size.
    const std::uint64_t avail = std::min<std::uint64_t>(size - offset, sizeof first);
    if (avail < 5) return TWalk::Truncated;
    if (!readAt(offset, first, static_cast<std::uint32_t>(avail))) return TWalk::Truncated;
    std::size_t pos = 4;
    std::uint64_t headSize = 0;
    if (!GetVint(first, static_cast<std::size_t>(avail), pos, headSize) || headSize == 0 ||
        headSize > kR5MaxHeader)
        return TWalk::BadHeader;
    // The stored size counts from the byte after the size field, so the full header is pos +
    // headSize. With a 1-byte size field of value 30, that is 5 + 30 = 35 bytes.
    if (!InFile(size, offset, pos + headSize)) return TWalk::Truncated;
    std::vector<std::uint8_t> h(pos + static_cast<std::size_t>(headSize));
    if (!readAt(offset, h.data(), static_cast<std::uint32_t>(h.size()))) return TWalk::Truncated;
    const std::size_t n = h.size();
    std::uint64_t type = 0, hflags = 0, extra = 0, dataSize = 0;
    bool ok = GetVint(h.data(), n, pos, type) && GetVint(h.data(), n, pos, hflags);
    if (ok && (hflags & kR5HasExtra)) ok = GetVint(h.data(), n, pos, extra);
    if (ok && (hflags & kR5HasData)) ok = GetVint(h.data(), n, pos, dataSize);
    // Extra must fit in what is left after the block fields. This also makes the later subtraction
    // n - extra safe from wrapping and keeps pos at or before the result.
    if (!ok || extra > n - pos) return TWalk::BadHeader;
    // Unknown large types are held at 0xFF rather than cut to 8 bits, where 0x102 would look like
    // a file block. The decisions below use the full value.
    b.Type = static_cast<std::uint8_t>(std::min<std::uint64_t>(type, 0xFF));
    b.DataOffset = offset + n;
    if (!InFile(size, b.DataOffset, dataSize)) return TWalk::Truncated;
    b.Next = b.DataOffset + dataSize;
    // An encryption block means that the headers after it cannot be read, so the walk stops here
    // with its own result instead of failing on the next block.
    if (type == kR5Crypt) return TWalk::Encrypted;
    if (type == kR5End) {
        std::uint64_t endFlags = 0;
        b.IsEnd = true;
        if (GetVint(h.data(), n - static_cast<std::size_t>(extra), pos, endFlags))
            b.MoreVolumes = (endFlags & 0x01) != 0;
        return TWalk::Ok;
    }
    if (type != kR5File) return TWalk::Ok;   // main, service and unknown blocks

    // The fields are read against this limit, not against n, so that a wrong name length cannot
    // reach into the extra records.
    const std::size_t fieldsEnd = n - static_cast<std::size_t>(extra);   // the extra area closes the header
    std::uint64_t fileFlags = 0, unpSize = 0, attr = 0, compInfo = 0, hostOs = 0, nameLen = 0;
    ok = GetVint(h.data(), fieldsEnd, pos, fileFlags) && GetVint(h.data(), fieldsEnd, pos, unpSize) &&
         GetVint(h.data(), fieldsEnd, pos, attr);
    if (ok && (fileFlags & kR5HasTime)) {
        ok = pos + 4 <= fieldsEnd;
        if (ok) b.UnixTime = Le32(h.data() + pos), b.HasUnixTime = true, pos += 4;
    }
    if (ok && (fileFlags & kR5HasCrc)) {
        ok = pos + 4 <= fieldsEnd;
        if (ok) b.Crc = Le32(h.data() + pos), b.HasCrc = true, pos += 4;
    }
    ok = ok && GetVint(h.data(), fieldsEnd, pos, compInfo) &&
         GetVint(h.data(), fieldsEnd, pos, hostOs) && GetVint(h.data(), fieldsEnd, pos, nameLen);
    if (!ok || pos > fieldsEnd || nameLen > fieldsEnd - pos) return TWalk::BadHeader;
    b.IsFile = true;
    b.Name.assign(reinterpret_cast<const char *>(h.data() + pos), static_cast<std::size_t>(nameLen));
    b.NameIsUtf8 = true;
    // The extra records are read after the fixed fields, so a modification time found there
    // replaces the one taken from the header.
    if (!ReadExtra5(h.data() + fieldsEnd, static_cast<std::size_t>(extra), b)) return TWalk::BadHeader;
    b.PackedSize = dataSize;
    b.UnknownSize = (fileFlags & kR5UnknownSize) != 0;
    // An entry of unknown size reports 0, so sums over entries stay defined; UnknownSize tells it
    // apart from an empty file.
    b.UnpackedSize = b.UnknownSize ? 0 : unpSize;
    b.Attr = static_cast<std::uint32_t>(attr);
    b.HostOS = hostOs == 1 ? kHostUnix : kHostWin32;
    b.UnpVer = 50;
    // The method is the three bits from bit 7 up: a value of 0x180 gives 3 and so '3', the same
    // digit form that RAR 4 headers store.
    b.Method = static_cast<std::uint8_t>('0' + ((compInfo >> 7) & 7));
    b.Solid = (compInfo & 0x40) != 0;
    b.Directory = (fileFlags & kR5Dir) != 0;
    b.SplitBefore = (hflags & kR5SplitBefore) != 0;
    b.SplitAfter = (hflags & kR5SplitAfter) != 0;
    return TWalk::Ok;
}

bool MarkerAt(const std::uint8_t *p, std::size_t n, std::size_t i) {
    if (i + sizeof kMarker4 > n) return false;
    return std::memcmp(p + i, kMarker4, 6) == 0 && (p[i + 6] == 0 || p[i + 6] == 1);
}

} // namespace

bool FindMarker(const TReadAt &readAt, std::uint64_t size, std::uint64_t from, bool scan,
                std::uint64_t &at) {
    TRarVolume v;
    if (!scan) {
        at = from;
        // A marker alone is not enough: the main header behind it must parse too. Encrypted
        // headers count as found, so the caller can report encryption rather than an unknown
        // format.
        const TWalk r = ReadVolume(readAt, size, from, v);
        return r == TWalk::Ok || r == TWalk::Encrypted;
    }
    std::vector<std::uint8_t> buf;
    for (std::uint64_t pos = from; pos < size; pos += kScanChunk) {
        // Each read reaches 8 bytes into the next chunk, so a marker across the border is seen
        // whole. Start positions stop at kScanChunk, so those extra bytes are not tested twice.
        const std::uint64_t n = std::min<std::uint64_t>(size - pos, kScanChunk + sizeof kMarker5);
        buf.resize(static_cast<std::size_t>(n));
        if (!readAt(pos, buf.data(), static_cast<std::uint32_t>(n))) return false;
        for (std::size_t i = 0; i < buf.size() && i < kScanChunk; ++i) {
            if (buf[i] != 'R' || !MarkerAt(buf.data(), buf.size(), i)) continue;
            const TWalk r = ReadVolume(readAt, size, pos + i, v);
            // A match whose header does not hold together is passed over and the scan goes on,
            // since a self-extractor's own code may contain the marker bytes.
            if (r == TWalk::Ok || r == TWalk::Encrypted) {
                at = pos + i;
                return true;
            }
        }
    }
    return false;
}

TWalk ReadVolume(const TReadAt &readAt, std::uint64_t size, std::uint64_t markerAt, TRarVolume &v) {
    v = TRarVolume{};
    v.MarkerAt = markerAt;
    std::uint8_t mark[8] = {};
    if (!InFile(size, markerAt, 7) || !readAt(markerAt, mark, 7)) return TWalk::End;
    if (InFile(size, markerAt, 8) && std::memcmp(mark, kMarker5, 7) == 0 && readAt(markerAt + 7, mark + 7, 1) &&
        mark[7] == 0) {
        v.Rar5 = true;
        TRarBlock main;
        const TWalk r = ReadBlock5(readAt, size, markerAt + 8, main);
        // Once the marker is there, a main header has to follow. Running out of bytes at this
        // point is therefore a cut archive, not an ordinary end.
        if (r != TWalk::Ok) return r == TWalk::End ? TWalk::Truncated : r;
        if (main.Type != kR5Main) return TWalk::BadHeader;
        // The archive flags are the first field after the block's own.
        std::vector<std::uint8_t> h(static_cast<std::size_t>(main.DataOffset - (markerAt + 8)));
        if (!readAt(markerAt + 8, h.data(), static_cast<std::uint32_t>(h.size()))) return TWalk::Truncated;
        std::size_t pos = 4;
        std::uint64_t skip = 0, hflags = 0, arcFlags = 0;
        // The results go unchecked because ReadBlock5 has just parsed these same fields. They are
        // read again only to bring pos to the archive flags: size, type, flags, then the two
        // optional sizes.
        GetVint(h.data(), h.size(), pos, skip);
        GetVint(h.data(), h.size(), pos, skip);
        GetVint(h.data(), h.size(), pos, hflags);
        if (hflags & kR5HasExtra) GetVint(h.data(), h.size(), pos, skip);
        if (hflags & kR5HasData) GetVint(h.data(), h.size(), pos, skip);
        if (GetVint(h.data(), h.size(), pos, arcFlags)) {
            v.IsVolume = (arcFlags & kR5ArcVolume) != 0;
            v.Solid = (arcFlags & kR5ArcSolid) != 0;
            v.Locked = (arcFlags & kR5ArcLocked) != 0;
        }
        v.FirstBlock = main.Next;
        return TWalk::Ok;
    }
    if (std::memcmp(mark, kMarker4, 7) != 0) return TWalk::End;
    std::uint8_t m[13];
    // The older main header is 13 bytes, 7 of them the common block header. A longer one is
    // accepted, and FirstBlock uses the stored size to step over the rest.
    if (!InFile(size, markerAt + 7, sizeof m) || !readAt(markerAt + 7, m, sizeof m)) return TWalk::Truncated;
    const std::uint16_t flags = Le16(m + 3), headSize = Le16(m + 5);
    if (m[2] != kMainHead || headSize < sizeof m) return TWalk::BadHeader;
    if (!InFile(size, markerAt + 7, headSize)) return TWalk::Truncated;
    v.IsVolume = (flags & kMainVolume) != 0;
    v.Solid = (flags & kMainSolid) != 0;
    v.Locked = (flags & kMainLock) != 0;
    v.FirstBlock = markerAt + 7 + headSize;
    // The flags and FirstBlock are filled before this return, so a caller that gets Encrypted
    // still has the volume's properties.
    if (flags & kMainEncrypted) return TWalk::Encrypted;
    return TWalk::Ok;
}

TWalk ReadBlock(const TReadAt &readAt, std::uint64_t size, const TRarVolume &v, std::uint64_t offset,
                TRarBlock &b) {
    // The record is cleared first, so a caller that reuses one variable does not see fields of the
    // previous entry.
    b = TRarBlock{};
    b.Offset = offset;
    if (offset >= size) return TWalk::End;
    return v.Rar5 ? ReadBlock5(readAt, size, offset, b) : ReadBlock4(readAt, size, offset, b);
}

bool MethodSupported(const TRarBlock &b) {
    if (b.Directory || b.Method == '0') return true;
    return b.UnpVer >= 29;
}

std::string NextVolumeName(const std::string &name) {
    const std::size_t slash = name.find_last_of("\\/");
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = name.rfind('.');
    // A dot that lies in a folder name is no extension: "a.b\c" becomes "a.b\c.r00".
    if (dot == std::string::npos || dot < base) return name + ".r00";
    std::string ext = name.substr(dot + 1);
    std::string lower = ext;
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // "x.partNN.rar": the digits before ".rar" count up, keeping their width.
    if (lower == "rar" || lower == "exe") {
        std::size_t end = dot;
        std::size_t start = end;
        while (start > base && std::isdigit(static_cast<unsigned char>(name[start - 1]))) --start;
        const std::string stem = name.substr(base, start - base);
        std::string stemLower = stem;
        for (char &c : stemLower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (start < end && stemLower.size() >= 5 && stemLower.ends_with(".part")) {
            std::string digits = name.substr(start, end - start);
            int i = static_cast<int>(digits.size()) - 1;
            // The number is counted up as text, from its last digit with a carry, so leading zeros
            // and width survive: "09" becomes "10". When every digit was 9 a leading 1 is added,
            // and "99" becomes "100".
            for (; i >= 0; --i) {
                if (digits[static_cast<std::size_t>(i)] != '9') {
                    ++digits[static_cast<std::size_t>(i)];
                    break;
                }
                digits[static_cast<std::size_t>(i)] = '0';
            }
            if (i < 0) digits.insert(digits.begin(), '1');
            return name.substr(0, start) + digits + name.substr(end);
        }
        if (lower == "exe") return name.substr(0, dot) + ".rar";
        return name.substr(0, dot + 1) + (ext[0] == 'R' ? "R00" : "r00");
    }
    // "x.r00" .. "x.r99", then "x.s00".
    if (ext.size() == 3 && std::isdigit(static_cast<unsigned char>(ext[1])) &&
        std::isdigit(static_cast<unsigned char>(ext[2]))) {
        // The two digits run from 00 to 99 and then carry into the letter, so "r99" gives 100,
        // which resets to "00" and moves the letter to "s".
        int num = (ext[1] - '0') * 10 + (ext[2] - '0') + 1;
        char letter = ext[0];
        if (num > 99) {
            num = 0;
            ++letter;
        }
        std::string next = {letter, static_cast<char>('0' + num / 10), static_cast<char>('0' + num % 10)};
        return name.substr(0, dot + 1) + next;
    }
    return name.substr(0, dot) + ".r00";
}

std::string DecodeUnicodeName(const std::string &oem, const std::string &enc) {
    const auto *e = reinterpret_cast<const std::uint8_t *>(enc.data());
    const std::size_t n = enc.size();
    const std::size_t maxUnits = 1024;
    std::vector<std::uint16_t> out;
    if (n == 0) return {};
    std::size_t pos = 0;
    // The first byte is the high byte shared by many characters of the name. With the bytes 04 50
    // 1F 40, the flag byte 0x50 starts with two pairs of value 1, which give U+041F and U+0440.
    const std::uint16_t high = static_cast<std::uint16_t>(e[pos++] << 8);
    std::uint8_t flags = 0;
    int flagBits = 0;
    while (pos < n && out.size() < maxUnits) {
        // One flag byte serves four steps, two bits each, taken from the top. A new one is fetched
        // only when all four are used up.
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
            const std::uint8_t len = e[pos++];
            std::uint8_t correction = 0;
            if (len & 0x80) {
                if (pos >= n) return {};
                correction = e[pos++];
            }
            // A run copies from the plain name at the same position, two characters at least: a
            // length byte of 0x03 copies five. With the high bit set, a correction is added to
            // each byte and the shared high byte is put on top.
            for (int k = (len & 0x7F) + 2; k > 0; --k) {
                // The run may not read past the plain name. An empty result makes the caller fall
                // back to that name.
                if (out.size() >= oem.size()) return {};
                const auto c = static_cast<std::uint8_t>(oem[out.size()]);
                out.push_back((len & 0x80) ? static_cast<std::uint16_t>(((c + correction) & 0xFF) | high)
                                           : std::uint16_t{c});
            }
            break;
        }
        }
        flags = static_cast<std::uint8_t>(flags << 2);
        flagBits -= 2;
    }
    return Utf16ToUtf8(out);
}

} // namespace rarwalk
