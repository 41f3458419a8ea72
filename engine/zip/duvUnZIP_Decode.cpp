// TUnZip: decoding one entry's data and holding it to the sizes the archive
// declares.
//
// The declared unpacked size is what the user was shown and what the CRC
// covers, so decoding stops there: a stream that would give more (a few
// kilobytes that inflate without end) is cut and the entry reported as
// damaged, and so is one that gives less or whose deflate stream ends
// without its final block. The decoder core runs behind a TInflateIO of our
// own because its end reason (TDecodeResult) is what tells these cases apart.
#include <algorithm>

#include "engine/core/Err_msgs.h"
#include "engine/zip/duvCrypt.h"
#include "engine/zip/duvInflate.h"
#include "engine/zip/duvUnZIP.h"

namespace {

constexpr std::uint32_t kStored = 0, kDeflated = 8;

// The component's read and write procedures behind the decoder core, with
// the output held to `declared` bytes.
class TZipEntryIO : public TInflateIO {
public:
    TZipEntryIO(TUnZip &c, THandle &in, THandle &out, const std::string &name, bool encrypted,
                std::uint32_t declared)
        : c_(c), in_(in), out_(out), name_(name), encrypted_(encrypted), declared_(declared) {}

    bool diskFailed = false;
    bool overrun = false;       // the stream holds more than the declared size
    std::uint64_t written = 0;  // plain bytes passed on, at most the declared size

    std::uint32_t Fill(std::uint8_t *buf, std::uint32_t max) override {
        std::uint32_t n = Read(buf, max);
        if (n == 0 && c_.ArcType() == atZipMV && !c_.GetCancel()) {
            // A removable disk ended inside the entry: the data go on on the next one.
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
        const std::uint64_t room = declared_ - written;
        if (n > room) {
            overrun = true;
            n = static_cast<std::uint32_t>(room);
        }
        if (n == 0) return;
        // No decryption on the way out: the read procedure decrypted already.
        auto *p = const_cast<std::uint8_t *>(buf);
        const std::uint32_t done = c_.WriteBlock
                                       ? c_.WriteBlock(out_, c_.OutStream, true, n, 32, false, p)
                                       : c_.ExtractWriteProc(out_, c_.OutStream, true, n, 32, false, p);
        if (done != n) c_.RaiseError(name_, "", "", E_WRITEERROR);
        written += n;
        c_.BytesToProcess -= std::min<std::uint64_t>(n, c_.BytesToProcess);
        c_.doBranchProgress(written, declared_, c_.ArchiveTotal);
    }

    // Polled after every flush: an overrun stops the decoder there.
    bool Cancelled() override { return overrun || c_.GetCancel(); }

    void Error(int code) override { c_.RaiseError(name_, "", "", code); }

private:
    std::uint32_t Read(std::uint8_t *buf, std::uint32_t max) {
        return c_.ReadBlock ? c_.ReadBlock(in_, nullptr, buf, encrypted_, 0, max, dtData)
                            : c_.ReadProc(in_, nullptr, buf, encrypted_, 0, max, dtData);
    }

    TUnZip &c_;
    THandle &in_;
    THandle &out_;
    const std::string &name_;
    bool encrypted_;
    std::uint64_t declared_;
};

} // namespace

TUnZip::TDataCheck TUnZip::DecodeEntry(THandle &archive, THandle &out, const TInflateRec &rec) {
    InflateRec = rec;
    const bool encrypted = (rec.BitFlag & ZIP_FLAG_ENCRYPTED) != 0;
    // The encryption header was read already.
    if (encrypted) InflateRec.PackedSize -= std::min<std::uint32_t>(RAND_HEAD_LEN, rec.PackedSize);
    Crc32Val = CRC_MASK;

    if (rec.CompressType == kStored) {
        TInflateRec r = InflateRec;
        std::uint32_t left = Unstore(archive, out, r, FileName(), 32);
        while (left != 0 && ArcType() == atZipMV && !GetCancel()) {
            if (!ZipDiskGetNext(archive, DiskMan().ZipDiskNumber() + 1)) return TDataCheck::DiskFailed;
            r.UnpackedSize = left;
            const std::uint32_t next = Unstore(archive, out, r, FileName(), 32);
            if (next == left) break;   // the new disk gave nothing: no progress to be had
            left = next;
        }
        return left != 0 && !GetCancel() ? TDataCheck::Short : TDataCheck::Whole;
    }

    TZipEntryIO io(*this, archive, out, FileName(), encrypted, InflateRec.UnpackedSize);
    const TDecodeResult r = InflateDecode(io, rec.CompressType, rec.BitFlag, InflateRec.PackedSize,
                                          InflateRec.UnpackedSize);
    if (io.diskFailed) return TDataCheck::DiskFailed;
    if (io.overrun) return TDataCheck::Long;
    if (r.End == TDecodeEnd::Error || r.End == TDecodeEnd::Cancelled) return TDataCheck::Whole;
    if (r.End == TDecodeEnd::BadBlockType || r.End == TDecodeEnd::DataError) {
        const std::uint32_t total = InflateRec.UnpackedSize;
        doBranchProgress(total, total, ArchiveTotal);
        return TDataCheck::Whole;   // the CRC comparison fails it
    }
    // A deflate stream must end with its final block; the packed bytes
    // running out before it is a cut stream, whatever its CRC says.
    if (rec.CompressType == kDeflated && r.End == TDecodeEnd::EndOfInput) return TDataCheck::Short;
    return io.written < InflateRec.UnpackedSize ? TDataCheck::Short : TDataCheck::Whole;
}
