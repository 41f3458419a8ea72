// libFuzzer target of TUnRar through unrar.so (loaded from the program's
// folder): the input is written to a file and extracted with output going
// nowhere, every entry; only engine errors may come out.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/Err_msgs.h"
#include "engine/formats/rar/duvUnRar.h"
#include "fuzz/FuzzWorkspace.h"

namespace {

TFuzzWorkspace &Ws() {
    static TFuzzWorkspace w("kvarn-fuzz-unrar");
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string &file = Ws().Write(data, size);
    TUnRar r;
    r.FileSpec.Add("*.*");
    r.CreateStoredDirs = true;
    r.OnError = [](TObject *, const std::string &, const std::string &, const std::string &, std::int32_t code) {
        if (code < 25101 || code > 26899) std::abort();
    };
    r.OnProgress = [](TObject *, std::uint8_t byFile, std::uint8_t byArchive) {
        if (byFile > 100 || byArchive > 100) std::abort();
    };
    r.OnEnd = [](TObject *, const std::string &, bool) {};
    try {
        r.SetArchiveFile(file);
        r.ForceArcType(atRar, 0);
        r.ExtractToNul();
    } catch (const E_RAISE &) {
    }
    return 0;
}
