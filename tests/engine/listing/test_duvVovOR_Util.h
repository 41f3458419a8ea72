// Test helpers of the listing component: a tiny ZIP writer for fixtures that
// real tools would not make (odd flags, hostile lengths), and a recorder that
// logs every event of a TVovOR in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Err_msgs.h"
#include "engine/listing/duvVovOR.h"

namespace listingtest {

struct ZipEntry {
    ZipEntry(std::string n, std::string d = "") : name(std::move(n)), data(std::move(d)) {}
    ZipEntry &Attr(std::uint32_t a) { externalAttr = a; return *this; }
    ZipEntry &Flags(std::uint16_t f) { flags = f; return *this; }
    ZipEntry &Method(std::uint16_t m) { method = m; return *this; }
    ZipEntry &Unpacked(std::uint32_t u) { unpackedSize = u; return *this; }
    ZipEntry &Extra(std::string x) { extra = std::move(x); return *this; }
    ZipEntry &Comment(std::string c) { comment = std::move(c); return *this; }
    ZipEntry &Disk(std::uint16_t d) { diskStart = d; return *this; }

    std::string name;                 // stored bytes
    std::string data;                 // stored (method 0) unless method is set
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t externalAttr = 0x20;
    std::string extra;                // in the local header and the central record
    std::string comment;
    std::uint32_t dosDate = 0x5A8E6000;   // 2025-04-14 12:00:00
    std::uint16_t versionMadeBy = 20;
    std::uint16_t diskStart = 0;
    std::uint32_t unpackedSize = 0xFFFFFFFF;   // default: data.size()
};

// Where the pieces of a built archive are, for tests that damage them.
struct ZipLayout {
    std::vector<std::size_t> local;    // offset of each local header
    std::vector<std::size_t> central;  // offset of each central record
    std::size_t end = 0;               // offset of the end record
};

std::uint32_t Crc32(const std::string &s);
std::vector<std::uint8_t> BuildZip(const std::vector<ZipEntry> &entries,
                                   const std::string &archiveComment = "",
                                   ZipLayout *layout = nullptr);
void Put16(std::vector<std::uint8_t> &b, std::size_t at, std::uint16_t v);
void Put32(std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t v);
// An Info-ZIP Unicode Path extra field for storedName holding utf8Name.
std::string UnicodePathField(const std::string &storedName, const std::string &utf8Name,
                             bool rightCrc = true);

// A TVovOR whose events all land in Log, in order.
struct Recorder {
    explicit Recorder(TVovOR &c);
    TVovOR &comp;
    std::vector<std::string> log;
    std::vector<std::string> names;   // FileName of every OnRead
    std::vector<int> errors;
    std::int32_t totalFiles = -1, totalUnpacked = -1, totalPacked = -1, totalRatio = -1;
};

} // namespace listingtest
