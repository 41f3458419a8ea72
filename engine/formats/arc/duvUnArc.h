// TUnArc, the extractor of ARC and PAK archives (also behind a
// self-extractor's stub): methods 1 and 2 stored, 3 packed (run-length),
// 4 squeezed, 5 to 7 crunched, 8 crunched with dynamic LZW, 9 squashed, and
// ARC folders (method 30, closed by method 31). Other methods (the PAK
// methods 10 and 11 among them) are reported as unsupported (25326), never
// guessed. The headers are read by ReadArcHeader (duvArcHeader.h), the
// reader the listing uses.
//
// Entries encrypted by arc's "g" option carry no mark of it: their packed
// bytes are XORed with the password, cycling from its start. With passwords
// given (Passwords), an entry whose CRC does not hold as it is is tried
// with each of them (as given and in capitals, as arc takes it), decoding
// without writing anything; the password whose CRC holds is used. Without passwords nothing is tried, and such an entry
// fails its CRC.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/duvBase.h"
#include "engine/formats/arc/duvArcHeader.h"

// The inside form of a stored ARC or ZOO name: UTF-8 as it is, anything else
// from the OEM code page when translate is set; '\' separators.
std::string ArcNameToInside(const std::string &raw, bool translate);

class TUnArc : public TUnBase {
public:
    TUnArc();

    void ExtractIT(THandle &archive, THandle &out) override;
    // Number of selected entries.
    std::int32_t BuildHeadArray(THandle &archive);
    void ProcessHeaders(THandle &archive, THandle &out);
    // The CRC verdict of the entry.
    bool OpenAndExtractFile(THandle &archive, THandle &out, const TArcEntry &e, const std::string &name);

protected:
    std::uint32_t DataRead(THandle &f, TStream *stream, void *buf, bool encrypted,
                           std::uint8_t size, std::uint32_t count, TDataType type) override;

private:
    struct TItem {
        TArcEntry entry;
        std::string name;   // inside form, folders in front
    };
    // Decodes the entry through WriteBlock; Crc16Val holds its CRC afterwards.
    void Decode(THandle &archive, THandle &out, const TArcEntry &e);
    // Decodes without writing anything: whether the CRC holds with the key.
    bool TrialDecode(THandle &archive, const TArcEntry &e, const std::string &key);

    std::vector<TItem> list_;
    bool truncated_ = false;
    std::uint64_t packedLeft_ = 0;
    std::string key_;                 // the password the entry's bytes are XORed with
    std::size_t keyPos_ = 0;
};
