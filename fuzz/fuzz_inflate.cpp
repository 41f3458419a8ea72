// libFuzzer target of the deflate decoder core (method 8). The first byte's
// low bit turns on GZIP member chaining and its upper seven bits, when not 0,
// cut the input into reads of that many bytes (so that codes, stored blocks
// and trailers straddle input blocks); the rest is the raw stream, with the
// entry's packed size its length. The sink checks each flush against the
// window size and the total against deflate's largest expansion. Every input
// is decoded through the plain path alone and through each fast loop, and
// all must end alike with the same bytes.
#include <cstdint>
#include <cstdlib>

#include "engine/core/duvGbls.h"
#include "fuzz/FuzzDecoderSink.h"

namespace {

class TCrcSink : public TFuzzDecoderSink {
public:
    using TFuzzDecoderSink::TFuzzDecoderSink;
    void Flush(const std::uint8_t *buf, std::uint32_t n) override {
        TFuzzDecoderSink::Flush(buf, n);
        Crc32_buf(buf, n, crc);
    }
    std::uint32_t crc = CRC_MASK;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t chunk = (data[0] >> 1) != 0 ? data[0] >> 1 : 32768;
    const bool chain = (data[0] & 1) != 0;
    const auto decode = [&](TInflatePath path) {
        InflateUsePath(path);
        // 258 bytes per 1-bit symbol pair at most, plus stored blocks.
        TCrcSink sink(data + 1, size - 1, (size + 1) * 8 * 258 + 65536, chunk, chain);
        const TDecodeResult r =
            InflateDecode(sink, 8, 0, static_cast<std::uint32_t>(size - 1), 0, chain);
        if (r.End == TDecodeEnd::Error && r.ErrorCode != 25111 && r.ErrorCode != 25253) std::abort();
        return std::make_pair(r, sink.crc);
    };
    const TInflatePath start = InflatePath();
    const auto [plain, plainCrc] = decode(TInflatePath::Plain);
    // Both fast loops where the processor has BMI2, else the one twice.
    for (const TInflatePath path : {TInflatePath::Fast, InflateBestPath()}) {
        const auto [fast, fastCrc] = decode(path);
        if (fast.End != plain.End || fast.Produced != plain.Produced || fastCrc != plainCrc)
            std::abort();
    }
    InflateUsePath(start);
    return 0;
}
