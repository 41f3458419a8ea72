// A minimal writer of stored ZIP archives for fixtures and benchmarks: many
// entries are made in a moment, with no outside tool.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Builds the whole archive in memory and writes it to disk once at the end. Each entry adds its
// local header, name and data to one string and a matching directory record to a second, which is
// appended only after the last entry. The checksum is worked out first, because both records carry
// it and the local one stands ahead of the data. Sizes and offsets are held in 32 bits, so the
// output has to stay below 4 GiB.
inline std::uint32_t Crc32(const std::string &data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        // The mask is all ones when the low bit is set and zero otherwise, so the reflected
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Entries are (name with '/', content); a name ending in '/' is a folder.
inline void WriteStoredZip(const std::string &path,
                           const std::vector<std::pair<std::string, std::string>> &entries) {
    std::string out, central;
    auto u16 = [](std::string &s, std::uint32_t v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>((v >> 8) & 0xFF);
    };
    auto u32 = [&](std::string &s, std::uint32_t v) {
        u16(s, v & 0xFFFF);
        u16(s, v >> 16);
    };
    const std::uint32_t dosTime = (12u << 11) | (34u << 5);                 // 12:34:00
    const std::uint32_t dosDate = ((2024u - 1980u) << 9) | (5u << 5) | 17u;  // 2024-05-17
    for (const auto &[name, data] : entries) {
        // Taken before the local header is appended, so the directory record points at the header
        // and not at the data.
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t crc = Crc32(data);
        const auto size = static_cast<std::uint32_t>(data.size());
        const bool dir = !name.empty() && name.back() == '/';
        u32(out, 0x04034B50); u16(out, 10); u16(out, 0); u16(out, 0);
        u16(out, dosTime); u16(out, dosDate); u32(out, crc); u32(out, size); u32(out, size);
        u16(out, static_cast<std::uint32_t>(name.size())); u16(out, 0);
        out += name;
        out += data;
        u32(central, 0x02014B50); u16(central, 20); u16(central, 10); u16(central, 0);
        u16(central, 0); u16(central, dosTime); u16(central, dosDate); u32(central, crc);
        u32(central, size); u32(central, size); u16(central, static_cast<std::uint32_t>(name.size()));
        u16(central, 0); u16(central, 0); u16(central, 0); u16(central, 0);
        u32(central, dir ? 0x10 : 0x20); u32(central, offset);
        central += name;
    }
    const auto cdOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    // The field has 16 bits: 70000 entries would wrap to 4464, so the count stops at 65535 while
    // every directory record is still written.
    const auto count = static_cast<std::uint32_t>(entries.size() > 0xFFFF ? 0xFFFF : entries.size());
    u32(out, 0x06054B50); u16(out, 0); u16(out, 0); u16(out, count); u16(out, count);
    u32(out, static_cast<std::uint32_t>(central.size())); u32(out, cdOffset); u16(out, 0);
    std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

} // namespace testsupport
