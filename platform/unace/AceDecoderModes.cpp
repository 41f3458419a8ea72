// The SOUND and PIC steps of method 2: adaptive predictors whose residuals
// are Huffman-coded (SOUND) or Golomb-Rice coded (PIC). All arithmetic is on
// signed integers with arithmetic shifts, as the format defines it; every
// count a stream can drive (Golomb-Rice quotients, widths) is capped.
#include <algorithm>
#include <cstdlib>

#include "platform/unace/AceDecoder.h"

namespace {

// Rebuilds sampled data by predicting each byte from earlier ones, adding a coded residual and
// adapting the predictor to the result. StepSound keeps that state per channel and needs
// ResetSound first; StepPic keeps it per context and needs EnterPic first, which reads the row
// layout. Both steps send their output through EmitToHistory, so later LZ matches can copy it, and
// both end early when a mode instruction fills pending_.
constexpr unsigned kSoundSymbols = 289, kSoundBits = 10, kSoundInstruction = 288;
// The row is the mode minus 3, the column the byte position modulo 4: mode 5 feeds channels 0, 1,
// 0, 2. Entries must stay below the mode's count in kSoundChannels.
constexpr int kSoundMap[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 0, 2}, {1, 0, 2, 0}};
constexpr int kSoundChannels[4] = {1, 2, 3, 3};
constexpr std::uint32_t kMaxQuotient = 1u << 16;
constexpr std::uint64_t kMaxPicWidth = 1u << 20, kMaxPicPlanes = 1u << 8;
// The context sum in StepPic reaches at most 81 * 4 + 9 * 4 + 4 = 364 in magnitude.
constexpr int kPicContexts = 365;
constexpr std::size_t kOutChunk = 1u << 16;

int BitLen(std::uint64_t x) {
    int n = 0;
    while (x != 0) {
        ++n;
        x >>= 1;
    }
    return n;
}
int Signed8(int x) { return static_cast<std::int8_t>(static_cast<std::uint8_t>(x & 0xFF)); }
int Byte(int x) { return x & 0xFF; }

// Bit length of the magnitude of signed8(i).
int Qs(int i) { return i == 0 ? 0 : i <= 128 ? BitLen(static_cast<unsigned>(i)) : BitLen(256u - static_cast<unsigned>(i)); }
// Bit length of the zig-zag form of signed8(j).
int Zw(int j) {
    const int s = Signed8(j);
    return s >= 0 ? BitLen(static_cast<unsigned>(2 * s)) : BitLen(static_cast<unsigned>(-2 * s - 1));
}
int Qp(int d) {
    const int a = std::abs(d);
    const int q = a == 0 ? 0 : a <= 2 ? 1 : a <= 6 ? 2 : a <= 20 ? 3 : 4;
    return d < 0 ? -q : q;
}

// The k low bits come first, then ones worth 2^k each, ended by a zero: with k = 2 the bits 10 110
// give 2 + 4 + 4 = 10. k must not exceed 31, the most Read takes.
std::uint64_t RiceUnsigned(TAceBitReader &in, unsigned k) {
    std::uint64_t v = in.Read(k);
    for (std::uint32_t q = 0; in.Read(1) == 1; ++q) {
        if (q >= kMaxQuotient) throw TAceCorrupt{};
        v += std::uint64_t{1} << k;
    }
    return v;
}
std::int64_t RiceSigned(TAceBitReader &in, unsigned k) {
    const std::uint64_t v = RiceUnsigned(in, k);
    return (v & 1) ? -static_cast<std::int64_t>(v >> 1) - 1 : static_cast<std::int64_t>(v >> 1);
}

// Expresses t relative to r, centred on 128; Produce undoes it modulo 256. For kind 2, t = 130 and
// r = 160, the scaled r is 110, giving 148, and 148 + 110 - 128 is 130 again.
int Derive(int kind, int t, int r) {
    if (kind == 0) return t;
    if (kind == 1) return Byte(128 + t - r);
    return Byte(128 + t - ((r * 11) >> 4));
}
int Produce(int kind, int x, int r) {
    if (kind == 0) return x;
    if (kind == 1) return Byte(x + r - 128);
    return Byte(x + ((r * 11) >> 4) - 128);
}

} // namespace

// Each channel has two tables for ordinary residuals and one for the symbol after a zero run.
// soundLeft_ at 0 makes the next symbol read them all.
void TAceDecoder::ResetSound() {
    const int c = kSoundChannels[mode_.mode - 3];
    channels_.assign(static_cast<std::size_t>(c), TSoundChannel{});
    soundTables_.assign(static_cast<std::size_t>(3 * c), TAceHuffman{});
    soundLeft_ = 0;
}

void TAceDecoder::StepSound() {
    // Only whole groups of four are decoded, so a step that starts with fewer than four bytes left
    // is corrupt.
    const std::uint64_t limit = (origSize_ - emitted_) & ~std::uint64_t{3};
    if (limit == 0) throw TAceCorrupt{};
    const int *map = kSoundMap[mode_.mode - 3];
    std::vector<std::uint8_t> out;
    out.reserve(kOutChunk);
    for (std::uint64_t k = 0; k < limit; ++k) {
        TSoundChannel &c = channels_[static_cast<std::size_t>(map[k & 3])];
        if (c.st != 2) {
            if (soundLeft_ == 0) {
                for (auto &t : soundTables_) t.Read(*in_, kSoundSymbols, kSoundBits);
                soundLeft_ = in_->Read(15);
                if (soundLeft_ == 0) throw TAceCorrupt{};
            }
            --soundLeft_;
            const std::size_t model = static_cast<std::size_t>(3 * map[k & 3] + (c.st == 0 ? c.adaptUse : 2));
            const unsigned s = soundTables_[model].Decode(*in_);
            if (s == kSoundInstruction) {
                EmitToHistory(out.data(), out.size());
                pending_ = ReadMode();
                hasPending_ = true;
                return;
            }
            if (s > kSoundInstruction) throw TAceCorrupt{};
            c.code = static_cast<int>(s);
        }
        int v = 0;
        if (c.st == 0 && c.code >= 32) {
            v = c.code - 32;
            // A decaying sum of residual sizes picks the table for the next symbol: starting from
            // 0, a steady v of 5 stays at or below 40, while a steady 6 climbs to 41 and selects
            // table 1.
            c.adaptCnt = ((c.adaptCnt * 7) >> 3) + v;
            c.adaptUse = c.adaptCnt > 40 ? 1 : 0;
        } else if (c.st == 1) {
            v = c.code;
            c.st = 0;
        } else {
            // A run of zero residuals (entered from state 0 or going on).
            if (c.st == 0) c.st = 2;
            // A code of 2 yields three zero residuals, the last one when it has counted down to 0.
            // State 1 then reads one residual from the third table, without the offset of 32.
            if (c.code == 0)
                c.st = 1;
            else
                --c.code;
            v = 0;
        }
        const int r = (v & 1) ? 255 - (v >> 1) : (v >> 1);
        const int p = Byte((8 * c.last + c.k[0] * c.d[0] + c.k[1] * c.d[1] + c.k[2] * c.d[2] + c.k[3] * c.d[3]) >> 3);
        // errA and errB add up the error sizes of p and of repeating the last sample; the smaller
        // wins, and a tie goes to p.
        const int predict = c.errA > c.errB ? c.last : p;
        const int sample = Byte(r + predict);
        out.push_back(static_cast<std::uint8_t>(sample));
        if (out.size() == kOutChunk) {
            EmitToHistory(out.data(), out.size());
            out.clear();
        }
        // Adjust the channel's predictor to the new sample.
        const int s = Signed8(sample);
        ++c.cnt;
        const int e = Signed8(p - s);
        const int pd = 8 * e;
        for (int i = 0; i < 4; ++i) {
            // These sums show the error had coefficient i been one lower or one higher; e[8] is
            // the error unchanged. Every 32 samples the smallest sum decides which coefficient
            // moves, if one does.
            c.e[static_cast<std::size_t>(2 * i)] += std::abs(pd - c.d[static_cast<std::size_t>(i)]);
            c.e[static_cast<std::size_t>(2 * i + 1)] += std::abs(pd + c.d[static_cast<std::size_t>(i)]);
        }
        c.e[8] += std::abs(pd);
        c.lastDelta = Signed8(s - c.last);
        c.errA += Qs(e & 0xFF);
        c.errB += Qs((c.last - s) & 0xFF);
        c.last = s;
        if (c.cnt % 32 == 0) {
            const std::size_t j = static_cast<std::size_t>(std::min_element(c.e.begin(), c.e.end()) - c.e.begin());
            c.e.fill(0);
            if (j != 8) {
                int &coef = c.k[j >> 1];
                if ((j & 1) == 0 && coef >= -16) --coef;
                if ((j & 1) == 1 && coef <= 16) ++coef;
            }
            if (c.cnt % 256 == 0) {
                // Leaves errA with the share of the last 256 samples, so the choice of predictor
                // follows recent data.
                c.errA -= c.snapA;
                c.snapA = c.errA;
                c.errB -= c.snapB;
                c.snapB = c.errB;
            }
        }
        c.d[3] = c.d[2];
        c.d[2] = c.d[1];
        // This is the change of the delta, so it needs the old d[0] and must come before the line
        // that replaces it.
        c.d[1] = c.lastDelta - c.d[0];
        c.d[0] = c.lastDelta;
    }
    EmitToHistory(out.data(), out.size());
}

void TAceDecoder::EnterPic() {
    const std::uint64_t width = RiceUnsigned(*in_, 12);
    const std::uint64_t planes = RiceUnsigned(*in_, 2);
    if (width == 0 || planes == 0 || width > kMaxPicWidth || planes > kMaxPicPlanes) throw TAceCorrupt{};
    picWidth_ = static_cast<std::uint32_t>(width);
    picPlanes_ = static_cast<std::uint32_t>(planes);
    // The extra planes bytes stay zero and serve as upper-right neighbours beyond the end of the
    // row.
    picPrev_.assign(picWidth_ + picPlanes_, 0);
    picModels_.assign(2 * kPicContexts, TPicContext{});
}

void TAceDecoder::StepPic() {
    const std::uint64_t target = origSize_ - emitted_;
    const std::size_t w = picWidth_, planes = picPlanes_;
    std::uint64_t produced = 0;
    std::vector<std::uint8_t> row(w + planes);
    while (produced < target) {
        if (in_->Read(1) == 0) {
            pending_ = ReadMode();
            hasPending_ = true;
            return;
        }
        std::fill(row.begin(), row.end(), 0);
        for (std::size_t p = 0; p < planes; ++p) {
            int kind = 0;
            TPicContext *model = picModels_.data();
            if (p != 0) {
                kind = static_cast<int>(in_->Read(2));
                if (kind == 3) throw TAceCorrupt{};
                model += kPicContexts;
            }
            int a = kind == 0 ? 0 : 128, b = a, c = a, x = a;
            int d = Derive(kind, picPrev_[p], p > 0 ? picPrev_[p - 1] : 0);
            for (std::size_t col = p; col < w; col += planes) {
                // Within the plane, a lies above the current byte, b to its left, c above left and
                // d above right.
                c = a;
                a = d;
                b = x;
                d = Derive(kind, picPrev_[col + planes], picPrev_[col + planes - 1]);
                // Mirrored gradients share a context: differences 5, -1, 0 give 162 - 9 + 0 = 153,
                // and -5, 1, 0 give the same after abs.
                TPicContext &cx = model[std::abs(81 * Qp(d - a) + 9 * Qp(a - c) + Qp(c - b))];
                const int pred[4] = {a, b, (a + b) >> 1, Byte(a + b - c)};
                // Raised first so that the division below never meets 0; a fresh context has 4 /
                // 1, hence k = 3.
                ++cx.used;
                const int k = BitLen(static_cast<std::uint64_t>(cx.avg / cx.used));
                if (k > 31) throw TAceCorrupt{};
                const std::int64_t e = RiceSigned(*in_, static_cast<unsigned>(k));
                x = static_cast<int>((pred[cx.best] + e) & 0xFF);
                cx.avg += e < 0 ? -e : e;
                if (cx.used == 128) {
                    cx.used = 64;
                    cx.avg >>= 1;
                }
                // Charges each of the four predictors the bit length its own residual would have
                // had; the cheapest serves the context's next use.
                for (int i = 0; i < 4; ++i) cx.err[static_cast<std::size_t>(i)] += Zw((x - pred[i]) & 0xFF);
                cx.best = static_cast<int>(std::min_element(cx.err.begin(), cx.err.end()) - cx.err.begin());
                if (*std::max_element(cx.err.begin(), cx.err.end()) > 127)
                    for (int &v : cx.err) v >>= 1;
                // row[col - 1] belongs to the plane before, already finished for this row, so the
                // planes must be decoded in order.
                row[col] = static_cast<std::uint8_t>(Produce(kind, x, col > 0 ? row[col - 1] : 0));
            }
        }
        std::copy(row.begin(), row.end(), picPrev_.begin());
        // The last row is decoded whole, but only the bytes the file still needs are emitted.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(w, target - produced));
        EmitToHistory(row.data(), n);
        produced += n;
    }
}
