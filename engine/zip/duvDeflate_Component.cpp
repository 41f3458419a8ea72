// DeflateIT: the compressor core driven through a writer's read and write
// procedures, so the source's CRC-32 is computed while reading and the output
// is encrypted (when asked) on its way out.
#include <algorithm>
#include <cstring>

#include "engine/zip/duvDeflate.h"

namespace {

class TComponentIO : public TDeflateIO {
public:
    TComponentIO(TZipCommon &c, TDeflateEntry &e, THandle &in, THandle &out, TStream *inStream,
                 TStream *outStream, bool encrypt)
        : c_(c), e_(e), in_(in), out_(out), inStream_(inStream), outStream_(outStream),
          encrypt_(encrypt), inputSize_(e.BytesToRead) {
        CancelFlag = c.CancelFlagRef();
    }

    std::uint32_t Read(std::uint8_t *buf, std::uint32_t max) override {
        const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(max, e_.BytesToRead));
        if (want == 0) return 0;
        const std::uint32_t n = c_.ReadProc(in_, inStream_, buf, false, 32, want, dtData);
        if (n == 0) return 0;
        e_.BytesToRead -= n;
        c_.BytesToProcess -= std::min<std::uint64_t>(n, c_.BytesToProcess);
        c_.doBranchProgress(inputSize_ - e_.BytesToRead, inputSize_, e_.ArchiveTotal);
        return n;
    }

    void Write(const std::uint8_t *buf, std::uint32_t n) override {
        // The write procedure encrypts in place, and buf may be the window,
        // whose bytes later matches still read: encrypt a copy.
        while (n != 0) {
            const std::uint32_t k = std::min<std::uint32_t>(n, sizeof scratch_);
            std::memcpy(scratch_, buf, k);
            c_.CompressWriteProc(out_, outStream_, true, k, 0, encrypt_, scratch_);
            e_.BytesWritten += k;
            buf += k;
            n -= k;
        }
    }

private:
    TZipCommon &c_;
    TDeflateEntry &e_;
    THandle &in_, &out_;
    TStream *inStream_, *outStream_;
    bool encrypt_;
    std::uint64_t inputSize_;
    std::uint8_t scratch_[4096];
};

} // namespace

std::uint64_t DeflateIT(TZipCommon &Sender, TDeflateEntry &entry, THandle &in, THandle &out,
                        TStream *inStream, TStream *outStream, bool encrypt) {
    TComponentIO io(Sender, entry, in, out, inStream, outStream, encrypt);
    TDeflateOptions options;
    options.Level = Sender.PackLevel;
    options.AllowWholeStore = entry.MayStoreWhole;
    const TDeflateResult r = DeflateEncode(io, options);
    if (r.WholeStored) entry.Method = 0;
    if (entry.InternalAttr == 2 && r.TextType >= 0)
        entry.InternalAttr = static_cast<std::uint16_t>(r.TextType);
    return r.BytesOut;
}
