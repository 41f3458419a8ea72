// The input and output of the decoder-core fuzz targets: input handed out in
// reads of at most `chunk` bytes; every flush must fit the 32 KiB window and
// the total must stay within the bound the target states. A broken bound
// aborts, which libFuzzer reports as a crash.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/zip/duvInflate.h"

class TFuzzDecoderSink : public TInflateIO {
public:
    TFuzzDecoderSink(const std::uint8_t *data, std::size_t size, std::uint64_t limit,
                     std::size_t chunk = 32768, bool chainMembers = false)
        : data_(data), size_(size), limit_(limit), chunk_(chunk), chain_(chainMembers) {}
    std::uint32_t Fill(std::uint8_t *buf, std::uint32_t max) override {
        const std::size_t n = std::min<std::size_t>({max, chunk_, size_ - pos_});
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
    // With chaining, a member ends the entry when its CRC is odd: both paths run.
    bool MemberEnd(std::uint32_t crc) override { return !chain_ || (crc & 1) != 0; }

private:
    const std::uint8_t *data_;
    std::size_t size_, pos_ = 0;
    std::uint64_t limit_;
    std::size_t chunk_;
    bool chain_;
    std::uint64_t total_ = 0;
    unsigned sum_ = 0;
};
