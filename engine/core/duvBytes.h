// Bounds-checked little-endian access to byte buffers, for archive bytes that
// may be hostile. Nothing here can read or write outside its span: a reader or
// writer that runs past the end stops, yields zeros and stays !Ok() from then
// on, so a caller may decode a whole record and test Ok() once at the end.
// The offset forms answer false and leave the target alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace duv {

// Whether n bytes at off lie inside a buffer of size bytes (no overflow).
constexpr bool InBounds(std::size_t size, std::size_t off, std::size_t n) {
    return off <= size && n <= size - off;
}

template <class T>
concept LeInt = std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);

// Unchecked decode/encode of a little-endian value; callers below check bounds.
template <LeInt T>
constexpr T LoadLE(const std::uint8_t *p) {
    std::make_unsigned_t<T> v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        v |= static_cast<std::make_unsigned_t<T>>(static_cast<std::make_unsigned_t<T>>(p[i])
                                                  << (8 * i));
    return static_cast<T>(v);
}
template <LeInt T>
constexpr void StoreLE(std::uint8_t *p, T value) {
    auto v = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Value at an offset: false (and out untouched) when it does not fit.
template <LeInt T>
constexpr bool GetLE(std::span<const std::uint8_t> buf, std::size_t off, T &out) {
    if (!InBounds(buf.size(), off, sizeof(T))) return false;
    out = LoadLE<T>(buf.data() + off);
    return true;
}
template <LeInt T>
constexpr bool PutLE(std::span<std::uint8_t> buf, std::size_t off, T value) {
    if (!InBounds(buf.size(), off, sizeof(T))) return false;
    StoreLE<T>(buf.data() + off, value);
    return true;
}

// Sequential reader. Every read past the end fails the reader for good.
class TByteReader {
public:
    constexpr TByteReader() = default;
    constexpr explicit TByteReader(std::span<const std::uint8_t> data) : data_(data) {}
    constexpr TByteReader(const std::uint8_t *data, std::size_t size) : data_(data, size) {}

    constexpr bool Ok() const { return ok_; }
    constexpr std::size_t Pos() const { return pos_; }
    constexpr std::size_t Size() const { return data_.size(); }
    constexpr std::size_t Remaining() const { return data_.size() - pos_; }
    constexpr bool AtEnd() const { return pos_ == data_.size(); }

    // Moves to an absolute offset; past the end fails the reader.
    constexpr bool Seek(std::size_t pos) {
        if (!ok_ || pos > data_.size()) return Fail();
        pos_ = pos;
        return true;
    }
    constexpr bool Skip(std::size_t n) {
        if (!ok_ || !InBounds(data_.size(), pos_, n)) return Fail();
        pos_ += n;
        return true;
    }

    template <LeInt T>
    constexpr T Get() {
        if (!ok_ || !InBounds(data_.size(), pos_, sizeof(T))) {
            Fail();
            return T{};
        }
        T v = LoadLE<T>(data_.data() + pos_);
        pos_ += sizeof(T);
        return v;
    }
    constexpr std::uint8_t U8() { return Get<std::uint8_t>(); }
    constexpr std::uint16_t U16() { return Get<std::uint16_t>(); }
    constexpr std::uint32_t U32() { return Get<std::uint32_t>(); }
    constexpr std::uint64_t U64() { return Get<std::uint64_t>(); }
    constexpr std::int32_t I32() { return Get<std::int32_t>(); }

    // Copies n bytes; on failure dst is zero-filled so no stale data leaks on.
    bool Bytes(void *dst, std::size_t n) {
        if (!ok_ || !InBounds(data_.size(), pos_, n)) {
            if (n) std::memset(dst, 0, n);
            return Fail();
        }
        if (n) std::memcpy(dst, data_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    // The next n bytes as a span (empty and failed when they are not there).
    constexpr std::span<const std::uint8_t> Take(std::size_t n) {
        if (!ok_ || !InBounds(data_.size(), pos_, n)) {
            Fail();
            return {};
        }
        auto s = data_.subspan(pos_, n);
        pos_ += n;
        return s;
    }

private:
    constexpr bool Fail() {
        ok_ = false;
        return false;
    }
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Sequential writer with the same failure rule: nothing is written past the end.
class TByteWriter {
public:
    constexpr TByteWriter() = default;
    constexpr explicit TByteWriter(std::span<std::uint8_t> data) : data_(data) {}
    constexpr TByteWriter(std::uint8_t *data, std::size_t size) : data_(data, size) {}

    constexpr bool Ok() const { return ok_; }
    constexpr std::size_t Pos() const { return pos_; }
    constexpr std::size_t Remaining() const { return data_.size() - pos_; }

    template <LeInt T>
    constexpr bool Put(T value) {
        if (!ok_ || !InBounds(data_.size(), pos_, sizeof(T))) return Fail();
        StoreLE<T>(data_.data() + pos_, value);
        pos_ += sizeof(T);
        return true;
    }
    constexpr bool U8(std::uint8_t v) { return Put(v); }
    constexpr bool U16(std::uint16_t v) { return Put(v); }
    constexpr bool U32(std::uint32_t v) { return Put(v); }
    constexpr bool U64(std::uint64_t v) { return Put(v); }

    bool Bytes(const void *src, std::size_t n) {
        if (!ok_ || !InBounds(data_.size(), pos_, n)) return Fail();
        if (n) std::memcpy(data_.data() + pos_, src, n);
        pos_ += n;
        return true;
    }

private:
    constexpr bool Fail() {
        ok_ = false;
        return false;
    }
    std::span<std::uint8_t> data_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

} // namespace duv
