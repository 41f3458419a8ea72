// TUnLha, the extractor of LHA/LZH archives and their self-extracting
// forms: header levels 0 to 3 with their extended headers, methods lh0,
// lh1, lh4, lh5, lh6 and directories. Other methods (lh7, lz5, lzs, pm*)
// are reported as unsupported (25326), never decoded.
//
// ReadLhaHeader, the one reader of an LHA header, is shared with the
// writer, which reads the archives it updates through it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/duvBase.h"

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

class TUnLha : public TUnBase {
public:
    TUnLha();

    void ExtractIT(THandle &archive, THandle &out) override;
    // Number of selected entries.
    std::int32_t BuildHeadArray(THandle &archive);
    void ProcessHeaders(THandle &archive, THandle &out);
    // The CRC verdict of the entry.
    bool OpenAndExtractFile(THandle &archive, THandle &out, const TLhaHeader &h);

protected:
    // Data reads never go past the current entry's packed bytes.
    std::uint32_t DataRead(THandle &f, TStream *stream, void *buf, bool encrypted,
                           std::uint8_t size, std::uint32_t count, TDataType type) override;

private:
    std::vector<TLhaHeader> list_;
    std::uint64_t packedLeft_ = 0;
};
