// libFuzzer target of cabinet reading: the input is written to a file and
// extracted by TUnCab through cabinet.so (libmspack) with output going
// nowhere, then walked by the format's header reader as the listing walks
// it: every CFFILE must lie inside the input and the walk must move forward.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvFileIO.h"
#include "engine/formats/cab/duvCabHeader.h"
#include "engine/formats/cab/duvUnCab.h"
#include "fuzz/FuzzWorkspace.h"

namespace {

TFuzzWorkspace &Ws() {
    static TFuzzWorkspace w("kvarn-fuzz-cab");
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string &file = Ws().Write(data, size);
    {
        TUnCab c;
        c.FileSpec.Add("*.*");
        c.OnError = [](TObject *, const std::string &, const std::string &, const std::string &, std::int32_t code) {
            if (code < 25101 || code > 26899) std::abort();
        };
        c.OnProgress = [](TObject *, std::uint8_t byFile, std::uint8_t byArchive) {
            if (byFile > 100 || byArchive > 100) std::abort();
        };
        c.OnEnd = [](TObject *, const std::string &, bool) {};
        // A set's next cabinet is never given: the input is one file.
        c.OnNextVolume = [](TObject *, std::string &, const std::string &, bool, bool &cancel) { cancel = true; };
        try {
            c.SetArchiveFile(file);
            c.ForceArcType(atCab, 0);
            c.ExtractToNul();
        } catch (const E_RAISE &) {
        }
    }
    THandle h = duvOpenFileRead(nullptr, file);
    if (h == INVALID_HANDLE) return 0;
    const TCabReadAt readAt = [&](std::uint64_t at, void *buf, std::uint32_t n) {
        return duvSetFilePointer(h, static_cast<std::int64_t>(at), win32::FILE_BEGIN) && duvReadFile(h, buf, n) == n;
    };
    TCabHeader cab;
    if (ReadCabHeader(readAt, 0, size, cab) == TCabReadResult::crOk) {
        std::uint64_t at = cab.FilesAt;
        for (std::uint16_t i = 0; i < cab.Hdr.CFiles; ++i) {
            TCabFileEntry e;
            if (ReadCabFileEntry(readAt, at, size, e) != TCabReadResult::crOk) break;
            if (e.Next <= at || e.Next > size) std::abort();
            (void)CabEntryMethod(cab, e);
            at = e.Next;
        }
    }
    duvCloseFile(h);
    return 0;
}
