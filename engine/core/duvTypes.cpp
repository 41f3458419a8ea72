// duvTypes: the TAR header checksum rule and the search for a streamed ZIP
// entry's data descriptor. The records themselves are header-only (see duvTypes.h).
#include "engine/core/duvTypes.h"

#include <algorithm>

#include "engine/core/duvGbls.h"

namespace {

constexpr std::size_t kChkSumWidth = 8;
// 148 is the combined width of Name, Mode, Uid, Gid, FileSize and MTime, the fields ahead of
// ChkSum.
static_assert(TTarHeader::ChkSumOffset == 100 + 8 + 8 + 8 + 12 + 12);

} // namespace

std::uint32_t TarHeaderComputeChecksum(std::span<const std::uint8_t, TTarHeader::Size> block) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
        // Bytes 148 to 155 add 32 each whatever they hold, so the sum is the same before and after
        // the field is filled in; an all-zero block gives 8 * 32 = 256.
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
    // Must come first: first<512>() below is undefined on a shorter span.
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

std::uint64_t ZipFindDataDescriptor(const TReadAt &readAt, std::uint64_t data, std::uint64_t end,
                                    std::uint32_t &crc, std::uint32_t &packed,
                                    std::uint32_t &unpacked) {
    constexpr std::uint32_t kChunk = 32 * 1024, kDescriptor = 16;
    std::vector<std::uint8_t> buf;
    for (std::uint64_t at = data; at + kDescriptor <= end; at += kChunk) {
        // Reads 16 bytes beyond the 32 KiB step so that a descriptor straddling two chunks is seen
        // whole; the last chunk is cut at end.
        const auto n =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunk + kDescriptor, end - at));
        buf.resize(n);
        if (!readAt(at, buf.data(), n)) return 0;
        // Starts at kChunk or later are left to the next chunk, which begins there.
        for (std::uint32_t i = 0; i + kDescriptor <= n && i < kChunk; ++i) {
            if (buf[i] != 'P' || duv::LoadLE<std::uint32_t>(&buf[i]) != SPAN_MARKER_SIGNATURE)
                continue;
            const std::uint64_t distance = at + i - data;
            // With data at 100 and a signature at 150, the packed field must be 50 and the result
            // is 166. A distance above 32 bits can't match, so the cast below loses nothing.
            if (duv::LoadLE<std::uint32_t>(&buf[i + 8]) != distance) continue;
            crc = duv::LoadLE<std::uint32_t>(&buf[i + 4]);
            packed = static_cast<std::uint32_t>(distance);
            unpacked = duv::LoadLE<std::uint32_t>(&buf[i + 12]);
            return at + i + kDescriptor;
        }
    }
    // The three outputs are untouched here and after a failed read.
    return 0;
}
