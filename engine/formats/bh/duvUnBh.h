// TUnBh, the extractor of BH archives and their self-extracting forms:
// stored, fused (lh5 with CRC-32) and deflated entries, the traditional ZIP
// cipher. ReadBhHeader, the one reader of a BH entry header, serves the
// listing, this extractor and the writer (which reads the archives it
// updates through it).
//
// An entry is a 37-byte header, the name, the entry comment and the packed
// data (with the 12-byte encryption header in front when encrypted). The
// name length is a 16-bit field and is read whole; names are taken as UTF-8
// when they are, else from the OEM code page.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/duvBase.h"

// One entry as read from the archive, every length checked against the file.
struct TBhEntry {
    std::uint64_t Offset = 0;        // first byte of the header
    TBhHeader Head;
    std::string RawName;             // the stored name bytes
    std::uint64_t CommentOffset = 0; // the entry comment follows the name
    std::uint64_t DataOffset = 0;    // first byte of the packed data
    std::uint64_t Next = 0;          // where the next header starts
    std::vector<std::uint8_t> Raw;   // the 37 header bytes
};

enum class TBhReadResult { brOk, brEnd, brBadHeader, brTruncated };

// Reads exactly n bytes at an absolute offset.
using TBhReadAt = std::function<bool(std::uint64_t offset, void *buf, std::uint32_t n)>;
// brEnd: no BH header at offset, or one of total size 0 (the end mark).
TBhReadResult ReadBhHeader(const TBhReadAt &readAt, std::uint64_t offset, std::uint64_t fileSize,
                           TBhEntry &e);
// The inside form of a stored name: UTF-8 as it is, anything else from the
// OEM code page when translate is set; '\' separators.
std::string BhNameToInside(const std::string &raw, bool translate);

class TUnBh : public TUnBase {
public:
    TUnBh();

    void ExtractIT(THandle &archive, THandle &out) override;
    // Number of selected entries.
    std::int32_t BuildHeadArray(THandle &archive);
    void ProcessHeaders(THandle &archive, THandle &out);
    // The CRC verdict of the entry.
    bool OpenAndExtractFile(THandle &archive, THandle &out, const TBhEntry &e);
    // A password passed the entry's 12-byte header (read here); the keys are
    // then ready for its data.
    bool RequestPassword(THandle &archive, const TBhEntry &e);

protected:
    // Data reads never go past the current entry's packed bytes.
    std::uint32_t DataRead(THandle &f, TStream *stream, void *buf, bool encrypted,
                           std::uint8_t size, std::uint32_t count, TDataType type) override;

private:
    std::vector<TBhEntry> list_;
    std::uint64_t packedLeft_ = 0;
    bool passwordFailed_ = false;    // for the rest of one extraction
    bool headerShort_ = false;       // the encryption header could not be read
};
