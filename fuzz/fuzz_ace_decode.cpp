// libFuzzer target of the ACE decoder. Byte 0 chooses the method (1 or 2)
// and whether a solid history of the input's own bytes comes first; bytes
// 1-2 the file's size in units of 16 bytes; the rest is the packed stream.
// More output than the size, or an "ok" with less, aborts.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/unace/AceDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 3) return 0;
    const int method = (data[0] & 1) + 1;
    const std::uint64_t orig = (data[1] | std::uint64_t{data[2]} << 8) * 16u;
    static TAceDecoder dec;   // 4 MiB of history: made once
    dec.ResetHistory();
    if (data[0] & 2) dec.AddToHistory(data, size);
    const std::uint8_t *packed = data + 3;
    std::size_t left = size - 3;
    std::uint64_t total = 0;
    const TAceDecodeResult r = dec.DecodeFile(
        method, orig,
        [&](std::uint8_t *buf, std::size_t n) {
            const std::size_t k = std::min(n, left);
            std::memcpy(buf, packed, k);
            packed += k;
            left -= k;
            return k;
        },
        [&](const std::uint8_t *p, std::size_t n) {
            if (p == nullptr || n == 0) std::abort();
            total += n;
            if (total > orig) std::abort();
            return true;
        });
    if (r == TAceDecodeResult::drOk && total != orig) std::abort();
    return 0;
}
