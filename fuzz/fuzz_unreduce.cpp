// libFuzzer target of the reduce decoder core (methods 2-5). Byte 0 chooses
// the compression factor (1-4), bytes 1-2 the entry's plain size
// (little-endian, so at most 65535); the rest is the compressed stream. The
// sink checks that no more than the stated size is ever written.
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzDecoderSink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint32_t method = 2 + data[0] % 4;
    const std::uint32_t plain = data[1] | std::uint32_t{data[2]} << 8;
    TFuzzDecoderSink sink(data + 3, size - 3, plain);
    const TDecodeResult r = InflateDecode(sink, method, 0, static_cast<std::uint32_t>(size - 3), plain);
    if (r.End == TDecodeEnd::Error) std::abort();   // reduce raises nothing
    return 0;
}
