// TUnZoo, the extractor of ZOO archives: methods 0 (stored), 1 (LZD) and 2
// (lh5, the LZH decoder with its 13-bit dictionary), long names and folders
// of the newer entries; deleted entries are passed over. The archive header
// and directory entries are read by the reader the listing uses
// (duvZooHeader.h): the chain only moves forward, and an entry that does not
// hold ends the walk with 25110 after the entries before it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/duvBase.h"
#include "engine/formats/arc/duvZooHeader.h"

class TUnZoo : public TUnBase {
public:
    TUnZoo();

    void ExtractIT(THandle &archive, THandle &out) override;
    std::int32_t BuildHeadArray(THandle &archive);
    void ProcessHeaders(THandle &archive, THandle &out);
    bool OpenAndExtractFile(THandle &archive, THandle &out, const TZooEntry &e);

protected:
    std::uint32_t DataRead(THandle &f, TStream *stream, void *buf, bool encrypted,
                           std::uint8_t size, std::uint32_t count, TDataType type) override;

private:
    std::vector<TZooEntry> list_;
    bool badChain_ = false;
    std::uint64_t packedLeft_ = 0;
};
