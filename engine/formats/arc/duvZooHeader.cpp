// ZOO headers: see duvZooHeader.h.
#include "engine/formats/arc/duvZooHeader.h"

#include <cstring>

namespace {

// Reads the ZOO archive header and the directory entries, which form a chain by file offsets. A
// walk calls ReadZooArchiveHeader once for the first offset, then ReadZooEntry and ZooFollows in
// turn, and moves to Next only while ZooFollows returns 1. Nothing is kept between calls, so the
// caller carries the offset.
constexpr std::uint32_t kTag = 0xFDC4A7DC;
constexpr std::uint32_t kFixed = 58;
constexpr std::uint32_t kNextEnd = 10;   // tag, type, method, next offset

std::uint16_t Le16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// The top byte is made unsigned before the shift, since 0x80 or more moved up by 24 would reach
// the sign bit of an int.
std::uint32_t Le32(const std::uint8_t *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
// Without a NUL the whole field is taken, and a length of 0 gives an empty string.
std::string UpToNul(const char *p, std::size_t n) {
    const void *nul = std::memchr(p, 0, n);
    return std::string(p, nul ? static_cast<const char *>(nul) : p + n);
}

} // namespace

// Prefers the long name and adds a separator only where it is needed: "a/b" and "a/b/" with
// "c.txt" both give "a/b/c.txt".
std::string TZooEntry::RawName() const {
    const std::string &name = LongName.empty() ? ShortName : LongName;
    if (Dir.empty()) return name;
    return Dir.back() == '/' ? Dir + name : Dir + "/" + name;
}

bool ReadZooArchiveHeader(const TZooReadAt &readAt, std::uint64_t fileSize, std::uint64_t &first) {
    std::uint8_t b[32];
    if (fileSize < 34 || !readAt(0, b, 32)) return false;
    const auto start = static_cast<std::int32_t>(Le32(b + 24));
    const auto minus = static_cast<std::int32_t>(Le32(b + 28));
    // The header holds the first offset and its negative, which must cancel out, as 42 and -42 do.
    // The sum is taken in 64 bits so that extreme values cannot overflow.
    if (static_cast<std::int64_t>(start) + minus != 0 || start <= 0) return false;
    first = static_cast<std::uint32_t>(start);
    return true;
}

TZooReadResult ReadZooEntry(const TZooReadAt &readAt, std::uint64_t offset, std::uint64_t fileSize,
                            TZooEntry &e) {
    e = TZooEntry{};
    e.Offset = offset;
    const auto inFile = [&](std::uint64_t at, std::uint64_t n) { return at <= fileSize && n <= fileSize - at; };
    std::uint8_t b[kFixed] = {};
    // The entry that closes the chain may be cut short (zoo writes it so at
    // the end of some archives): its tag and next offset are all it needs.
    if (!inFile(offset, kNextEnd) || !readAt(offset, b, kNextEnd)) return TZooReadResult::zrTruncated;
    if (Le32(b) != kTag) return TZooReadResult::zrBadHeader;
    e.Type = b[4];
    e.Method = b[5];
    // Read as signed, so a value with the top bit set becomes negative, which ZooFollows takes as
    // a quiet end.
    e.Next = static_cast<std::int32_t>(Le32(b + 6));
    if (e.Next == 0) return TZooReadResult::zrEnd;
    if (!inFile(offset, kFixed) || !readAt(offset, b, kFixed)) return TZooReadResult::zrTruncated;
    e.DataOffset = Le32(b + 10);
    e.DosDate = static_cast<std::uint32_t>(Le16(b + 14)) << 16 | Le16(b + 16);
    e.Crc16 = Le16(b + 18);
    e.UnpackedSize = Le32(b + 20);
    e.PackedSize = Le32(b + 24);
    e.MajorVer = b[28];
    e.MinorVer = b[29];
    e.Deleted = b[30] != 0;
    e.CommentPos = Le32(b + 32);
    e.CommentLen = Le16(b + 36);
    e.ShortName = UpToNul(reinterpret_cast<const char *>(b + 38), 13);
    // The offset is treated as signed too: one with the top bit set is refused even if the file is
    // that large.
    if (static_cast<std::int32_t>(e.DataOffset) < 0 || !inFile(e.DataOffset, e.PackedSize))
        return TZooReadResult::zrBadHeader;
    if (e.CommentLen != 0 && !inFile(e.CommentPos, e.CommentLen)) return TZooReadResult::zrBadHeader;
    if (e.Type == 2) {
        const std::uint8_t longLen = b[56], dirLen = b[57];
        // Each length is one byte, so var is at most 510. The two strings lie back to back: with
        // lengths 12 and 4, the long name takes bytes 0 to 11 and the folder 12 to 15.
        const std::uint32_t var = std::uint32_t{longLen} + dirLen;
        if (!inFile(offset + kFixed, var)) return TZooReadResult::zrBadHeader;
        std::string bytes(var, '\0');
        if (var != 0 && !readAt(offset + kFixed, bytes.data(), var)) return TZooReadResult::zrBadHeader;
        e.LongName = UpToNul(bytes.data(), longLen);
        e.Dir = UpToNul(bytes.data() + longLen, dirLen);
    }
    return TZooReadResult::zrOk;
}

// For an entry at 200 in a 1000-byte file, a Next of 300 gives 1, while 150, 200 or 1000 gives -1.
// Refusing an equal or smaller offset is what keeps a chain from looping.
int ZooFollows(const TZooEntry &e, std::uint64_t fileSize) {
    if (e.Next < 0) return 0;
    const auto next = static_cast<std::uint64_t>(e.Next);
    if (next <= e.Offset || next >= fileSize) return -1;
    return 1;
}
