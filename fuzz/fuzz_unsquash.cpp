// libFuzzer target of ARC's dynamic LZW (ArcUnsquash: method 9 squash, and
// method 8 with its width byte and the run-length stage). Byte 0: bit 0
// method 8, the other bits the read size; the rest is the packed data.
// Output capped at 4 MiB.
#include <cstdint>
#include <cstdlib>

#include "engine/formats/codecs/duvArcLzw.h"

namespace {
class Sink : public TMemoryCodecIO {
public:
    using TMemoryCodecIO::TMemoryCodecIO;
    void Error(int code) override {
        if (code < 25101 || code > 26899) std::abort();
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1) return 0;
    constexpr std::size_t kLimit = 4u << 20;
    const std::size_t chunk = data[0] >> 1;
    Sink io(data + 1, size - 1, kLimit, chunk ? chunk : 32768);
    if (data[0] & 1) {
        TArcRleIO rle(io);
        ArcUnsquash(rle, false);
        rle.Finish();
    } else {
        ArcUnsquash(io, true);
    }
    if (io.out.size() > kLimit) std::abort();
    return 0;
}
