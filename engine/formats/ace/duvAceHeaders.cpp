// The ACE header reader: main header, file blocks and the blocks a reader
// steps over (recovery records, unknown types), each checked whole.
#include "engine/formats/ace/duvAceHeaders.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t kPrefix = 4;           // HEAD_CRC and HEAD_SIZE
constexpr std::uint32_t kMainFixed = 26;       // HEAD_SIZE of a main header at least
constexpr std::uint64_t kSfxSearch = 512u * 1024u;
constexpr char kSignature[] = "**ACE**";

std::uint16_t Le16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t Le64(const std::uint8_t *p) { return Le32(p) | std::uint64_t{Le32(p + 4)} << 32; }

constexpr std::array<std::uint32_t, 256> MakeTable() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeTable();

bool InFile(std::uint64_t at, std::uint64_t n, std::uint64_t size) { return at <= size && n <= size - at; }

// The header bytes after HEAD_SIZE (type, flags, fields), CRC checked.
TAceRead ReadWhole(const TAceReadAt &readAt, std::uint64_t offset, std::uint64_t fileSize,
                   std::vector<std::uint8_t> &h) {
    if (offset >= fileSize) return TAceRead::arEnd;
    std::uint8_t prefix[kPrefix];
    if (!InFile(offset, kPrefix, fileSize) || !readAt(offset, prefix, kPrefix)) return TAceRead::arTruncated;
    const std::uint16_t size = Le16(prefix + 2);
    if (size < 3) return TAceRead::arBadHeader;
    if (!InFile(offset + kPrefix, size, fileSize)) return TAceRead::arTruncated;
    h.resize(size);
    if (!readAt(offset + kPrefix, h.data(), size)) return TAceRead::arTruncated;
    if (static_cast<std::uint16_t>(AceCrc32(h.data(), h.size())) != Le16(prefix)) return TAceRead::arBadHeader;
    return TAceRead::arOk;
}

// A field cursor that never leaves the header.
struct TCursor {
    const std::vector<std::uint8_t> &h;
    std::size_t at;
    bool ok = true;
    bool Has(std::size_t n) const { return ok && at <= h.size() && n <= h.size() - at; }
    std::string Bytes(std::size_t n) {
        if (!Has(n)) {
            ok = false;
            return {};
        }
        std::string s(reinterpret_cast<const char *>(h.data() + at), n);
        at += n;
        return s;
    }
    std::uint16_t U16() {
        if (!Has(2)) return ok = false, 0;
        at += 2;
        return Le16(h.data() + at - 2);
    }
    std::uint8_t U8() {
        if (!Has(1)) return ok = false, 0;
        return h[at++];
    }
    // A 16-bit size and that many bytes.
    std::string Sized() { return Bytes(U16()); }
};

} // namespace

std::uint32_t AceCrc32(const void *data, std::size_t n, std::uint32_t reg) {
    const auto *p = static_cast<const std::uint8_t *>(data);
    for (std::size_t i = 0; i < n; ++i) reg = kCrcTable[(reg ^ p[i]) & 0xFF] ^ (reg >> 8);
    return reg;
}

TAceRead ReadAceMainHeader(const TAceReadAt &readAt, std::uint64_t offset, std::uint64_t fileSize,
                           TAceMainInfo &main) {
    main = TAceMainInfo{};
    std::vector<std::uint8_t> h;
    const TAceRead r = ReadWhole(readAt, offset, fileSize, h);
    if (r != TAceRead::arOk) return r == TAceRead::arEnd ? TAceRead::arTruncated : r;
    // h[0] is HEAD_TYPE: offsets below are the format's minus 4.
    if (h.size() < kMainFixed || h[0] != 0 || std::memcmp(h.data() + 3, kSignature, 7) != 0)
        return TAceRead::arBadHeader;
    main.Offset = offset;
    main.Flags = Le16(h.data() + 1);
    if (main.Flags & ACE_HF_ADDSIZE) return TAceRead::arBadHeader;
    main.VerExtract = h[10];
    main.VerCreated = h[11];
    main.HostOs = h[12];
    main.VolumeNum = h[13];
    main.Time = Le32(h.data() + 14);
    TCursor c{h, kMainFixed};
    if (main.Flags & ACE_MF_AV) main.Av = c.Bytes(c.U8());
    if (main.Flags & ACE_HF_COMMENT) main.Comment = c.Sized();
    if (!c.ok) return TAceRead::arBadHeader;
    main.Next = offset + kPrefix + h.size();
    return TAceRead::arOk;
}

bool FindAceMainHeader(const TAceReadAt &readAt, std::uint64_t fileSize, TAceMainInfo &main) {
    if (ReadAceMainHeader(readAt, 0, fileSize, main) == TAceRead::arOk) return true;
    const std::uint64_t span = std::min(fileSize, kSfxSearch + 7);
    std::vector<std::uint8_t> b(static_cast<std::size_t>(span));
    if (b.empty() || !readAt(0, b.data(), static_cast<std::uint32_t>(b.size()))) return false;
    for (std::size_t s = 8; s + 7 <= b.size(); ++s) {
        if (b[s] != '*' || std::memcmp(b.data() + s, kSignature, 7) != 0) continue;
        if (ReadAceMainHeader(readAt, s - 7, fileSize, main) == TAceRead::arOk) return true;
    }
    return false;
}

TAceRead ReadAceBlock(const TAceReadAt &readAt, std::uint64_t offset, std::uint64_t fileSize,
                      TAceBlockInfo &block) {
    block = TAceBlockInfo{};
    block.Offset = offset;
    std::vector<std::uint8_t> h;
    const TAceRead r = ReadWhole(readAt, offset, fileSize, h);
    if (r != TAceRead::arOk) return r;
    block.Type = h[0];
    block.Flags = Le16(h.data() + 1);
    const bool wide = (block.Flags & ACE_HF_64BIT) != 0;
    if (block.Type == 0) return TAceRead::arBadHeader;   // a second main header
    const bool file = block.Type == 1 || block.Type == 3;
    const bool known = file || block.Type == 2 || block.Type == 4 || block.Type == 5;
    if (known && (wide != (block.Type >= 3) || !(block.Flags & ACE_HF_ADDSIZE))) return TAceRead::arBadHeader;
    std::size_t at = 3;
    if (block.Flags & ACE_HF_ADDSIZE) {
        if (h.size() < at + (wide ? 8u : 4u)) return TAceRead::arBadHeader;
        block.DataSize = wide ? Le64(h.data() + at) : Le32(h.data() + at);
        at += wide ? 8 : 4;
    }
    if (file) {
        block.IsFile = true;
        // ORIG_SIZE, then 20 fixed bytes up to and including FNAME_SIZE.
        if (h.size() < at + (wide ? 8u : 4u) + 20u) return TAceRead::arBadHeader;
        block.OrigSize = wide ? Le64(h.data() + at) : Le32(h.data() + at);
        at += wide ? 8 : 4;
        block.FileTime = Le32(h.data() + at);
        block.Attr = Le32(h.data() + at + 4);
        block.Crc32 = Le32(h.data() + at + 8);
        block.CompType = h[at + 12];
        block.CompQual = h[at + 13];
        block.Params = Le16(h.data() + at + 14);
        TCursor c{h, at + 18};
        block.Name = c.Sized();
        if (block.Flags & ACE_HF_COMMENT) block.Comment = c.Sized();
        if (block.Flags & ACE_HF_NTSEC) c.Sized();
        if (!c.ok) return TAceRead::arBadHeader;
        if (const std::size_t nul = block.Name.find('\0'); nul != std::string::npos) block.Name.resize(nul);
    }
    block.DataOffset = offset + kPrefix + h.size();
    if (!InFile(block.DataOffset, block.DataSize, fileSize)) return TAceRead::arTruncated;
    block.Next = block.DataOffset + block.DataSize;
    return TAceRead::arOk;
}

std::string AceNextVolumeName(const std::string &name) {
    const std::size_t dot = name.find_last_of('.');
    const std::size_t sep = name.find_last_of("\\/");
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return name + ".c00";
    const std::string ext = name.substr(dot + 1);
    const bool upper = !ext.empty() && std::isupper(static_cast<unsigned char>(ext[0]));
    int number = -1;
    if (ext.size() >= 3 && (ext[0] == 'c' || ext[0] == 'C')) {
        number = 0;
        for (std::size_t i = 1; i < ext.size() && number >= 0; ++i)
            number = std::isdigit(static_cast<unsigned char>(ext[i])) && number < 100000
                         ? number * 10 + (ext[i] - '0')
                         : -1;
    }
    char digits[16];
    std::snprintf(digits, sizeof digits, "%c%02d", upper ? 'C' : 'c', number + 1);
    return name.substr(0, dot + 1) + digits;
}
