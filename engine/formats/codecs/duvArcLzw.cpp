// The LZW decoders of ARC: see duvArcLzw.h. Both keep their tables on the
// heap for the one call, so any number of decodings may run side by side.
#include "engine/formats/codecs/duvArcLzw.h"

#include <array>
#include <memory>
#include <vector>

#include "engine/core/Err_msgs.h"

namespace {

// --- crunch (methods 5 to 7) ------------------------------------------------

constexpr std::uint32_t kCrunchTable = 4096;
// Marks the first character of a string. It lies outside the 12-bit range, so no real code can be
// mistaken for it.
constexpr std::uint16_t kNoPred = 0xFFFF;
constexpr std::uint32_t kCrunchStack = 4096;

// One string: the code of its beginning (pred) plus its last character (foll). next links entries
// whose hashes collided, and 0 ends that chain.
struct TCrunchEntry {
    bool used = false;
    std::uint16_t next = 0;
    std::uint16_t pred = 0;
    std::uint8_t foll = 0;
};

// A code is the index of a table entry, so each string must land in the slot the encoder chose.
// The order of additions and the probing are therefore part of the format.
class TCrunchTable {
public:
    // The characters are hashed like other strings, so their codes are not their values. With the
    // new hash 'A' (65) has key (65535 + 65) & 65535 = 64, and 64 * 15073 masked to 12 bits gives
    // code 2112.
    explicit TCrunchTable(bool newHash) : newHash_(newHash) {
        for (unsigned c = 0; c < 256; ++c) Add(kNoPred, static_cast<std::uint8_t>(c));
    }
    const TCrunchEntry &operator[](std::uint32_t i) const { return t_[i & (kCrunchTable - 1)]; }
    // Puts (pred, foll) where the encoder put it.
    void Add(std::uint16_t pred, std::uint8_t foll) {
        TCrunchEntry &e = t_[Slot(pred, foll)];
        e.used = true;
        e.next = 0;
        e.pred = pred;
        e.foll = foll;
    }

private:
    std::uint32_t Hash(std::uint16_t pred, std::uint8_t foll) const {
        const std::uint32_t key = (static_cast<std::uint32_t>(pred) + foll) & 0xFFFF;
        if (newHash_) return (key * 15073u) & 0xFFF;
        // For 'A' as a first character the key 64 becomes 2112 with the 800 hex bit; its square
        // 4460544 shifted right by 6 is 69696, whose low 12 bits give slot 64.
        const std::uint64_t sq = static_cast<std::uint64_t>((key | 0x0800) & 0xFFFF) * ((key | 0x0800) & 0xFFFF);
        return static_cast<std::uint32_t>(sq >> 6) & 0x0FFF;   // the middle 12 bits
    }
    // Besides finding a slot this links it to the end of the chain, so it may be called only when
    // the entry is then filled. The probe wraps around: from 4000 it starts at 4101 & 4095 = 5.
    // The guards bound both loops by the table size.
    std::uint32_t Slot(std::uint16_t pred, std::uint8_t foll) {
        std::uint32_t local = Hash(pred, foll);
        if (!t_[local].used) return local;
        // The end of the collision chain, then the first free entry from 101 on.
        for (std::uint32_t guard = 0; t_[local].next != 0 && guard < kCrunchTable; ++guard)
            local = t_[local].next & (kCrunchTable - 1);
        std::uint32_t free = (local + 101) & (kCrunchTable - 1);
        for (std::uint32_t guard = 0; t_[free].used && guard < kCrunchTable; ++guard)
            free = (free + 1) & (kCrunchTable - 1);
        t_[local].next = static_cast<std::uint16_t>(free);
        return free;
    }

    std::array<TCrunchEntry, kCrunchTable> t_{};
    bool newHash_;
};

// 12-bit codes, two per three bytes, high nibble first; -1 at the end.
class TCrunchCodes {
public:
    explicit TCrunchCodes(TCodecByteIn &in) : in_(in) {}
    // The bytes AB CD EF hex give the codes ABC and DEF: the low nibble D waits in hold_ for the
    // second call. Input that ends inside a code drops the partial code.
    int Next() {
        if (!second_) {
            const int a = in_.Next();
            if (a < 0) return -1;
            const int b = in_.Next();
            if (b < 0) return -1;
            hold_ = b & 0x0F;
            second_ = true;
            return (a << 4 & 0xFF0) | (b >> 4 & 0x0F);
        }
        second_ = false;
        const int a = in_.Next();
        if (a < 0) return -1;
        return (hold_ << 8 & 0xF00) | a;
    }

private:
    TCodecByteIn &in_;
    int hold_ = 0;
    bool second_ = false;
};

// --- dynamic LZW (methods 8 and 9) ------------------------------------------

constexpr int kClear = 256;
constexpr int kFirst = 257;
constexpr int kInitBits = 9;

// compress 4.0's getcode: a group of n_bits bytes holds eight codes; a new
// group starts when the width changes or the table was cleared.
class TDynCodes {
public:
    TDynCodes(TCodecByteIn &in, int maxBits) : in_(in), maxBits_(maxBits), maxCodeMax_(1 << maxBits) {}
    // freeEnt is the caller's next free code and decides when the width grows, so it must be
    // current at each call. Whatever remains of the old group is dropped when a new one starts.
    int Next(int freeEnt) {
        if (clear_ || offset_ >= size_ || freeEnt > maxCode_) {
            if (freeEnt > maxCode_) {
                ++nBits_;
                // With 9 bits the limit is 511, so a freeEnt of 512 moves to 10 bits. At full
                // width the limit is the table size itself, which freeEnt never exceeds, so the
                // width stops growing.
                maxCode_ = nBits_ >= maxBits_ ? maxCodeMax_ : (1 << nBits_) - 1;
            }
            if (clear_) {
                nBits_ = kInitBits;
                maxCode_ = (1 << nBits_) - 1;
                clear_ = false;
            }
            int got = 0;
            for (; got < nBits_; ++got) {
                const int c = in_.Next();
                if (c < 0) break;
                group_[got] = static_cast<std::uint8_t>(c);
            }
            if (got <= 0) return -1;
            for (int i = got; i < static_cast<int>(group_.size()); ++i) group_[i] = 0;
            offset_ = 0;
            // The bound for offsets where a whole code still fits. Nine bytes at 9 bits give 72 -
            // 8 = 64, so offsets 0 to 63 yield eight codes; a single byte gives 0 and counts as
            // the end.
            size_ = (got << 3) - (nBits_ - 1);
            if (size_ <= 0) return -1;
        }
        const int byte = offset_ >> 3, shift = offset_ & 7;
        // Three bytes suffice: a shift of at most 7 plus a code of at most 13 bits needs 20 of the
        // 24 bits.
        const std::uint32_t word = group_[byte] | group_[byte + 1] << 8 | static_cast<std::uint32_t>(group_[byte + 2]) << 16;
        offset_ += nBits_;
        return static_cast<int>((word >> shift) & ((1u << nBits_) - 1));
    }
    void Clear() { clear_ = true; }

private:
    TCodecByteIn &in_;
    int maxBits_, maxCodeMax_;
    int nBits_ = kInitBits, maxCode_ = (1 << kInitBits) - 1;
    int offset_ = 0, size_ = 0;
    bool clear_ = false;
    std::array<std::uint8_t, 16 + 3> group_{};
};

} // namespace

bool ArcUncrunch(TCodecIO &io, bool newHash) {
    auto table = std::make_unique<TCrunchTable>(newHash);
    TCodecByteIn in(io);
    TCodecByteOut out(io);
    TCrunchCodes codes(in);
    std::vector<std::uint8_t> stack(kCrunchStack);
    std::uint32_t sp = 0;
    // The 256 characters and these 3840 strings fill the table exactly, so Slot finds a free entry
    // at each permitted addition.
    std::uint32_t additions = kCrunchTable - 256;

    int oldcode = codes.Next();
    if (oldcode < 0) return true;   // no data
    std::uint8_t finchar = (*table)[static_cast<std::uint32_t>(oldcode)].foll;
    if (!out.Put(finchar)) return true;
    for (;;) {
        const int newcode = codes.Next();
        if (newcode < 0) break;
        std::uint32_t code = static_cast<std::uint32_t>(newcode);
        const TCrunchEntry *e = &(*table)[code];
        const auto push = [&](std::uint8_t b) {
            if (sp >= kCrunchStack) return false;
            stack[sp++] = b;
            return true;
        };
        bool ok = true;
        if (!e->used) {   // the string about to be made: the previous one + its first character
            code = static_cast<std::uint32_t>(oldcode);
            e = &(*table)[code];
            // The repeated first character is the last one of the new string, so it goes on the
            // stack first and comes out last. After "A", a code for the unfinished "AA" pushes 'A'
            // here and then unwinds the old 'A'.
            ok = push(finchar);
        }
        while (ok && e->pred != kNoPred) {
            ok = push(e->foll);
            e = &(*table)[e->pred];
        }
        // The root of the chain is the string's first character. finchar keeps it for the addition
        // below and for a following code that is not yet in the table.
        if (ok) ok = push(finchar = e->foll);
        if (!ok) {
            // What was decoded before the damage is still delivered.
            out.FlushAll();
            io.Error(E_STACKOVERFLOW);
            return false;
        }
        // Once the table is full it stays as it is and decoding goes on with the existing strings.
        if (additions > 0) {
            table->Add(static_cast<std::uint16_t>(oldcode), finchar);
            --additions;
        }
        // The code as read is kept, not the substitute: in valid data the addition above has just
        // filled its slot.
        oldcode = newcode;
        while (sp > 0)
            if (!out.Put(stack[--sp])) return true;
    }
    out.FlushAll();
    return true;
}

// Here codes index the tables directly, with 0 to 255 standing for the characters themselves.
// prefix holds the code of a string's beginning and suffix its last character.
bool ArcUnsquash(TCodecIO &io, bool squash) {
    TCodecByteIn in(io);
    int maxBits = 13;
    if (!squash) {
        // The width byte precedes the codes, so it must be taken from the input before TDynCodes
        // reads its first group.
        const int width = in.Next();
        if (width < 0) return true;   // no data
        if (width != 12) {
            io.Error(E_INCORRECTBITS);
            return false;
        }
        maxBits = 12;
    }
    const int maxCodeMax = 1 << maxBits;
    std::vector<std::uint16_t> prefix(static_cast<std::size_t>(maxCodeMax), 0);
    std::vector<std::uint8_t> suffix(static_cast<std::size_t>(maxCodeMax), 0);
    for (int c = 0; c < 256; ++c) suffix[c] = static_cast<std::uint8_t>(c);
    std::vector<std::uint8_t> stack(static_cast<std::size_t>(maxCodeMax) + 1);
    TDynCodes codes(in, maxBits);
    TCodecByteOut out(io);
    int freeEnt = kFirst;

    int oldcode = codes.Next(freeEnt);
    if (oldcode < 0) return true;
    if (oldcode >= 256) return false;   // the first code must be a character
    std::uint8_t finchar = static_cast<std::uint8_t>(oldcode);
    if (!out.Put(finchar)) return true;
    for (;;) {
        int code = codes.Next(freeEnt);
        if (code < 0) break;
        if (code == kClear) {
            for (int c = 0; c < 256; ++c) prefix[c] = 0;
            codes.Clear();
            // The code after a clear has no predecessor, yet the loop still adds an entry for it.
            // Starting at 256 sends that meaningless entry to the clear code's own index, and real
            // strings begin at 257 again.
            freeEnt = kFirst - 1;
            code = codes.Next(freeEnt);
            if (code < 0) break;
        }
        const int incode = code;
        std::size_t sp = 0;
        if (code >= freeEnt) {
            if (code > freeEnt) {   // a code no string has yet
                out.FlushAll();
                return false;
            }
            stack[sp++] = finchar;
            code = oldcode;
        }
        // Unwinds from the last character to the first; a value below 256 is a character and ends
        // the chain.
        while (code >= 256) {
            if (sp >= stack.size() - 1) {
                out.FlushAll();
                io.Error(E_STACKOVERFLOW);
                return false;
            }
            stack[sp++] = suffix[static_cast<std::size_t>(code)];
            code = prefix[static_cast<std::size_t>(code)];
        }
        stack[sp++] = finchar = suffix[static_cast<std::size_t>(code)];
        while (sp > 0)
            if (!out.Put(stack[--sp])) return true;
        // A full table is frozen, which also holds freeEnt at the limit TDynCodes uses for its
        // greatest width.
        if (freeEnt < maxCodeMax) {
            prefix[static_cast<std::size_t>(freeEnt)] = static_cast<std::uint16_t>(oldcode);
            suffix[static_cast<std::size_t>(freeEnt)] = finchar;
            ++freeEnt;
        }
        // incode is the code as read; code itself has been unwound to a single character by now.
        oldcode = incode;
    }
    out.FlushAll();
    return true;
}
