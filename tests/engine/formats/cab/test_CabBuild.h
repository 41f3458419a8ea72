// Small stored cabinets built byte by byte, for the cases no tool makes:
// sets that name themselves again, hostile names, names that are paths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cabtest {

struct StoredFile {
    std::string name;
    std::string data;
};

inline void Le16(std::vector<std::uint8_t> &b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Le32(std::vector<std::uint8_t> &b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One cabinet, one stored folder of one data block (files under 32 KB in
// all), optionally naming a next cabinet.
inline std::vector<std::uint8_t> StoredCab(const std::vector<StoredFile> &files, const std::string &next = "") {
    std::string all;
    for (const StoredFile &f : files) all += f.data;
    std::vector<std::uint8_t> names;
    if (!next.empty()) {
        names.insert(names.end(), next.begin(), next.end());
        names.push_back(0);
        names.push_back(0);   // disk name
    }
    std::vector<std::uint8_t> entries;
    std::uint32_t offset = 0;
    for (const StoredFile &f : files) {
        Le32(entries, static_cast<std::uint32_t>(f.data.size()));
        Le32(entries, offset);
        Le16(entries, 0);
        Le16(entries, 0x2A43);   // 2001-02-03
        Le16(entries, 0x20A3);   // 04:05:06
        Le16(entries, 0x20);
        entries.insert(entries.end(), f.name.begin(), f.name.end());
        entries.push_back(0);
        offset += static_cast<std::uint32_t>(f.data.size());
    }
    const std::uint32_t folderAt = 36 + static_cast<std::uint32_t>(names.size());
    const std::uint32_t filesAt = folderAt + 8;
    const std::uint32_t dataAt = filesAt + static_cast<std::uint32_t>(entries.size());
    const std::uint32_t total = dataAt + 8 + static_cast<std::uint32_t>(all.size());
    std::vector<std::uint8_t> b;
    Le32(b, 0x4643534D);
    Le32(b, 0);
    Le32(b, total);
    Le32(b, 0);
    Le32(b, filesAt);
    Le32(b, 0);
    b.push_back(3);
    b.push_back(1);
    Le16(b, 1);
    Le16(b, static_cast<std::uint16_t>(files.size()));
    Le16(b, next.empty() ? 0 : 0x0002);
    Le16(b, 0x4242);
    Le16(b, 0);
    b.insert(b.end(), names.begin(), names.end());
    Le32(b, dataAt);
    Le16(b, 1);
    Le16(b, 0);   // stored
    b.insert(b.end(), entries.begin(), entries.end());
    Le32(b, 0);   // no checksum
    Le16(b, static_cast<std::uint16_t>(all.size()));
    Le16(b, static_cast<std::uint16_t>(all.size()));
    b.insert(b.end(), all.begin(), all.end());
    return b;
}

} // namespace cabtest
