// libFuzzer target of text decoding: the input is written to a file and
// decoded by TUUDecode with output going nowhere (no further volumes), and
// fed line by line to the text reader, whose section start must agree with
// FindUUSection and whose output can never outgrow its input.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/Err_msgs.h"
#include "engine/formats/uue/duvUUDecode.h"
#include "engine/formats/uue/duvUUText.h"
#include "fuzz/FuzzWorkspace.h"

namespace {

TFuzzWorkspace &Ws() {
    static TFuzzWorkspace w("kvarn-fuzz-uue");
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string &file = Ws().Write(data, size);
    TUUDecode d;
    d.FileSpec.Add("*.*");
    d.OnError = [](TObject *, const std::string &, const std::string &, const std::string &, std::int32_t code) {
        if (code < 25101 || code > 26899) std::abort();
    };
    d.OnProgress = [](TObject *, std::uint8_t byFile, std::uint8_t byArchive) {
        if (byFile > 100 || byArchive > 100) std::abort();
    };
    d.OnNextVolume = [](TObject *, std::string &, const std::string &, bool, bool &cancel) { cancel = true; };
    d.OnEnd = [](TObject *, const std::string &, bool) {};
    try {
        d.SetArchiveFile(file);
        d.ForceArcType(atUue, 1);
        d.ExtractToNul();
    } catch (const E_RAISE &) {
    }

    TUULineSplitter split;
    split.Feed(data, size);
    TUUTextReader reader;
    std::string line, out;
    bool begun = false;
    while (split.Next(line, true)) {
        if (reader.Line(line, out) == TUUTextReader::TStep::Begin) begun = true;
        if (out.size() > size) std::abort();
    }
    reader.InputEnded(out);
    if (out.size() > size) std::abort();
    std::string name;
    TUUKind kind = TUUKind::Unknown;
    if (begun != FindUUSection(data, size, name, kind)) std::abort();
    return 0;
}
