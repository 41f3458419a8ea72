// libFuzzer target of BH reading: the input is written to a file and
// extracted by TUnBh with output going nowhere (every entry, a password
// offered for the encrypted ones), then walked by the header reader the
// listing and the writer share, which must always move forward and keep
// every entry inside the input.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvFileIO.h"
#include "engine/formats/bh/duvUnBh.h"
#include "fuzz/FuzzWorkspace.h"

namespace {

TFuzzWorkspace &Ws() {
    static TFuzzWorkspace w("kvarn-fuzz-bh");
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string &file = Ws().Write(data, size);
    TUnBh b;
    b.FileSpec.Add("*.*");
    b.Password = "fuzz";
    b.OnError = [](TObject *, const std::string &, const std::string &, const std::string &, std::int32_t code) {
        if (code < 25101 || code > 26899) std::abort();
    };
    b.OnProgress = [](TObject *, std::uint8_t byFile, std::uint8_t byArchive) {
        if (byFile > 100 || byArchive > 100) std::abort();
    };
    b.OnGetPassword = [](TObject *, const std::string &, std::string &pw, bool &again) {
        pw = "fuzz";
        again = true;
    };
    b.OnEnd = [](TObject *, const std::string &, bool) {};
    try {
        b.SetArchiveFile(file);
        b.ForceArcType(atBh, 0);
        b.ExtractToNul();
    } catch (const E_RAISE &) {
    }
    const TBhReadAt at = [&](std::uint64_t o, void *buf, std::uint32_t n) {
        if (o > size || n > size - o) return false;
        std::copy_n(data + o, n, static_cast<std::uint8_t *>(buf));
        return true;
    };
    TBhEntry e;
    for (std::uint64_t pos = 0; ReadBhHeader(at, pos, size, e) == TBhReadResult::brOk; pos = e.Next) {
        if (e.Next <= pos || e.Next > size || e.DataOffset < e.CommentOffset) std::abort();
    }
    return 0;
}
