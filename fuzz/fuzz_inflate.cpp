// libFuzzer target of the deflate decoder core (method 8). The first byte's
// low bit turns on GZIP member chaining and its upper seven bits, when not 0,
// cut the input into reads of that many bytes (so that codes, stored blocks
// and trailers straddle input blocks); the rest is the raw stream, with the
// entry's packed size its length. The sink checks each flush against the
// window size and the total against deflate's largest expansion.
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzDecoderSink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t chunk = (data[0] >> 1) != 0 ? data[0] >> 1 : 32768;
    // 258 bytes per 1-bit symbol pair at most, plus stored blocks.
    TFuzzDecoderSink sink(data + 1, size - 1, (size + 1) * 8 * 258 + 65536, chunk,
                          (data[0] & 1) != 0);
    const TDecodeResult r = InflateDecode(sink, 8, 0, static_cast<std::uint32_t>(size - 1), 0,
                                          (data[0] & 1) != 0);
    if (r.End == TDecodeEnd::Error && r.ErrorCode != 25111 && r.ErrorCode != 25253) std::abort();
    return 0;
}
