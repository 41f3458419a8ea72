// TLha, the writer of LHA/LZH archives: new archives and updates through
// TCompBase, which replaces the archive only when the temporary file is
// complete. New entries get level-0 headers (level 2 when the name is too
// long for level 0) with lh5, lh6 or stored data; a file that does not get
// smaller is stored. Kept entries are copied byte for byte, whatever their
// header level; a renamed one gets a new header in front of its old data.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/duvBase.h"

class TLha : public TCompBase {
public:
    TLha();

    // LHA or LZH, whatever else is asked for.
    void SetArcType(TArcType value) override;

    // The header checksum of levels 0 and 1: the sum of bytes 2 to the
    // header's end, modulo 256.
    static std::uint8_t CalcSum(const std::vector<std::uint8_t> &header);

protected:
    std::string StandardExt() const override { return ".lha"; }
    TCompressMethodState AllowedMethods() const override {
        return static_cast<TCompressMethodState>((1u << cmStore) | (1u << cmFrozen5) | (1u << cmFrozen6));
    }
    // A kept entry's bytes before its data and name, so that the framework's
    // copy (header size + name + packed size) takes the entry whole.
    std::uint32_t GetHeaderSize(int index) override;
    bool PackFile(THandle &temp, int index, TCompBaseFileInfo &info) override;
    void doPCopy(THandle &archive, THandle &temp, int index) override;
    void ArcToList(THandle &archive) override;

private:
    struct TKept {
        std::uint64_t EntryLength = 0;   // header and data, as in the archive
    };
    // The header of an entry: level 0 when the name fits, else level 2.
    std::vector<std::uint8_t> MakeHeader(const std::string &storedName, char method,
                                         std::uint32_t packed, std::uint32_t unpacked,
                                         std::uint32_t dosDate, std::uint8_t attr,
                                         std::uint16_t crc16) const;
    void WriteHeader(THandle &temp, const std::vector<std::uint8_t> &header);
    bool PackDirectory(THandle &temp, int index, TCompBaseFileInfo &info);
    // Copies the source as it is (CRC-16 on the way); the bytes copied.

    std::map<const TCompBaseHeaderItem *, TKept> kept_;
};
