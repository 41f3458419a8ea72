// TBlakHole, the writer of BH archives: new archives and updates through
// TCompBase, which replaces the archive only when the temporary file is
// complete. New entries are fused (the lh5 encoder, CRC-32), deflated or
// stored, encrypted with the traditional ZIP cipher when Password is set; a
// file that does not get smaller when fused is stored. Kept entries are
// copied byte for byte with their comments; a renamed one gets a new header
// in front of its old comment and data.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/duvBase.h"

class TBlakHole : public TCompBase {
public:
    TBlakHole();

    // BH, whatever else is asked for.
    void SetArcType(TArcType value) override;

protected:
    std::string StandardExt() const override { return ".bh"; }
    TCompressMethodState AllowedMethods() const override {
        return static_cast<TCompressMethodState>((1u << cmStore) | (1u << cmDeflate) | (1u << cmFuse));
    }
    // A kept entry's bytes besides its name and data (header and comment),
    // so that the framework's copy takes the entry whole.
    std::uint32_t GetHeaderSize(int index) override;
    bool PackFile(THandle &temp, int index, TCompBaseFileInfo &info) override;
    void doPCopy(THandle &archive, THandle &temp, int index) override;
    void ArcToList(THandle &archive) override;

private:
    // The 37-byte header with the name; the header size counts no comment.
    std::vector<std::uint8_t> MakeHeader(const std::string &name, std::uint8_t flags, std::uint8_t method,
                                         std::uint32_t date, std::uint32_t packed, std::uint32_t unpacked,
                                         std::uint32_t crc, std::uint16_t attr,
                                         std::uint16_t commentLen = 0) const;
    void PutBytes(THandle &temp, const void *p, std::size_t n);
    // The CRC-32 of the source in a first pass (the encryption header needs
    // it), then writes that header; the source is back at its start.
    std::uint32_t WriteEncryptedBuf(THandle &src, THandle &temp, std::uint64_t size, std::uint32_t date);
    // Fuses the source into temp; false when the output would not be smaller.
    bool FuseFile(THandle &src, THandle &temp, std::uint64_t size, bool encrypt, std::uint64_t &packed);
    bool PackDirectory(THandle &temp, int index, TCompBaseFileInfo &info);

    struct TKept {
        std::uint64_t EntryLength = 0;   // header, name, comment and data, as in the archive
    };
    std::map<const TCompBaseHeaderItem *, TKept> kept_;
};
