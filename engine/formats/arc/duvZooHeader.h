// The one reader of ZOO archive headers and directory entries, shared by the
// listing (duvVovOR_Zoo.cpp) and the extractor (TUnZoo).
//
// The archive header names the first directory entry at offset 24 and its
// negation at 28; the two must add up to 0. Directory entries have 58 fixed
// bytes (tag FDC4A7DC hex, type, method, next entry, data offset, DOS date
// and time, CRC-16, sizes, versions, the deleted flag, the comment, the 8.3
// name); entries of type 2 carry a variable part with the long name and the
// folder ('/' between names). The chain ends at an entry whose next offset
// is 0 (that entry only marks the end), or at a negative next offset after
// the entry. A next offset that does not move forward, or leads out of the
// file, ends the chain as damage.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct TZooEntry {
    std::uint64_t Offset = 0;        // the entry's tag
    std::uint8_t Type = 0;
    std::uint8_t Method = 0;         // 0 stored, 1 LZD, 2 lh5
    std::int32_t Next = 0;
    std::uint32_t DataOffset = 0;
    std::uint32_t DosDate = 0;       // DOS date-time
    std::uint16_t Crc16 = 0;
    std::uint32_t UnpackedSize = 0;
    std::uint32_t PackedSize = 0;
    std::uint8_t MajorVer = 0, MinorVer = 0;
    bool Deleted = false;
    std::uint32_t CommentPos = 0;
    std::uint16_t CommentLen = 0;
    std::string ShortName, LongName, Dir;
    // The stored name: folder + '/' + the long name, or else the short one.
    std::string RawName() const;
};

enum class TZooReadResult : std::uint8_t {
    zrOk,
    zrEnd,          // the entry that closes the chain (next offset 0)
    zrBadHeader,    // a wrong tag, data, comment or names outside the file
    zrTruncated,    // the entry itself runs past the end of the file
};

using TZooReadAt = std::function<bool(std::uint64_t offset, void *buf, std::uint32_t n)>;

// The offset of the first directory entry; false when the archive header
// is short or its two offsets do not agree (then nothing is listed).
bool ReadZooArchiveHeader(const TZooReadAt &readAt, std::uint64_t fileSize, std::uint64_t &first);
TZooReadResult ReadZooEntry(const TZooReadAt &readAt, std::uint64_t offset, std::uint64_t fileSize,
                            TZooEntry &e);
// What follows an entry: 1 the next entry (at e.Next), 0 the end of the
// chain (a negative next offset), -1 damage (a next offset that does not
// move forward or lies outside the file).
int ZooFollows(const TZooEntry &e, std::uint64_t fileSize);
