// The whole-extractor fuzz targets of ARJ, ARC/PAK and ZOO (fuzz_arj,
// fuzz_arc, fuzz_zoo): the input is written to a file, listed and extracted
// to nowhere. Passwords are answered once wrongly and then refused; next
// volumes are refused, so a run touches no other file. Every error must be
// one of the engine's, and progress stays within 0 to 100.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/Err_msgs.h"
#include "engine/listing/duvVovOR.h"
#include "fuzz/FuzzWorkspace.h"

namespace oldarc {

inline void Wire(TZipCommon &c) {
    c.FileSpec.Add("*.*");
    c.RecurseDirs = true;
    c.OnError = [](TObject *, const std::string &, const std::string &, const std::string &, std::int32_t code) {
        if (code < 25101 || code > 26899) std::abort();
    };
    c.OnProgress = [](TObject *, std::uint8_t byFile, std::uint8_t byArchive) {
        if (byFile > 100 || byArchive > 100) std::abort();
    };
    c.OnNextVolume = [](TObject *, std::string &, const std::string &, bool, bool &cancel) { cancel = true; };
    c.OnGetPassword = [asked = false](TObject *, const std::string &, std::string &password, bool &tryAgain) mutable {
        tryAgain = !asked;
        if (tryAgain) password = "not the password";
        asked = true;
    };
}

template <class T>
void Extract(const std::string &file, TArcType forced, std::int64_t start) {
    T comp;
    Wire(comp);
    comp.SetArchiveFile(file);
    if (forced != atNA) comp.ForceArcType(forced, start);
    try {
        comp.ExtractToNul();
    } catch (const E_RAISE &) {
        // refused archives end here
    }
}

inline void List(const std::string &file, TArcType forced, std::int64_t start) {
    TVovOR v;
    Wire(v);
    v.OnRead = [](TObject *, std::int32_t, std::int32_t) {};
    v.SetArchiveFile(file);
    if (forced != atNA) v.ForceArcType(forced, start);
    v.Activate();
}

} // namespace oldarc
