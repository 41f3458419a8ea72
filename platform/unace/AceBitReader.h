// The bit reader of ACE streams: 4-byte little-endian words, bits taken from
// bit 31 down. Packed bytes are pulled from a source (the pieces of a file
// across volumes arrive as one run). Peeking past the end yields zero bits;
// consuming a bit past the end throws TAceCorrupt, so no decoder can run on
// after its data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// A damaged or hostile stream: the entry ends, nothing more is decoded.
struct TAceCorrupt {};

// Fills up to n bytes, answers how many (0: no more data).
using TAceSource = std::function<std::size_t(std::uint8_t *buf, std::size_t n)>;

class TAceBitReader {
public:
    explicit TAceBitReader(TAceSource source) : source_(std::move(source)) { Refill(); }

    std::uint32_t Peek(unsigned n) const {   // n = 1..32
        return static_cast<std::uint32_t>(acc_ >> (64 - n));
    }
    void Skip(unsigned n) {
        if (n > bits_ - padBits_) throw TAceCorrupt{};
        acc_ <<= n;
        bits_ -= n;
        if (bits_ <= 32) Refill();
    }
    std::uint32_t Read(unsigned n) {   // n = 0..31
        if (n == 0) return 0;
        const std::uint32_t v = Peek(n);
        Skip(n);
        return v;
    }

private:
    void Refill() {
        while (bits_ <= 32) {
            std::uint32_t word = 0;
            if (!ended_) {
                std::uint8_t b[4] = {};
                std::size_t got = 0;
                while (got < 4) {
                    if (pos_ == buf_.size() && !Fill()) break;
                    b[got++] = buf_[pos_++];
                }
                if (got < 4) ended_ = true;   // a short tail is padded with zeros
                word = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
                if (got == 0) padBits_ += 32;
            } else {
                padBits_ += 32;
            }
            acc_ |= std::uint64_t{word} << (32 - bits_);
            bits_ += 32;
        }
    }
    bool Fill() {
        buf_.resize(1u << 16);
        pos_ = 0;
        const std::size_t n = source_(buf_.data(), buf_.size());
        buf_.resize(n);
        return n > 0;
    }

    TAceSource source_;
    std::vector<std::uint8_t> buf_;
    std::size_t pos_ = 0;
    std::uint64_t acc_ = 0;    // the next bits, most significant first
    unsigned bits_ = 0;        // valid bits in acc_
    unsigned padBits_ = 0;     // of those, how many lie past the end of the data
    bool ended_ = false;
};
