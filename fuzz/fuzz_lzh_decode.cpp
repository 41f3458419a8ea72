// libFuzzer target of the lh4/lh5/lh6 block decoder (lzh_decode). Byte 0
// chooses the parameters (lh4, lh5, lh6, or the 2^16 dictionary of ARJ),
// bytes 1-2 the entry's plain size in units of 4 bytes, so that the ring
// wraps; the rest is the packed stream. Every write must fit the ring and
// the total must not pass the plain size; anything else aborts.
#include <cstdint>
#include <cstdlib>

#include "engine/core/duvBase.h"
#include "engine/formats/codecs/duvLzh3.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 3) return 0;
    struct Params {
        std::uint8_t crc;
        int dicbit, pbit, variant;
    };
    static const Params kParams[4] = {{16, 12, 4, 3}, {16, 13, 4, 3}, {16, 15, 5, 5}, {32, 16, 5, 0}};
    const Params &p = kParams[data[0] & 3];
    TInflateRec rec;
    rec.UnpackedSize = (data[1] | std::uint32_t{data[2]} << 8) * 4u;
    rec.PackedSize = static_cast<std::uint32_t>(size - 3);

    TUnBase comp;
    comp.ReadAccess = faPointer;
    comp.ReadPointer = data + 3;
    comp.ReadPointerSize = size - 3;
    std::uint64_t total = 0;
    comp.WriteBlock = [&](THandle &, TStream *, bool, std::uint32_t n, std::uint8_t, bool, void *buf) {
        if (n == 0 || n > LzhBufSize || buf == nullptr) std::abort();
        total += n;
        if (total > rec.UnpackedSize) std::abort();
        return n;
    };
    THandle in = INVALID_HANDLE, out = INVALID_HANDLE;
    lzh_initialize(p.crc, p.dicbit, p.pbit, p.variant);
    const bool ok = lzh_decode(comp, in, out, rec);
    lzh_deinitialize();
    if (ok && total != rec.UnpackedSize) std::abort();   // success means every byte came out
    return 0;
}
