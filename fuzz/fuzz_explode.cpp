// libFuzzer target of the implode decoder core (method 6). Byte 0 chooses the
// variant (bit 1: 8192-byte dictionary, bit 2: three trees, as in the ZIP
// flag word), bytes 1-2 the entry's plain size (little-endian, so at most
// 65535); the rest is the compressed stream. The sink checks that no more
// than the stated size is ever written.
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzDecoderSink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint16_t flags = data[0] & 6;
    const std::uint32_t plain = data[1] | std::uint32_t{data[2]} << 8;
    TFuzzDecoderSink sink(data + 3, size - 3, plain);
    const TDecodeResult r = InflateDecode(sink, 6, flags, static_cast<std::uint32_t>(size - 3), plain);
    if (r.End == TDecodeEnd::Error && r.ErrorCode != 25111 && r.ErrorCode != 25293) std::abort();
    return 0;
}
