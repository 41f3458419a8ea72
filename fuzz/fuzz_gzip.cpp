// libFuzzer target of gzip and compress reading: the input is written to a
// file and extracted by TUnGZip in test mode, so every member is inflated,
// its trailer searched, a TAR found inside tested in turn (through a
// temporary file the run removes) and a .Z decoded by unlzw.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/Err_msgs.h"
#include "engine/formats/tar/duvUnGZip.h"
#include "fuzz/FuzzWorkspace.h"

namespace {

TFuzzWorkspace &Ws() {
    static TFuzzWorkspace w("kvarn-fuzz-gzip");
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string &file = Ws().Write(data, size);
    TUnGZip g;
    g.FileSpec.Add("*.*");
    g.OnError = [](TObject *, const std::string &, const std::string &, const std::string &, std::int32_t code) {
        if (code < 25101 || code > 26899) std::abort();
    };
    g.OnProgress = [](TObject *, std::uint8_t byFile, std::uint8_t byArchive) {
        if (byFile > 100 || byArchive > 100) std::abort();
    };
    g.OnEnd = [](TObject *, const std::string &, bool) {};
    try {
        g.SetArchiveFile(file);
        g.ForceArcType(atGZip, 0);
        g.ExtractToVerify();
    } catch (const E_RAISE &) {
    }
    return 0;
}
