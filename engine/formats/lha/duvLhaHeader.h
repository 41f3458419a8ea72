// The one reader of LHA/LZH headers, used by the listing walk, the extractor
// and the writer: header levels 0 to 3 with their chains of extended
// headers, and the rule for where the headers of a self-extractor start.
//
// The archive is hostile. A header is read whole after its size has been
// checked against the file (level 2 uses its full 16-bit size, level 3 its
// 32-bit one), every extended header must lie inside its header, and an
// entry's data must lie inside the file; a walk with it only moves forward.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One header as read from the archive, all sizes checked against the file.
struct TLhaHeader {
    std::uint64_t Offset = 0;        // first byte of the header
    std::uint64_t DataOffset = 0;    // first byte of the data
    std::uint32_t DataSize = 0;      // packed bytes (level 1: without its extended headers)
    std::uint32_t UnpackedSize = 0;
    std::uint64_t Next = 0;          // where the next header starts
    std::string Method;              // the five characters, "-lh5-"
    std::uint8_t Level = 0;
    std::uint8_t Attr = 0;
    std::uint8_t Os = 0;
    std::uint32_t DosDate = 0;       // DOS date-time (level 2 and 3 Unix times converted)
    std::uint16_t Crc16 = 0;
    std::string RawName;             // the stored name bytes, directory in front, '\' between
    bool IsSymlink = false;          // a Unix link ("name|target"): RawName holds only the name
    std::string LinkTarget;          // the target of such a link
    std::int64_t UnixTime = -1;      // the Unix time stamp when the header has one (level 2, 3, ext 0x54)
    std::uint32_t StoredPacked = 0;  // the packed size field as stored (level 1: with its extensions)
    std::vector<std::uint8_t> Base;  // the first 22 bytes
};

enum class TLhaReadResult { lrOk, lrEnd, lrBadHeader, lrTruncated };

// Reads exactly n bytes at an absolute offset.
using TLhaReadAt = std::function<bool(std::uint64_t offset, void *buf, std::uint32_t n)>;
// lrEnd: the end mark (a zero size byte) or no LHA header at offset.
TLhaReadResult ReadLhaHeader(const TLhaReadAt &readAt, std::uint64_t offset,
                             std::uint64_t fileSize, TLhaHeader &h);
// The first offset from `from` where a whole LHA header reads (a
// self-extractor's stub may hold "-lh" in its code); `from` when none does.
std::uint64_t FirstHeader(const TLhaReadAt &readAt, std::uint64_t from, std::uint64_t size);
// The inside form of a stored name: UTF-8 as it is, anything else from the
// OEM code page when translate is set; '\' separators.
std::string LhaNameToInside(const std::string &raw, bool translate);
// Whether the method is one this engine decodes ("-lh0-", 1, 4, 5, 6, "d").
bool LhaMethodSupported(const std::string &method);

// The one rule for where the headers start: at `from` (the detected start),
// past a MacBinary header (a zero first byte), and in a self-extractor at
// the first place that reads as a whole header, since its code may hold
// "-lh" before the archive.
std::uint64_t LhaArchiveStart(const TLhaReadAt &readAt, std::uint64_t from, std::uint64_t size,
                              bool selfExtractor);
// The next header of a walk at pos. Behind a stub (`stub`: bytes before the
// first header), the stub's own small archive may end (with its end mark,
// padded) just before the real one: an end read there moves pos on to the
// real archive's first header.
TLhaReadResult ReadLhaEntry(const TLhaReadAt &readAt, std::uint64_t &pos, std::uint64_t size,
                            bool stub, TLhaHeader &h);

