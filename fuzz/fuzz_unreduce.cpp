// libFuzzer target of the reduce decoder core (methods 2-5). Byte 0 chooses
// the compression factor (1-4), bytes 1-2 the entry's plain size
// (little-endian, so at most 65535); the rest is the compressed stream. The
// sink checks that no more than the stated size is ever written.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/zip/duvInflate.h"

namespace {

class TSink : public TInflateIO {
public:
    TSink(const std::uint8_t *data, std::size_t size, std::uint32_t limit)
        : data_(data), size_(size), limit_(limit) {}
    std::uint32_t Fill(std::uint8_t *buf, std::uint32_t max) override {
        const std::size_t n = std::min<std::size_t>(max, size_ - pos_);
        std::memcpy(buf, data_ + pos_, n);
        pos_ += n;
        return static_cast<std::uint32_t>(n);
    }
    void Flush(const std::uint8_t *buf, std::uint32_t n) override {
        if (n == 0 || n > 32768) std::abort();
        total_ += n;
        if (total_ > limit_) std::abort();
        sum_ += buf[0] + buf[n - 1];
    }

private:
    const std::uint8_t *data_;
    std::size_t size_, pos_ = 0;
    std::uint32_t limit_;
    std::uint64_t total_ = 0;
    unsigned sum_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint32_t method = 2 + data[0] % 4;
    const std::uint32_t plain = data[1] | std::uint32_t{data[2]} << 8;
    TSink sink(data + 3, size - 3, plain);
    const TDecodeResult r = InflateDecode(sink, method, 0, static_cast<std::uint32_t>(size - 3), plain);
    if (r.End == TDecodeEnd::Error) std::abort();   // reduce raises nothing
    return 0;
}
