// The input and output of the stream decoders of the older formats (ARJ
// method 4, ARC squeeze, crunch and squash, ZOO LZD): the decoders pull
// packed bytes through Fill and push plain bytes through Flush, and know
// nothing of archives, files or components. The extractors adapt their read
// and write procedures to it; the fuzz targets and tests feed memory.
//
// Packed data are hostile: every decoder stops at the end of its input,
// never reads or writes outside its own tables, and stops as soon as Flush
// answers false (the caller's output limit, a cancel).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

class TCodecIO {
public:
    virtual ~TCodecIO() = default;
    // Up to max (> 0) packed bytes into buf; 0 at the end of the input.
    virtual std::uint32_t Fill(std::uint8_t *buf, std::uint32_t max) = 0;
    // Takes n (1..32768) plain bytes; false stops the decoder at once.
    virtual bool Flush(const std::uint8_t *buf, std::uint32_t n) = 0;
    // An engine error (25134, 25152, 25298 ...) that ends the decoding.
    virtual void Error(int code) { (void)code; }
};

// TCodecIO over a block of memory, with an optional limit on the output
// (the entry's plain size): for tests, fuzz targets and benchmarks.
class TMemoryCodecIO : public TCodecIO {
public:
    TMemoryCodecIO(const std::uint8_t *data, std::size_t size, std::size_t limit = SIZE_MAX,
                   std::size_t chunk = 32768)
        : data_(data), size_(size), limit_(limit), chunk_(chunk == 0 ? 1 : chunk) {}
    std::uint32_t Fill(std::uint8_t *buf, std::uint32_t max) override {
        const std::size_t n = std::min<std::size_t>({max, chunk_, size_ - pos_});
        if (n) std::memcpy(buf, data_ + pos_, n);
        pos_ += n;
        return static_cast<std::uint32_t>(n);
    }
    bool Flush(const std::uint8_t *buf, std::uint32_t n) override {
        const std::size_t take = std::min<std::size_t>(n, limit_ - out.size());
        out.insert(out.end(), buf, buf + take);
        return out.size() < limit_;
    }
    void Error(int code) override { errors.push_back(code); }
    std::vector<std::uint8_t> out;
    std::vector<int> errors;

private:
    const std::uint8_t *data_;
    std::size_t size_, pos_ = 0, limit_, chunk_;
};

// A byte source over a TCodecIO with a block buffer: Next answers -1 once
// the input has ended.
class TCodecByteIn {
public:
    explicit TCodecByteIn(TCodecIO &io, std::uint32_t block = 32768) : io_(io), buf_(block) {}
    int Next() {
        if (pos_ == len_) {
            if (ended_) return -1;
            len_ = io_.Fill(buf_.data(), static_cast<std::uint32_t>(buf_.size()));
            pos_ = 0;
            if (len_ == 0) {
                ended_ = true;
                return -1;
            }
        }
        return buf_[pos_++];
    }
    bool Ended() const { return ended_ && pos_ == len_; }

private:
    TCodecIO &io_;
    std::vector<std::uint8_t> buf_;
    std::uint32_t pos_ = 0, len_ = 0;
    bool ended_ = false;
};

// An output buffer over a TCodecIO: bytes are collected and flushed in
// blocks; Put answers false once Flush asked to stop.
class TCodecByteOut {
public:
    explicit TCodecByteOut(TCodecIO &io, std::uint32_t block = 32768) : io_(io), buf_(block) {}
    bool Put(std::uint8_t b) {
        buf_[len_++] = b;
        return len_ < buf_.size() || FlushAll();
    }
    bool FlushAll() {
        if (stopped_) return false;
        if (len_ > 0 && !io_.Flush(buf_.data(), len_)) stopped_ = true;
        len_ = 0;
        return !stopped_;
    }
    bool Stopped() const { return stopped_; }

private:
    TCodecIO &io_;
    std::vector<std::uint8_t> buf_;
    std::uint32_t len_ = 0;
    bool stopped_ = false;
};

// The run-length expansion of ARC and PAK (methods 3, 4, 6, 7, 8) put in
// front of another TCodecIO: byte 90 hex is the marker, followed by a count
// n; n = 0 is a literal 90 hex, otherwise the previous byte is repeated
// n - 1 more times; any other byte is written and remembered. The state
// carries over from one Flush to the next.
class TArcRleIO : public TCodecIO {
public:
    explicit TArcRleIO(TCodecIO &next) : next_(next), out_(next) {}
    std::uint32_t Fill(std::uint8_t *buf, std::uint32_t max) override { return next_.Fill(buf, max); }
    bool Flush(const std::uint8_t *buf, std::uint32_t n) override {
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint8_t c = buf[i];
            if (!repeat_) {
                if (c == kDle) {
                    repeat_ = true;
                } else {
                    last_ = c;
                    if (!out_.Put(c)) return false;
                }
                continue;
            }
            repeat_ = false;
            if (c == 0) {
                if (!out_.Put(kDle)) return false;
            } else {
                for (unsigned k = 1; k < c; ++k)
                    if (!out_.Put(last_)) return false;
            }
        }
        return !out_.Stopped();
    }
    void Error(int code) override { next_.Error(code); }
    // Writes what is still collected; false when the output asked to stop.
    bool Finish() { return out_.FlushAll(); }

private:
    static constexpr std::uint8_t kDle = 0x90;
    TCodecIO &next_;
    TCodecByteOut out_;
    std::uint8_t last_ = 0;
    bool repeat_ = false;
};
