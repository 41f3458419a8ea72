// duvTypes: the TAR header checksum rule. The records themselves are
// header-only (see duvTypes.h).
#include "engine/core/duvTypes.h"

#include "engine/core/duvGbls.h"

namespace {

constexpr std::size_t kChkSumWidth = 8;
static_assert(TTarHeader::ChkSumOffset == 100 + 8 + 8 + 8 + 12 + 12);

} // namespace

std::uint32_t TarHeaderComputeChecksum(std::span<const std::uint8_t, TTarHeader::Size> block) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
        const bool inChkSum =
            i >= TTarHeader::ChkSumOffset && i < TTarHeader::ChkSumOffset + kChkSumWidth;
        sum += inChkSum ? ' ' : block[i];
    }
    return sum;
}

std::uint32_t TarHeaderComputeChecksum(const TTarHeader &header) {
    std::array<std::uint8_t, TTarHeader::Size> block{};
    header.Write(block.data(), block.size());
    return TarHeaderComputeChecksum(std::span<const std::uint8_t, TTarHeader::Size>(block));
}

bool TarHeaderChecksumOk(std::span<const std::uint8_t> block) {
    if (block.size() < TTarHeader::Size) return false;
    const auto *field = reinterpret_cast<const char *>(block.data() + TTarHeader::ChkSumOffset);
    return OctStrToInt(field, kChkSumWidth) ==
           TarHeaderComputeChecksum(block.first<TTarHeader::Size>());
}

bool TarHeaderChecksumOk(const TTarHeader &header) {
    std::array<std::uint8_t, TTarHeader::Size> block{};
    header.Write(block.data(), block.size());
    return TarHeaderChecksumOk(std::span<const std::uint8_t>(block));
}
