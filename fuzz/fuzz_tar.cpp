// libFuzzer target of TAR reading: the input is written to a file and
// extracted by TUnTar with output going nowhere (every entry, hard links
// resolved through the archive), then walked by the writer's header reader as
// an update of a delete that matches nothing would read it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/Err_msgs.h"
#include "engine/formats/tar/duvUnTar.h"
#include "fuzz/FuzzWorkspace.h"

namespace {

TFuzzWorkspace &Ws() {
    static TFuzzWorkspace w("kvarn-fuzz-tar");
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string &file = Ws().Write(data, size);
    TUnTar t;
    t.FileSpec.Add("*.*");
    t.RecurseDirs = true;
    t.OnError = [](TObject *, const std::string &, const std::string &, const std::string &, std::int32_t code) {
        if (code < 25101 || code > 26899) std::abort();
    };
    t.OnProgress = [](TObject *, std::uint8_t byFile, std::uint8_t byArchive) {
        if (byFile > 100 || byArchive > 100) std::abort();
    };
    t.OnEnd = [](TObject *, const std::string &, bool) {};
    t.ForceArcType(atTar, 0);
    try {
        t.SetArchiveFile(file);
        t.ForceArcType(atTar, 0);
        t.ExtractToNul();
    } catch (const E_RAISE &) {
    }
    // The walk itself, entry after entry, must always move forward.
    THandle h = duvOpenFileRead(nullptr, file);
    if (h == INVALID_HANDLE) return 0;
    std::int64_t pos = 0;
    TTarEntry e;
    while (ReadTarEntry(h, pos, size, e) == TTarStep::Entry) {
        if (e.Next <= pos || e.Data < e.Header || e.Header < e.Start) std::abort();
        if (static_cast<std::uint64_t>(e.Data) + e.Size > size) std::abort();
        pos = e.Next;
    }
    duvCloseFile(h);
    return 0;
}
