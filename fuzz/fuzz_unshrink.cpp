// libFuzzer target of the shrink decoder core (method 1): the input is the
// compressed stream. Each flush must fit the window; the total is bounded by
// one 8192-byte string (plus one byte) per code of at least 9 bits.
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzDecoderSink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    TFuzzDecoderSink sink(data, size, (size * 8 / 9 + 1) * 8193);
    const TDecodeResult r = InflateDecode(sink, 1, 0, static_cast<std::uint32_t>(size), 0);
    if (r.End == TDecodeEnd::Error && r.ErrorCode != 25111 && r.ErrorCode != 25298) std::abort();
    return 0;
}
