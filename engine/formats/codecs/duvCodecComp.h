// TCodecIO over an extractor: packed bytes come through the component's
// read procedure (ReadBlock, decrypting when asked), plain bytes go out
// through its write procedure (WriteBlock) with the running CRC of the given
// width, counted for progress; a cancel stops the decoder, and so does the
// entry's plain size once it has come out.
#pragma once

#include <algorithm>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvBase.h"
#include "engine/formats/codecs/duvCodecIO.h"

class TUnBaseCodecIO : public TCodecIO {
public:
    TUnBaseCodecIO(TUnBase &comp, THandle &in, THandle &out, std::uint8_t crcWidth, bool decrypt,
                   std::uint32_t unpacked)
        : c_(comp), in_(in), out_(out), crc_(crcWidth), decrypt_(decrypt), total_(unpacked) {}
    std::uint32_t Fill(std::uint8_t *buf, std::uint32_t max) override {
        return c_.ReadBlock(in_, nullptr, buf, decrypt_, 0, max, dtData);
    }
    bool Flush(const std::uint8_t *buf, std::uint32_t n) override {
        // Never more than the entry's plain size: the rest is not the entry's.
        n = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, total_ - done_));
        if (n == 0) return false;
        if (c_.WriteBlock(out_, c_.OutStream, true, n, crc_, false, const_cast<std::uint8_t *>(buf)) == 0)
            c_.RaiseError(c_.FileName(), "", "", E_WRITEERROR);
        done_ += n;
        c_.BytesToProcess -= std::min<std::uint64_t>(n, c_.BytesToProcess);
        c_.doBranchProgress(done_, total_, c_.ArchiveTotal);
        return done_ < total_ && !c_.GetCancel();
    }
    void Error(int code) override {
        c_.RaiseErrorStr(c_.WriteToFile() ? c_.FileName() : c_.StoredName, "", "", code);
    }
    std::uint64_t Done() const { return done_; }

private:
    TUnBase &c_;
    THandle &in_, &out_;
    std::uint8_t crc_;
    bool decrypt_;
    std::uint64_t total_, done_ = 0;
};
