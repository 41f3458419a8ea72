// ARJ headers: see duvArjHeader.h.
#include "engine/formats/arj/duvArjHeader.h"

#include <cstring>
#include <vector>

#include "engine/core/duvGbls.h"

namespace {

// Decodes one ARJ header per call from bytes fetched through the caller's callback, and keeps no
// state between calls. A header passes through ID, size, CRC-32, fixed fields, name and comment,
// then the chain of extended headers, whose end gives the data offset. Each stage relies on the
// bounds proved by the one before it, so their order matters. A caller walks an archive by passing
// each entry's Next back in as the offset.
constexpr std::uint16_t kArjId = 0xEA60;
// The fields read end with the file access mode (basic header offset 28).
constexpr std::uint8_t kMinFirstHdr = 28;
// More extended headers than any archive has: a longer chain is damage.
constexpr int kMaxExtended = 1024;
constexpr std::uint8_t kHostUnix = 2, kHostNext = 8;

std::uint16_t Le16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

} // namespace

bool ArjHostIsUnix(std::uint8_t hostOS) { return hostOS == kHostUnix || hostOS == kHostNext; }

TArjReadResult ReadArjHeader(const TArjReadAt &readAt, std::uint64_t offset, std::uint64_t fileSize,
                             bool mainHeader, TArjEntry &e) {
    e = TArjEntry{};
    e.Offset = offset;
    // Comparing n with what is left, instead of adding at and n, cannot wrap around. With fileSize
    // 100, at 98 and n 4, the 4 exceeds the 2 bytes left and the test fails.
    const auto inFile = [&](std::uint64_t at, std::uint64_t n) { return at <= fileSize && n <= fileSize - at; };
    std::uint8_t head[4];
    if (!inFile(offset, 4) || !readAt(offset, head, 4)) return TArjReadResult::arTruncated;
    if (Le16(head) != kArjId) return TArjReadResult::arBadHeader;
    const std::uint16_t size = Le16(head + 2);
    // The end marker makes sense only behind a main header, so a size of 0 in the main header
    // itself counts as damage.
    if (size == 0) return mainHeader ? TArjReadResult::arBadHeader : TArjReadResult::arEnd;
    if (size > kArjMaxBasicHeader) return TArjReadResult::arBadHeader;
    if (!inFile(offset + 4, std::uint64_t{size} + 4)) return TArjReadResult::arTruncated;
    std::vector<std::uint8_t> b(size + 4u);
    if (!readAt(offset + 4, b.data(), size + 4u)) return TArjReadResult::arTruncated;
    std::uint32_t crc = CRC_MASK;
    Crc32_buf(b.data(), size, crc);
    if ((crc ^ CRC_MASK) != Le32(b.data() + size)) return TArjReadResult::arBadHeader;

    const std::uint8_t first = b[0];
    // The lower bound keeps the fixed reads below, up to byte 27, inside the header; the upper one
    // keeps size - first from wrapping. When first equals size there is no room left and the name
    // is empty.
    if (first < kMinFirstHdr || first > size) return TArjReadResult::arBadHeader;
    e.BasicSize = size;
    e.FirstHdrSize = first;
    e.ArjVersion = b[1];
    e.MinVersion = b[2];
    e.HostOS = b[3];
    e.Flags = b[4];
    e.Method = b[5];
    e.FileType = b[6];
    e.PasswordModifier = b[7];
    e.Stamp = Le32(b.data() + 8);
    e.PackedSize = Le32(b.data() + 12);
    e.UnpackedSize = Le32(b.data() + 16);
    e.Crc32 = Le32(b.data() + 20);
    e.FileMode = Le16(b.data() + 26);
    if (mainHeader && first > 28) e.EncryptionVersion = b[28];
    // The name runs to its NUL, or to the end of the basic header.
    const char *text = reinterpret_cast<const char *>(b.data() + first);
    const std::size_t room = size - first;
    const void *nul = std::memchr(text, 0, room);
    const std::size_t nameLen = nul ? static_cast<std::size_t>(static_cast<const char *>(nul) - text) : room;
    e.RawName.assign(text, nameLen);
    if (nameLen + 1 < room) {
        const char *c = text + nameLen + 1;
        const void *cnul = std::memchr(c, 0, room - nameLen - 1);
        e.Comment.assign(c, cnul ? static_cast<const char *>(cnul) : text + room);
    }
    e.DosDate = ArjHostIsUnix(e.HostOS) ? DateTimeToDosDateTime(UnixDateToDos(e.Stamp)) : e.Stamp;

    // The extended headers, skipped by their sizes.
    std::uint64_t at = offset + 4 + size + 4;
    for (int n = 0;; ++n) {
        std::uint8_t ext[2];
        if (n > kMaxExtended) return TArjReadResult::arBadHeader;
        if (!inFile(at, 2) || !readAt(at, ext, 2)) return TArjReadResult::arTruncated;
        at += 2;
        const std::uint16_t extSize = Le16(ext);
        if (extSize == 0) break;
        if (!inFile(at, std::uint64_t{extSize} + 4)) return TArjReadResult::arTruncated;
        // The 4 bytes of CRC are stepped over with the data: an extended header of 10 bytes moves
        // at by 2 + 10 + 4 = 16 in all.
        at += std::uint64_t{extSize} + 4;
    }
    e.DataOffset = at;
    if (mainHeader) {
        e.Next = at;
        return TArjReadResult::arOk;
    }
    if (!inFile(at, e.PackedSize)) return TArjReadResult::arTruncated;
    e.Next = at + e.PackedSize;
    return TArjReadResult::arOk;
}
