// libFuzzer target of the deflate decoder core (method 8). The first byte's
// low bit turns on GZIP member chaining and its upper seven bits, when not 0,
// cut the input into reads of that many bytes (so that codes, stored blocks
// and trailers straddle input blocks); the rest is the raw stream, with the
// entry's packed size its length. The sink checks each flush against the
// window size and the total against deflate's largest expansion.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/zip/duvInflate.h"

namespace {

class TSink : public TInflateIO {
public:
    TSink(const std::uint8_t *data, std::size_t size, std::size_t chunk)
        : data_(data), size_(size), chunk_(chunk) {}
    std::uint32_t Fill(std::uint8_t *buf, std::uint32_t max) override {
        const std::size_t n = std::min<std::size_t>({max, chunk_, size_ - pos_});
        std::memcpy(buf, data_ + pos_, n);
        pos_ += n;
        return static_cast<std::uint32_t>(n);
    }
    void Flush(const std::uint8_t *buf, std::uint32_t n) override {
        if (n == 0 || n > 32768) std::abort();
        total_ += n;
        // 258 bytes per 1-bit symbol pair at most, plus stored blocks.
        if (total_ > (size_ + 1) * 8 * 258 + 65536) std::abort();
        sum_ += buf[0] + buf[n - 1];
    }
    bool MemberEnd(std::uint32_t crc) override { return (crc & 1) != 0; }

private:
    const std::uint8_t *data_;
    std::size_t size_, chunk_, pos_ = 0;
    std::uint64_t total_ = 0;
    unsigned sum_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t chunk = (data[0] >> 1) != 0 ? data[0] >> 1 : 32768;
    TSink sink(data + 1, size - 1, chunk);
    const TDecodeResult r = InflateDecode(sink, 8, 0, static_cast<std::uint32_t>(size - 1), 0,
                                          (data[0] & 1) != 0);
    if (r.End == TDecodeEnd::Error && r.ErrorCode != 25111 && r.ErrorCode != 25253) std::abort();
    return 0;
}
