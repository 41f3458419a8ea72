// The one reader of ARC and PAK entry headers, shared by the listing
// (duvVovOR_Arc.cpp) and the extractor (TUnArc).
//
// A header is the marker 1A hex, the method, a 13-byte NUL-ended name, the
// packed size, the DOS date and time, the CRC-16 and (from method 2 on) the
// plain size: 29 bytes; method 1 (the first ARC's stored entries) has no
// plain size and 25 bytes. The packed data follow. Method 0 ends the
// archive; method 30 is a folder whose packed data are the entries inside
// it, closed by a two-byte header of method 31, after which the walk goes on
// in the parent folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct TArcEntry {
    std::uint64_t Offset = 0;        // the marker
    std::uint8_t Method = 0;
    std::string RawName;             // the stored bytes up to the NUL
    std::uint32_t PackedSize = 0;
    std::uint32_t UnpackedSize = 0;
    std::uint32_t DosDate = 0;       // DOS date-time (date in the low word swapped up)
    std::uint16_t Crc16 = 0;
    std::uint32_t HeaderSize = 0;    // 29, 25 for method 1, 2 for a folder's end
    std::uint64_t DataOffset = 0;
    std::uint64_t Next = 0;          // the next header (a folder: its first entry)
};

enum class TArcReadResult : std::uint8_t {
    acOk,
    acEnd,         // method 0, or a method above 31: no more entries
    acFolderEnd,   // method 31: back to the parent folder (Next after its two bytes)
    acBadHeader,   // no marker where a header must be
    acTruncated,   // the header or its data run past the end of the file
};

inline constexpr std::uint8_t kArcMethodFolder = 30;
inline constexpr std::uint8_t kArcMethodFolderEnd = 31;

using TArcReadAt = std::function<bool(std::uint64_t offset, void *buf, std::uint32_t n)>;

TArcReadResult ReadArcHeader(const TArcReadAt &readAt, std::uint64_t offset, std::uint64_t fileSize,
                             TArcEntry &e);

// The folder prefixes of a walk: a folder entry opens one, its end closes
// it. The full stored name of an entry ('\' between folders) is its
// prefix + its name.
class TArcFolders {
public:
    // After a folder header; false when folders nest deeper than any
    // archive does (the walk should end).
    bool Enter(const std::string &name);
    // At a folder's end; false when no folder is open (the archive ends).
    bool Leave();
    const std::string &Prefix() const { return prefix_; }
    int Depth() const { return depth_; }

private:
    std::string prefix_;
    int depth_ = 0;
};
