// libFuzzer target of the whole ZIP extraction (TUnZip::ExtractToNul): the
// input is written to a file and extracted once as detection sees it, then
// forced to atZip through the central directory that detection found and
// through the recovery scan of the local headers. Every entry is decoded
// (the output goes nowhere); the password question is answered once with a
// wrong password and then refused, so the cipher check, the retry and the
// refusal all run. Volume and disk questions are refused: a run touches no
// other file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/core/Err_msgs.h"
#include "engine/zip/duvUnZIP.h"
#include "fuzz/FuzzWorkspace.h"

namespace {

TFuzzWorkspace &Ws() {
    static TFuzzWorkspace w("kvarn-fuzz-extract");
    return w;
}

class FuzzExtractor : public TUnZip {
public:
    FuzzExtractor() {
        FileSpec.Add("*.*");
        RecurseDirs = true;
        OnActivate = [](TObject *) {};
        OnDeactivate = [](TObject *) {};
        OnBegin = [this](TObject *, const std::string &name, std::int32_t count, bool &extract) {
            sink_ += name.size() + static_cast<std::size_t>(count);
            extract = true;
        };
        OnEnd = [this](TObject *, const std::string &name, bool pass) {
            sink_ += name.size() + (pass ? 1 : 0);
        };
        OnError = [](TObject *, const std::string &, const std::string &, const std::string &,
                     std::int32_t code) {
            if (code < 25101 || code > 26899) std::abort();
        };
        OnProgress = [this](TObject *, std::uint8_t byFile, std::uint8_t byArchive) {
            if (byFile > 100 || byArchive > 100) std::abort();
            sink_ += byFile + byArchive;
        };
        OnElapsedTime = [](TObject *, float) {};
        OnFileExists = [](TObject *, const std::string &, std::string &, TOverwriteMode &mode) {
            mode = omSkip;
        };
        OnGetPassword = [this](TObject *, const std::string &, std::string &password,
                               bool &tryAgain) {
            tryAgain = !askedOnce_;
            if (tryAgain) password = "not the password";
            askedOnce_ = true;
        };
        OnNextVolume = [](TObject *, std::string &, const std::string &, bool, bool &cancel) {
            cancel = true;
        };
        OnGetZipFirstDisk = [](TObject *, bool &cancel) { cancel = true; };
        OnGetZipLastDisk = [](TObject *, bool &cancel) { cancel = true; };
        OnGetZipNextDisk = [](TObject *, const std::string &, bool &cancel) { cancel = true; };
        OnInsertDisk = [](TObject *, const std::string &, bool &cancel) { cancel = true; };
        OnCorruptZipHeader = [](TObject *, std::uint8_t, bool &cancel) { cancel = false; };
    }
    std::size_t sink_ = 0;

private:
    bool askedOnce_ = false;
};

// forced < 0: as detected; otherwise as atZip with the given header status
// (HS_LOCAL_FOUND alone selects the recovery scan).
void ExtractAs(const std::string &file, int forcedStatus) {
    FuzzExtractor comp;
    comp.SetArchiveFile(file);
    if (forcedStatus >= 0) {
        comp.ForceArcType(atZip, 0);
        comp.HeaderStatus = static_cast<std::uint8_t>(forcedStatus);
    }
    try {
        comp.ExtractToNul();
    } catch (const E_RAISE &) {
        // An archive the extractor refuses (unknown type, unreadable) ends here.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string &file = Ws().Write(data, size);

    ExtractAs(file, -1);
    ExtractAs(file, HS_END_FOUND | HS_CENTRAL_FOUND | HS_LOCAL_FOUND);
    ExtractAs(file, HS_LOCAL_FOUND);
    return 0;
}
