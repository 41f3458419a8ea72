// TUnLha, the extractor of LHA/LZH archives and their self-extracting
// forms: header levels 0 to 3 with their extended headers, methods lh0,
// lh1, lh4, lh5, lh6 and directories. Other methods (lh7, lz5, lzs, pm*)
// are reported as unsupported (25326), never decoded.
//
// The headers are read by duvLhaHeader, the one reader the listing and the
// writer use too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/duvBase.h"
#include "engine/formats/lha/duvLhaHeader.h"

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
