// The one reader of ARJ headers, shared by the listing (duvVovOR_Arj.cpp)
// and the extractor (TUnArj): what the listing shows is what extraction
// writes.
//
// A header is the ID EA60, the basic header size (0: the end of the archive),
// the basic header (its fixed part of FirstHdrSize bytes, the NUL-ended name
// and comment), the CRC-32 of the basic header and a chain of extended
// headers (each: a 16-bit size, data and a CRC-32; size 0 ends the chain);
// the packed data follow. Everything is checked before it is believed: the
// basic header's size (at most 2600) and CRC, a fixed part that holds the
// fields read, a name that lies inside the basic header, every extended
// header inside the file, and the packed data inside the file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct TArjEntry {
    std::uint64_t Offset = 0;        // the header's ID
    std::uint16_t BasicSize = 0;
    std::uint8_t FirstHdrSize = 0;
    std::uint8_t ArjVersion = 0;
    std::uint8_t MinVersion = 0;
    std::uint8_t HostOS = 0;
    std::uint8_t Flags = 0;          // ARJ_FLAG_*
    std::uint8_t Method = 0;         // 0 stored, 1-3 Huffman, 4 fastest
    std::uint8_t FileType = 0;       // 0 binary, 1 text, 2 main header, 3 directory, 4 label
    std::uint8_t PasswordModifier = 0;
    std::uint32_t Stamp = 0;         // as stored (Unix seconds for Unix hosts)
    std::uint32_t DosDate = 0;       // DOS date-time, local
    std::uint32_t PackedSize = 0;
    std::uint32_t UnpackedSize = 0;
    std::uint32_t Crc32 = 0;
    std::uint16_t FileMode = 0;
    std::uint8_t EncryptionVersion = 0;   // main header: 0/1 old garble, 2 new, 4 GOST40
    std::string RawName;             // stored bytes up to the NUL (or the end of the basic header)
    std::string Comment;
    std::uint64_t DataOffset = 0;    // after the extended headers
    std::uint64_t Next = 0;          // the next header (main header: DataOffset)
};

enum class TArjReadResult : std::uint8_t {
    arOk,
    arEnd,          // the end marker (basic header size 0)
    arBadHeader,    // no ARJ ID, a size or CRC that does not hold, a name outside the header
    arTruncated,    // the header or its data run past the end of the file
};

// Reads exactly n bytes at an absolute offset.
using TArjReadAt = std::function<bool(std::uint64_t offset, void *buf, std::uint32_t n)>;

inline constexpr std::uint16_t kArjMaxBasicHeader = 2600;
inline constexpr std::uint8_t kArjFileTypeBinary = 0, kArjFileTypeText = 1, kArjFileTypeMain = 2,
                              kArjFileTypeDir = 3, kArjFileTypeLabel = 4;

// The header at offset. mainHeader: the archive's first header, which has no
// data (its size fields hold dates).
TArjReadResult ReadArjHeader(const TArjReadAt &readAt, std::uint64_t offset, std::uint64_t fileSize,
                             bool mainHeader, TArjEntry &e);
// Whether a host stores Unix times (UNIX, NeXT).
bool ArjHostIsUnix(std::uint8_t hostOS);
