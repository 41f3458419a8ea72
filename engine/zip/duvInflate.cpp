// ExtractFile and the shared stream state of the decoders: dispatch on the
// method, the component's read and write procedures behind TInflateIO, the
// spanned-disk continuation, progress after every flush. The decoders
// themselves are in duvInflate_Deflate.cpp, _Shrink, _Reduce and _Implode.
#include "engine/zip/duvInflate.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "engine/core/Err_msgs.h"
#include "engine/zip/duvInflate_Stream.h"

namespace duvinflate {
namespace {

// False on processors other than x86-64, so InflateUsePath refuses FastBmi2 there and
// InflateBestPath answers Fast.
bool HasBmi2() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("bmi2");
#else
    return false;
#endif
}

// KVARN_PLAIN_CODECS=1 starts the process on the plain paths.
TInflatePath StartPath() {
    const char *v = std::getenv("KVARN_PLAIN_CODECS");
    // Unset, empty or starting with '0' selects the best path; any other value selects Plain. Only
    // the first character counts, so "01" still means the best path.
    return v == nullptr || *v == '\0' || *v == '0' ? InflateBestPath() : TInflatePath::Plain;
}
// Shared by the whole process. InflateDecode reads it as it enters the deflate decoder, so a
// change applies from the next entry on.
TInflatePath gInflatePath = StartPath();

} // namespace

TInflateStream::TInflateStream(TInflateIO &io_, std::uint32_t packedSize,
                               std::uint32_t unpacked)
    : io(io_), inBuf(new std::uint8_t[kBlockSize]), toRead(packedSize),
      outBuf(new std::uint8_t[kOutCap + kOutSlack]), unpackedSize(unpacked) {}

// Replaces the whole input buffer, so it may be called only once inPos has reached inCount.
// Running dry is remembered in eof, and Fill is not asked again.
bool TInflateStream::RefillInput() {
    if (io.Cancelled()) Stop(TDecodeEnd::Cancelled);
    if (eof) return false;
    const std::uint32_t want = std::min(toRead, kBlockSize);
    if (want == 0) {
        eof = true;
        return false;
    }
    // Clamped so that a Fill that reports more than it was asked for cannot wrap toRead below
    // zero.
    const std::uint32_t n = std::min(io.Fill(inBuf.get(), want), want);
    if (n == 0) {
        eof = true;
        // Comes before the error is noted: TComponentIO::Fill sets cancel when the next disk
        // cannot be had, and that must end as Cancelled, not as a bad block. The error itself
        // waits in pendingError until StopAtEnd, since bits already buffered may still complete
        // the entry.
        if (io.Cancelled()) Stop(TDecodeEnd::Cancelled);
        // The entry claims more bytes than the archive holds.
        pendingError = E_BADBLOCK;
        return false;
    }
    toRead -= n;
    inPos = 0;
    inCount = n;
    return true;
}

// Tops the bit buffer up to at least 57 bits: from 50 it adds one byte and stops at 58, from 56 it
// reaches 64. The new byte is ORed in, so the bits of bitBuf above bitCnt must be zero.
void TInflateStream::SlowRefill() {
    while (bitCnt <= 56) {
        if (inPos == inCount && !RefillInput()) {
            // Past the end: zero bytes, counted so that using them shows.
            bitCnt += 8;
            ++padded;
            continue;
        }
        bitBuf |= std::uint64_t{inBuf[inPos++]} << bitCnt;
        bitCnt += 8;
    }
}

void TInflateStream::StopAtEnd() {
    if (pendingError != 0) Fail(pendingError);
    Stop(TDecodeEnd::EndOfInput);
}

// Returns whole unread bytes to inBuf so that byte-wise reading can follow. Padding was added last
// and goes first: with bitCnt 61 and padded 2, 45 real bits remain, inPos steps back 5 bytes and 5
// bits stay. The step is limited by inPos, because bytes from before the last refill are no longer
// in inBuf; those stay in bitBuf.
void TInflateStream::GiveBack() {
    bitCnt -= 8 * std::min(padded, bitCnt / 8);
    padded = 0;
    const std::uint32_t k = std::min<std::uint32_t>(bitCnt / 8, inPos);
    inPos -= k;
    bitCnt -= 8 * k;
    // Clears the returned bits, which the next refill would otherwise OR over. Zero is handled
    // apart because a shift by 64 is undefined.
    bitBuf &= bitCnt == 0 ? 0 : (~std::uint64_t{0} >> (64 - bitCnt));
}

// Writes the pending bytes in blocks of at most kBlockSize, then may slide the buffer. Callers
// must take outPos afresh afterwards, as it can move.
void TInflateStream::FlushOut() {
    while (flushed < outPos) {
        const std::uint32_t n = std::min(outPos - flushed, kBlockSize);
        io.Flush(outBuf.get() + flushed, n);
        flushed += n;
        produced += n;
        if (io.Cancelled()) {
            // Makes outPos equal flushed, so the final flush in InflateDecode does not write the
            // dropped bytes.
            flushed = outPos;   // the rest is dropped
            Stop(TDecodeEnd::Cancelled);
        }
    }
    // Keeps the last kBlockSize bytes as history for later matches. This must follow the loop
    // above, as the move overwrites earlier output.
    if (outPos >= kSlideAt) {
        std::memmove(outBuf.get(), outBuf.get() + outPos - kBlockSize, kBlockSize);
        outPos = flushed = kBlockSize;
    }
}

void TInflateStream::Stop(TDecodeEnd why) {
    end = why;
    throw TStop{};
}

// Does not return. io.Error may throw an exception of its own, which then takes the place of
// TStop.
void TInflateStream::Fail(int code) {
    end = TDecodeEnd::Error;
    errorCode = code;
    io.Error(code);
    throw TStop{};
}

} // namespace duvinflate

using namespace duvinflate;

TInflatePath InflateBestPath() { return HasBmi2() ? TInflatePath::FastBmi2 : TInflatePath::Fast; }

TInflatePath InflatePath() { return gInflatePath; }

bool InflateUsePath(TInflatePath path) {
    if (path == TInflatePath::FastBmi2 && !HasBmi2()) return false;
    gInflatePath = path;
    return true;
}

void InflateUseFastPath(bool on) { gInflatePath = on ? InflateBestPath() : TInflatePath::Plain; }

TDecodeResult InflateDecode(TInflateIO &io, std::uint32_t method, std::uint16_t bitFlag,
                            std::uint32_t packedSize, std::uint32_t unpackedSize,
                            bool gzipChain) {
    TDecodeResult result;
    if (method != 1 && !(method >= 2 && method <= 6) && method != 8) {
        result.End = TDecodeEnd::Error;
        result.ErrorCode = E_UNKNMETH;
        io.Error(E_UNKNMETH);
        return result;
    }
    std::unique_ptr<TInflateStream> s;
    try {
        s = std::make_unique<TInflateStream>(io, packedSize, unpackedSize);
    } catch (const std::bad_alloc &) {
        result.End = TDecodeEnd::Error;
        result.ErrorCode = E_MEMERR;
        io.Error(E_MEMERR);
        return result;
    }
    bool flushRest = true;
    try {
        // Two levels are needed: the inner handler turns a failed allocation into Fail, and the
        // TStop that this throws is caught by the outer one.
        try {
            switch (method) {
            case 1: DecodeShrink(*s); break;
            case 6: DecodeImplode(*s, (bitFlag & 2) != 0, (bitFlag & 4) != 0); break;
            case 8: DecodeDeflate(*s, gzipChain, gInflatePath); break;
            // Methods 2 to 5 become reduction factors 1 to 4.
            default: DecodeReduce(*s, method - 1); break;
            }
        } catch (const std::bad_alloc &) {
            s->Fail(E_MEMERR);
        }
    } catch (const TStop &) {
        // A raised engine error leaves the output as it is; every other end
        // keeps what was decoded.
        flushRest = s->end != TDecodeEnd::Error || s->errorCode == E_STACKOVERFLOW;
    }
    if (flushRest && s->outPos != s->flushed) {
        try {
            s->FlushOut();
        } catch (const TStop &) {
            // cancelled after the last flush: nothing more to write anyway
        }
    }
    result.End = s->end;
    result.ErrorCode = s->errorCode;
    result.Produced = s->produced;
    return result;
}

// ---------------------------------------------------------------------------
// The component's side.

namespace {

class TComponentIO : public TInflateIO {
public:
    // Takes the expected size from sender.InflateRec, so ExtractFile must fill that in first. The
    // handles are references, so a disk change also reaches the caller's handle.
    TComponentIO(TUnBase &sender, THandle &in, THandle &out, const std::string &name,
                 bool encrypted)
        : c_(sender), in_(in), out_(out), name_(name), encrypted_(encrypted),
          stillExpected_(sender.InflateRec.UnpackedSize) {}

    // Tells a missing disk from a user's cancel, since both end decoding as Cancelled.
    bool diskFailed = false;

    std::uint32_t Fill(std::uint8_t *buf, std::uint32_t max) override {
        std::uint32_t n = Read(buf, max);
        if (n == 0 && c_.ArcType() == atZipMV && !c_.GetCancel()) {
            // The disk ended inside the entry: the data go on on the next one.
            if (!c_.ZipDiskGetNext(in_, c_.DiskMan().ZipDiskNumber() + 1)) {
                diskFailed = true;
                c_.SetCancel(true);
                return 0;
            }
            n = Read(buf, max);
        }
        return n;
    }

    void Flush(const std::uint8_t *buf, std::uint32_t n) override {
        // No decryption on the way out: the read procedure decrypted already.
        const std::uint32_t written =
            c_.WriteBlock ? c_.WriteBlock(out_, c_.OutStream, true, n, 32, false,
                                          const_cast<std::uint8_t *>(buf))
                          : c_.ExtractWriteProc(out_, c_.OutStream, true, n, 32, false,
                                                const_cast<std::uint8_t *>(buf));
        if (written != n) c_.RaiseError(name_, "", "", E_WRITEERROR);
        stillExpected_ -= n;
        c_.BytesToProcess -= std::min<std::uint64_t>(n, c_.BytesToProcess);
        const std::uint32_t total = c_.InflateRec.UnpackedSize;
        // stillExpected_ is signed and goes negative when more comes out than declared: with a
        // total of 100 and 130 bytes written it is -30, and the reported progress is held at 100.
        const std::int64_t done = std::clamp<std::int64_t>(
            std::int64_t{total} - stillExpected_, 0, std::int64_t{total});
        c_.doBranchProgress(static_cast<std::uint64_t>(done), total, c_.ArchiveTotal);
    }

    bool Cancelled() override { return c_.GetCancel(); }

    void Error(int code) override { c_.RaiseError(name_, "", "", code); }

    // Accepts the stored CRC in either form, as the running value or XORed with CRC_MASK. A match
    // that is not ExpectedCrc ends just one member, so the CRC restarts for the next; on a
    // mismatch the running value is left alone.
    bool MemberEnd(std::uint32_t storedCrc) override {
        if (storedCrc == Crc32Val || storedCrc == (Crc32Val ^ CRC_MASK)) {
            if (storedCrc == c_.ExpectedCrc) return true;
            Crc32Val = CRC_MASK;
        }
        return false;
    }

private:
    std::uint32_t Read(std::uint8_t *buf, std::uint32_t max) {
        return c_.ReadBlock ? c_.ReadBlock(in_, nullptr, buf, encrypted_, 0, max, dtData)
                            : c_.ReadProc(in_, nullptr, buf, encrypted_, 0, max, dtData);
    }

    TUnBase &c_;
    THandle &in_;
    THandle &out_;
    const std::string &name_;
    bool encrypted_;
    std::int64_t stillExpected_;
};

} // namespace

bool ExtractFile(TUnBase &Sender, THandle &in, THandle &out, const std::string &fileName,
                 const TInflateRec &rec) {
    Sender.InflateRec = rec;
    const bool encrypted = (rec.BitFlag & 1) != 0;
    // The caller has consumed the encryption header already.
    if (encrypted) Sender.InflateRec.PackedSize -= std::min<std::uint32_t>(12, rec.PackedSize);
    Crc32Val = CRC_MASK;

    const std::uint32_t method = rec.CompressType;
    if (method == 0) {
        TInflateRec r = Sender.InflateRec;
        std::uint32_t left = Sender.Unstore(in, out, r, fileName, 32);
        // Unstore answers the bytes still missing, and each new disk is asked for just those: 1000
        // left, then 400, until none remain.
        while (left != 0 && Sender.ArcType() == atZipMV && !Sender.GetCancel()) {
            if (!Sender.ZipDiskGetNext(in, Sender.DiskMan().ZipDiskNumber() + 1)) return false;
            r.UnpackedSize = left;
            const std::uint32_t next = Sender.Unstore(in, out, r, fileName, 32);
            if (next == left) break;   // the new disk gave nothing: no progress to be had
            left = next;
        }
        return true;
    }
    if (method != 1 && !(method >= 2 && method <= 6) && method != 8) {
        Sender.RaiseErrorStr(fileName, "", "", E_UNKNMETH);
        return true;
    }

    TComponentIO io(Sender, in, out, fileName, encrypted);
    const TDecodeResult r =
        InflateDecode(io, method, rec.BitFlag, Sender.InflateRec.PackedSize,
                      Sender.InflateRec.UnpackedSize, method == 8 && Sender.ArcType() == atGZip);
    if (r.End == TDecodeEnd::BadBlockType) {
        const std::uint32_t total = Sender.InflateRec.UnpackedSize;
        Sender.doBranchProgress(total, total, Sender.ArchiveTotal);
    }
    // Data errors and a user's cancel still answer true; only a disk that could not be had gives
    // false.
    return !io.diskFailed;
}
