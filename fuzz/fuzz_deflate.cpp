// libFuzzer target of the deflate compressor core: whatever the input, the
// stream must decode (our decoder core) to exactly that input, and a whole
// stored entry must be the input itself. Header bytes: [0] the level (1 + b
// mod 9) and, in bit 7, whole-entry storing allowed; [1] the input's read
// size in KiB (0: 64 KiB) so refills land anywhere; [2] how many times the
// rest is repeated (so small inputs still slide the window); then the data.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/zip/duvDeflate.h"
#include "engine/zip/duvInflate.h"

namespace {

class TSource : public TDeflateIO {
public:
    TSource(const std::vector<std::uint8_t> &in, std::uint32_t chunk) : in_(in), chunk_(chunk) {}
    std::uint32_t Read(std::uint8_t *buf, std::uint32_t max) override {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>({max, chunk_, in_.size() - pos_}));
        if (n == 0) return 0;
        std::memcpy(buf, in_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    void Write(const std::uint8_t *buf, std::uint32_t n) override {
        if (n == 0) std::abort();
        out.insert(out.end(), buf, buf + n);
    }
    std::vector<std::uint8_t> out;

private:
    const std::vector<std::uint8_t> &in_;
    std::size_t pos_ = 0;
    std::size_t chunk_;
};

class TCheck : public TInflateIO {
public:
    TCheck(const std::vector<std::uint8_t> &packed, const std::vector<std::uint8_t> &plain)
        : packed_(packed), plain_(plain) {}
    std::uint32_t Fill(std::uint8_t *buf, std::uint32_t max) override {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(max, packed_.size() - pos_));
        std::memcpy(buf, packed_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    void Flush(const std::uint8_t *buf, std::uint32_t n) override {
        if (done + n > plain_.size() || std::memcmp(buf, plain_.data() + done, n) != 0) std::abort();
        done += n;
    }
    std::size_t done = 0;

private:
    const std::vector<std::uint8_t> &packed_, &plain_;
    std::size_t pos_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 3) return 0;
    TDeflateOptions o;
    o.Level = 1 + data[0] % 9;
    o.AllowWholeStore = (data[0] & 0x80) != 0;
    const std::uint32_t chunk = data[1] != 0 ? data[1] * 1024u : 65536u;
    std::vector<std::uint8_t> plain;
    for (int i = 0; i <= data[2] % 64; ++i) plain.insert(plain.end(), data + 3, data + size);
    TSource src(plain, chunk);
    const TDeflateResult r = DeflateEncode(src, o);
    if (r.BytesIn != plain.size() || r.BytesOut != src.out.size()) std::abort();
    if (plain.empty()) {
        if (!src.out.empty()) std::abort();
        return 0;
    }
    if (r.WholeStored) {
        if (src.out != plain) std::abort();
        return 0;
    }
    TCheck check(src.out, plain);
    const TDecodeResult d = InflateDecode(check, 8, 0, static_cast<std::uint32_t>(src.out.size()), 0);
    if (d.End != TDecodeEnd::Complete || check.done != plain.size()) std::abort();
    return 0;
}
