// libFuzzer target of the shrink decoder core (method 1): the input is the
// compressed stream. Each flush must fit the window; the total is bounded by
// one 8192-byte string (plus one byte) per code of at least 9 bits.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/zip/duvInflate.h"

namespace {

class TSink : public TInflateIO {
public:
    TSink(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    std::uint32_t Fill(std::uint8_t *buf, std::uint32_t max) override {
        const std::size_t n = std::min<std::size_t>(max, size_ - pos_);
        std::memcpy(buf, data_ + pos_, n);
        pos_ += n;
        return static_cast<std::uint32_t>(n);
    }
    void Flush(const std::uint8_t *buf, std::uint32_t n) override {
        if (n == 0 || n > 32768) std::abort();
        total_ += n;
        if (total_ > (size_ * 8 / 9 + 1) * 8193) std::abort();
        sum_ += buf[0] + buf[n - 1];
    }

private:
    const std::uint8_t *data_;
    std::size_t size_, pos_ = 0;
    std::uint64_t total_ = 0;
    unsigned sum_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    TSink sink(data, size);
    const TDecodeResult r = InflateDecode(sink, 1, 0, static_cast<std::uint32_t>(size), 0);
    if (r.End == TDecodeEnd::Error && r.ErrorCode != 25111 && r.ErrorCode != 25298) std::abort();
    return 0;
}
