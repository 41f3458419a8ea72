// The ZIP writer on hostile archives: reading the directory of the archive
// it updates (delete, add, listing), the comment editor, and the offset
// fix-up of the self-extractor builder must neither crash nor read or write
// outside their buffers, whatever the records say.
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "engine/core/Err_msgs.h"
#include "engine/zip/duvMakeSFX.h"
#include "engine/zip/duvZip.h"
#include "fuzz/FuzzWorkspace.h"

namespace {

TFuzzWorkspace &Workspace() {
    static TFuzzWorkspace ws("kvarn-fuzz-zipupdate");
    return ws;
}

template <class F>
void Quietly(F &&f) {
    try {
        f();
    } catch (const E_RAISE &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string &name = Workspace().Write(data, size);
    const std::string dir = name.substr(0, name.rfind('\\') + 1);
    Quietly([&] {
        TZip z;
        z.SetArchiveFile(name);
        z.Switch = swRead;
        z.OnRead = [](TObject *, std::int32_t, std::int32_t) {};
        z.Compress();
    });
    Quietly([&] {
        TZip z;
        z.SetArchiveFile(name);
        z.CommentObjInit();
        if (z.HeadList && z.HeadList->Count() > 0) z.SetComment(0, "fuzz");
        z.SetArchiveComment("c");
        z.CommentObjDone();
    });
    Workspace().Write(data, size);
    Quietly([&] {
        TZip z;
        z.SetArchiveFile(name);
        z.Switch = swDelete;
        z.FileSpec.Add("*.txt");
        z.Compress();
    });
    Workspace().Write(data, size);
    Quietly([&] {
        // A small file of the fuzzer's own as the stub.
        std::ofstream(win32::ToOutsidePath(dir + "KvarnZip.SFX"), std::ios::binary) << "stub";
        TMakeSfx sfx;
        sfx.SetStubDir(dir);
        sfx.SetTargetFile(dir + "out.exe");
        sfx.OnFileExists = [](TObject *, const std::string &, TDateTime, TOverwriteMode &m) { m = omOverwrite; };
        sfx.SetArchiveFile(name);
        sfx.CreateSfx();
    });
    return 0;
}
