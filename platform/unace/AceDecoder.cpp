// The ACE decoder: the LZ77 blocks, the mode loop of method 2, and the
// DELTA and EXE steps. SOUND and PIC live in AceDecoderModes.cpp.
#include "platform/unace/AceDecoder.h"

#include <algorithm>

namespace {

// Turns one packed file into output by running step after step, each chosen by the current mode,
// until the declared size has gone to the sink. DecodeFile lends the bit reader and the sink to
// the members and Run drives the steps. The LZ, EXE and DELTA steps take raw bytes from DecodeLz,
// which enters them in the ring before a filter changes them, so matches refer to unfiltered data.
// A mode instruction ends a step and waits in pending_ until Run takes it up. Bad data and a
// refusing sink unwind as exceptions, which DecodeFile turns into results.
struct TAceAbort {};

constexpr unsigned kMainSymbols = 284, kLenSymbols = 255, kMaxBits = 11;
constexpr unsigned kModeInstruction = 283;
constexpr std::size_t kChunk = 1u << 16;   // output handed on in pieces of this size

} // namespace

// The ring starts uninitialised; available_ keeps distances within bytes already written.
TAceDecoder::TAceDecoder() : window_(new std::uint8_t[kWindowSize]) {}
TAceDecoder::~TAceDecoder() = default;

void TAceDecoder::ResetHistory() {
    winPos_ = 0;
    available_ = 0;
}

void TAceDecoder::AddToHistory(const std::uint8_t *data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) Put(data[i]);
}

TAceDecodeResult TAceDecoder::DecodeFile(int method, std::uint64_t origSize, const TAceSource &source,
                                         const TAceSink &sink) {
    // Answered before a reader exists, since its constructor already pulls from the source.
    if (origSize == 0) return TAceDecodeResult::drOk;
    if (method != 1 && method != 2) return TAceDecodeResult::drCorrupt;
    try {
        TAceBitReader reader(source);
        in_ = &reader;
        sink_ = &sink;
        origSize_ = origSize;
        Run(method);
    } catch (const TAceCorrupt &) {
        in_ = nullptr;
        return TAceDecodeResult::drCorrupt;
    } catch (const TAceAbort &) {
        in_ = nullptr;
        return TAceDecodeResult::drAborted;
    }
    in_ = nullptr;
    return TAceDecodeResult::drOk;
}

void TAceDecoder::Run(int method) {
    method_ = method;
    emitted_ = 0;
    blockLeft_ = 0;
    // Distances are stored minus one, so these zeros make a repeated distance refer to the last
    // byte until new ones arrive.
    dist_ = {};
    mode_ = pending_ = TMode{};
    hasPending_ = false;
    deltaLast_ = 0;
    carry_.clear();
    while (emitted_ < origSize_) {
        if (hasPending_) {
            if (pending_.mode != mode_.mode) {
                if (pending_.mode >= 3 && pending_.mode <= 6) {
                    // ResetSound takes the channel count from mode_.mode, so the new mode is
                    // stored first. Naming the same mode again keeps the adapted channels.
                    mode_.mode = pending_.mode;
                    ResetSound();
                }
                // EnterPic reads its header from the bits right behind the mode instruction, so it
                // must run before a step reads on.
                if (pending_.mode == 7) EnterPic();
            }
            mode_ = pending_;
            hasPending_ = false;
            // Bytes held back by StepLz go on into a following EXE step; before another mode they
            // leave unconverted, and may themselves complete the file.
            if (!carry_.empty() && mode_.mode != 2) {
                Emit(carry_.data(), carry_.size());
                carry_.clear();
            }
            if (emitted_ >= origSize_) break;
        }
        const std::uint64_t before = emitted_;
        switch (mode_.mode) {
        case 0: StepLz(false); break;
        case 1: StepDelta(); break;
        case 2: StepLz(true); break;
        case 7: StepPic(); break;
        default: StepSound(); break;
        }
        // A step must emit, ask for a mode or hold bytes back; otherwise this loop could turn
        // forever.
        if (emitted_ == before && !hasPending_ && carry_.empty()) throw TAceCorrupt{};
    }
}

void TAceDecoder::ReadBlockHeader() {
    mainTable_.Read(*in_, kMainSymbols, kMaxBits);
    lenTable_.Read(*in_, kLenSymbols, kMaxBits);
    blockLeft_ = in_->Read(15);
    // A count of 0 would wrap round at the decrement in DecodeLz.
    if (blockLeft_ == 0) throw TAceCorrupt{};
}

TAceDecoder::TMode TAceDecoder::ReadMode() {
    TMode m;
    m.mode = static_cast<int>(in_->Read(8));
    if (m.mode > 7) throw TAceCorrupt{};
    if (m.mode == 1) {
        m.dist = in_->Read(8);
        m.len = in_->Read(17);
    } else if (m.mode == 2) {
        m.exe = in_->Read(8);
    }
    return m;
}

bool TAceDecoder::DecodeLz(std::vector<std::uint8_t> &buf, std::size_t soft, std::size_t limit, bool allowModes) {
    while (buf.size() < soft) {
        if (blockLeft_ == 0) ReadBlockHeader();
        --blockLeft_;
        const unsigned s = mainTable_.Decode(*in_);
        if (s <= 255) {
            buf.push_back(static_cast<std::uint8_t>(s));
            Put(static_cast<std::uint8_t>(s));
            continue;
        }
        std::uint32_t d = 0;
        std::size_t len = 0;
        if (s <= 259) {
            const unsigned slot = s - 256;
            const unsigned l = lenTable_.Decode(*in_);
            if (l > kLenSymbols) throw TAceCorrupt{};   // 0..255: a table may hold N + 1 lengths
            // The slot's value becomes the newest; the others keep their order.
            const std::size_t at = 3 - slot;
            // With distances A B C D, newest last, slot 1 takes C and leaves A B D C.
            d = dist_[at];
            for (std::size_t i = at; i < 3; ++i) dist_[i] = dist_[i + 1];
            dist_[3] = d;
            len = l + (slot <= 1 ? 2u : 3u);
        } else if (s <= 282) {
            const unsigned w = s - 260;
            // Symbol 265 gives w = 5, so d is 16 plus four bits: 16..31. The largest w, 22, ends
            // at 4194303, which as a distance is exactly the window size.
            d = w < 2 ? w : (1u << (w - 1)) + in_->Read(w - 1);
            const unsigned l = lenTable_.Decode(*in_);
            if (l > kLenSymbols) throw TAceCorrupt{};   // 0..255: a table may hold N + 1 lengths
            dist_ = {dist_[1], dist_[2], dist_[3], d};
            len = l + (d <= 255 ? 2u : d <= 8191 ? 3u : 4u);
        } else if (s == kModeInstruction && allowModes) {
            pending_ = ReadMode();
            hasPending_ = true;
            return true;
        } else {
            throw TAceCorrupt{};
        }
        const std::uint64_t distance = std::uint64_t{d} + 1;
        // buf.size() is below soft, which the callers keep within limit, so the subtraction cannot
        // wrap. available_ counts on past the ring's size, hence the separate window test.
        if (len > limit - buf.size() || distance > available_ || distance > kWindowSize) throw TAceCorrupt{};
        std::uint32_t from = (winPos_ - static_cast<std::uint32_t>(distance)) & kWindowMask;
        // Copied byte by byte because source and target may overlap: distance 1 with length 5
        // repeats the last byte five times.
        for (std::size_t i = 0; i < len; ++i) {
            const std::uint8_t b = window_[from];
            from = (from + 1) & kWindowMask;
            buf.push_back(b);
            Put(b);
        }
    }
    return false;
}

void TAceDecoder::Emit(const std::uint8_t *data, std::size_t n) {
    if (n == 0) return;
    if (n > origSize_ - emitted_) throw TAceCorrupt{};
    if (!(*sink_)(data, n)) throw TAceAbort{};
    emitted_ += n;
}

// For SOUND and PIC, whose output does not pass through DecodeLz. The size is checked before the
// history changes.
void TAceDecoder::EmitToHistory(const std::uint8_t *data, std::size_t n) {
    if (n > origSize_ - emitted_) throw TAceCorrupt{};
    AddToHistory(data, n);
    Emit(data, n);
}

// Turns absolute targets back into relative operands by subtracting the opcode's offset in the
// file: with mode_.exe set, E8 at offset 0x100 with operand 0x500 becomes 0x400. It stops where
// fewer than four bytes follow p, so at most four bytes are left for the caller to hold back or
// emit.
void TAceDecoder::ExeFilter(std::vector<std::uint8_t> &buf, std::size_t &p, std::uint64_t base) const {
    const std::size_t l = buf.size();
    while (p + 4 < l) {
        std::uint8_t *op = buf.data() + p + 1;
        const auto at = static_cast<std::uint32_t>(base + p);
        if (buf[p] == 0xE8 && mode_.exe != 0) {
            std::uint32_t v = op[0] | op[1] << 8 | op[2] << 16 | static_cast<std::uint32_t>(op[3]) << 24;
            v -= at;
            for (int i = 0; i < 4; ++i) op[i] = static_cast<std::uint8_t>(v >> (8 * i));
            p += 5;
        } else if (buf[p] == 0xE8 || buf[p] == 0xE9) {
            const auto v = static_cast<std::uint16_t>((op[0] | op[1] << 8) - at);
            op[0] = static_cast<std::uint8_t>(v);
            op[1] = static_cast<std::uint8_t>(v >> 8);
            p += 3;
        } else {
            ++p;
        }
    }
}

void TAceDecoder::StepLz(bool exeMode) {
    std::vector<std::uint8_t> buf = std::move(carry_);
    carry_.clear();
    std::size_t p = 0;
    for (;;) {
        const std::uint64_t need = origSize_ - emitted_;   // buf holds the first of these
        const std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(need, buf.size() + kChunk));
        // A match may overrun the chunk but not the file, hence two limits. Both count carried
        // bytes, which are not emitted yet.
        const bool gotMode = buf.size() < limit && DecodeLz(buf, limit, static_cast<std::size_t>(need), method_ == 2);
        const bool done = gotMode || buf.size() >= need;
        if (!exeMode) {
            Emit(buf.data(), buf.size());
            buf.clear();
            if (done) return;
            continue;
        }
        ExeFilter(buf, p, emitted_);
        if (!done) {
            // Bytes from p on may be the start of an instruction cut by the chunk.
            Emit(buf.data(), p);
            buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(p));
            p = 0;
            continue;
        }
        std::size_t keep = buf.size();
        if (gotMode) {
            // An opcode whose operand a mode switch cut goes on with the next step.
            for (std::size_t q = p; q < buf.size(); ++q)
                if (buf[q] == 0xE8 || buf[q] == 0xE9) {
                    keep = q;
                    break;
                }
        }
        Emit(buf.data(), keep);
        carry_.assign(buf.begin() + static_cast<std::ptrdiff_t>(keep), buf.end());
        return;
    }
}

void TAceDecoder::StepDelta() {
    const unsigned dist = mode_.dist, len = mode_.len;
    if (dist == 0 || len == 0) throw TAceCorrupt{};
    const unsigned ps = len / dist;
    // ps is the length of one plane: len 12 with dist 3 gives 4. len 7 with dist 2 gives 3, which
    // does not divide 7 and would take the interleaving below past the end of b.
    if (ps == 0 || len % ps != 0 || len > origSize_ - emitted_) throw TAceCorrupt{};
    std::vector<std::uint8_t> b;
    b.reserve(len);
    if (DecodeLz(b, len, len, true)) {
        if (!b.empty()) throw TAceCorrupt{};   // a switch in the middle of a block
        return;
    }
    // The bytes are differences; deltaLast_ carries the running sum from block to block within a
    // file.
    for (auto &x : b) {
        x = static_cast<std::uint8_t>(x + deltaLast_);
        deltaLast_ = x;
    }
    std::vector<std::uint8_t> out;
    out.reserve(len);
    // Takes byte j of each plane in turn: with len 12 and ps 4 the order starts b[0], b[4], b[8],
    // b[1].
    for (unsigned j = 0; j < ps; ++j)
        for (unsigned s = 0; s < len; s += ps) out.push_back(b[s + j]);
    Emit(out.data(), out.size());
}
