// libFuzzer target of the Unix compress decoder. The first byte, when not 0,
// cuts the input into reads of that many bytes (so that code groups straddle
// refills); the rest is a .Z stream. The sink checks each flush against the
// output block and the total against what the codes read can name.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "engine/formats/codecs/duvDeLZW.h"

namespace {

class Sink : public TLzwIO {
public:
    Sink(const std::uint8_t *d, std::size_t n, std::size_t chunk) : d_(d), n_(n), chunk_(chunk) {}
    std::uint32_t Fill(std::uint8_t *buf, std::uint32_t max) override {
        const std::size_t k = std::min<std::size_t>({max, chunk_, n_ - pos_});
        std::copy(d_ + pos_, d_ + pos_ + k, buf);
        pos_ += k;
        return static_cast<std::uint32_t>(k);
    }
    void Flush(const std::uint8_t *buf, std::uint32_t n) override {
        if (n == 0 || n > 16384) std::abort();
        out_ += n;
        sum_ += buf[0] + buf[n - 1];
        // Each code of at least 9 bits yields at most 65536 bytes.
        if (out_ > (n_ * 8 / 9 + 1) * 65537) std::abort();
    }
    void Error(int code) override {
        if (code < 25101 || code > 26899) std::abort();
    }

private:
    const std::uint8_t *d_;
    std::size_t n_, chunk_, pos_ = 0;
    std::uint64_t out_ = 0, sum_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1) return 0;
    Sink sink(data + 1, size - 1, data[0] ? data[0] : 32768);
    unlzw(sink);
    return 0;
}
