// ARC and PAK headers: see duvArcHeader.h.
#include "engine/formats/arc/duvArcHeader.h"

#include <cstring>

namespace {

// Parses the entry header at a given offset and keeps the folder prefix of a walk. ReadArcHeader
// checks each range against the file size before reading it and leaves in Next where the walk goes
// on. It keeps nothing between calls, so the caller carries the offset and pairs a folder header
// with Enter and acFolderEnd with Leave.
constexpr std::uint8_t kMarker = 0x1A;
constexpr std::uint32_t kHeader = 29, kOldHeader = 25;
constexpr int kMaxDepth = 256;

std::uint16_t Le16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

} // namespace

TArcReadResult ReadArcHeader(const TArcReadAt &readAt, std::uint64_t offset, std::uint64_t fileSize,
                             TArcEntry &e) {
    e = TArcEntry{};
    e.Offset = offset;
    // Compares by subtraction so that a huge offset or size cannot wrap: in a 100-byte file, at 90
    // with n 20 asks 20 <= 10 and fails.
    const auto inFile = [&](std::uint64_t at, std::uint64_t n) { return at <= fileSize && n <= fileSize - at; };
    std::uint8_t b[kHeader] = {};
    if (offset >= fileSize) return TArcReadResult::acEnd;   // no end marker: the file ends here
    // Two bytes come first because a closing header may be the last thing in the file, where a
    // full read would fail.
    if (!inFile(offset, 2) || !readAt(offset, b, 2)) return TArcReadResult::acTruncated;
    if (b[0] != kMarker) return TArcReadResult::acBadHeader;
    e.Method = b[1];
    if (e.Method == 0 || e.Method > kArcMethodFolderEnd) return TArcReadResult::acEnd;
    if (e.Method == kArcMethodFolderEnd) {
        e.HeaderSize = 2;
        e.DataOffset = e.Next = offset + 2;
        return TArcReadResult::acFolderEnd;
    }
    e.HeaderSize = e.Method == 1 ? kOldHeader : kHeader;
    if (!inFile(offset, e.HeaderSize) || !readAt(offset, b, e.HeaderSize)) return TArcReadResult::acTruncated;
    const char *name = reinterpret_cast<const char *>(b + 2);
    const void *nul = std::memchr(name, 0, 13);
    e.RawName.assign(name, nul ? static_cast<const char *>(nul) : name + 13);
    e.PackedSize = Le32(b + 15);
    const std::uint16_t date = Le16(b + 19), time = Le16(b + 21);
    e.DosDate = static_cast<std::uint32_t>(date) << 16 | time;
    e.Crc16 = Le16(b + 23);
    e.UnpackedSize = e.Method == 1 ? e.PackedSize : Le32(b + 25);
    e.DataOffset = offset + e.HeaderSize;
    if (!inFile(e.DataOffset, e.PackedSize)) return TArcReadResult::acTruncated;
    // At offset 100 with 500 packed bytes, a folder gives 129, its first inner header, and a file
    // gives 629.
    e.Next = e.Method == kArcMethodFolder ? e.DataOffset : e.DataOffset + e.PackedSize;
    return TArcReadResult::acOk;
}

bool TArcFolders::Enter(const std::string &name) {
    if (depth_ >= kMaxDepth) return false;
    prefix_ += name + "\\";
    ++depth_;
    return true;
}

bool TArcFolders::Leave() {
    if (depth_ == 0) return false;
    --depth_;
    prefix_.pop_back();
    const std::size_t cut = prefix_.rfind('\\');
    prefix_ = cut == std::string::npos ? std::string() : prefix_.substr(0, cut + 1);
    return true;
}
