// libFuzzer target of the lh1 decoder (LZHUnpack). Bytes 0-1 are the
// entry's plain size in units of 4 bytes; the rest is the packed stream.
// Every write must fit the output buffer and the total must not pass the
// plain size; anything else aborts.
#include <cstdint>
#include <cstdlib>

#include "engine/core/duvBase.h"
#include "engine/formats/codecs/duvLzh1.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2) return 0;
    TInflateRec rec;
    rec.UnpackedSize = (data[0] | std::uint32_t{data[1]} << 8) * 4u;
    rec.PackedSize = static_cast<std::uint32_t>(size - 2);

    TUnBase comp;
    comp.ReadAccess = faPointer;
    comp.ReadPointer = data + 2;
    comp.ReadPointerSize = size - 2;
    std::uint64_t total = 0;
    comp.WriteBlock = [&](THandle &, TStream *, bool, std::uint32_t n, std::uint8_t, bool, void *buf) {
        if (n == 0 || n > 32784 || buf == nullptr) std::abort();
        total += n;
        if (total > rec.UnpackedSize) std::abort();
        return n;
    };
    THandle in = INVALID_HANDLE, out = INVALID_HANDLE;
    const bool ok = LZHUnpack(comp, in, out, nullptr, rec);
    if (ok && total != rec.UnpackedSize) std::abort();
    return 0;
}
