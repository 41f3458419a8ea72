// libFuzzer target of ZOO's LZD (ZooLzd). Byte 0 gives the read size (0:
// whole blocks); the rest is the packed data. Output capped at 4 MiB; any
// error must be one of the engine's.
#include <cstdint>
#include <cstdlib>

#include "engine/formats/codecs/duvLzd.h"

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
    Sink io(data + 1, size - 1, kLimit, data[0] ? data[0] : 32768);
    ZooLzd(io);
    if (io.out.size() > kLimit) std::abort();
    return 0;
}
