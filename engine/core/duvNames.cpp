/*
 * Picks the text of an entry name from its stored bytes: DecodeZipEntryName weighs the flag and
 * the extra field first, and what they leave undecided falls to DecodeArchiveName.
 */
#include "engine/core/duvNames.h"

#include <cstdint>

#include "engine/core/duvGbls.h"
#include "engine/core/duvTypes.h"
#include "platform/win32/Win32CodePage.h"

std::string DecodeArchiveName(const std::string &raw, bool translateOem, bool flaggedUtf8) {
    if (flaggedUtf8 || win32::IsValidUtf8(raw)) return raw;
    return translateOem ? win32::OemToAnsi(raw) : raw;
}

std::string ZipUnicodePathName(const std::string &extra, const std::string &storedName) {
    std::size_t pos = 0;
    auto u16 = [&](std::size_t at) {
        return static_cast<std::uint16_t>(static_cast<std::uint8_t>(extra[at]) |
                                          static_cast<std::uint8_t>(extra[at + 1]) << 8);
    };
    while (pos + 4 <= extra.size()) {
        std::uint16_t id = u16(pos);
        std::uint16_t len = u16(pos + 2);
        // A record claiming more data than remains ends the walk, which keeps the reads below
        // inside extra.
        if (pos + 4 + len > extra.size()) break;
        // version (1), CRC-32 of the stored name (4), then the UTF-8 name
        if (id == 0x7075 && len >= 5 && static_cast<std::uint8_t>(extra[pos + 4]) == 1) {
            std::uint32_t stored = 0;
            // The CRC is little-endian, so bytes 78 56 34 12 are taken last to first and give
            // 0x12345678.
            for (int i = 3; i >= 0; --i)
                stored = stored << 8 | static_cast<std::uint8_t>(extra[pos + 5 + i]);
            std::uint32_t crc = CRC_MASK;
            Crc32_buf(storedName.data(), storedName.size(), crc);
            std::string name = extra.substr(pos + 9, len - 5);
            if ((crc ^ CRC_MASK) == stored && win32::IsValidUtf8(name)) return name;
            // A mismatch means the field belongs to another stored name; no later record is tried.
            return {};
        }
        pos += 4 + len;
    }
    return {};
}

std::string DecodeZipEntryName(const std::string &raw, const std::string &extraField,
                               std::uint16_t flags, bool translateOem) {
    // A flagged name that is not valid UTF-8 skips the extra field and may still be converted from
    // OEM below.
    if ((flags & ZIP_FLAG_UTF8) && win32::IsValidUtf8(raw)) return raw;
    if (!(flags & ZIP_FLAG_UTF8)) {
        std::string unicode = ZipUnicodePathName(extraField, raw);
        if (!unicode.empty()) return unicode;
    }
    return DecodeArchiveName(raw, translateOem);
}
