// libFuzzer target of TUnAce on arbitrary bytes: the header reader, the
// library's walk (unace.so, loaded from the program's folder) and the
// component, testing every entry. Nothing may be written; the run must end.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "engine/core/Err_msgs.h"
#include "engine/formats/ace/duvUnAce.h"
#include "platform/win32/Win32Files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const std::string path = "/tmp/kvarn-fuzz-ace-" + std::to_string(::getpid()) + ".ace";
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    TUnAce comp;
    comp.SetArchiveFile(win32::ToInsidePath(path));
    comp.FileSpec.Add("*.*");
    comp.OnError = [](TObject *, const std::string &, const std::string &, const std::string &, std::int32_t) {};
    comp.OnEnd = [](TObject *, const std::string &, bool) {};
    try {
        comp.ExtractToVerify();
    } catch (const E_RAISE &) {
        // a file that is no archive
    }
    std::remove(path.c_str());
    return 0;
}
