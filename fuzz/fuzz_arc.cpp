// libFuzzer target of the whole ARC/PAK extractor (TUnArc) and listing, as ARC and as PAK:
// the input is extracted to nowhere and listed (see FuzzOldArchives.h).
#include <cstdint>

#include "engine/formats/arc/duvUnArc.h"
#include "fuzz/FuzzOldArchives.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static TFuzzWorkspace ws("kvarn-fuzz-arc");
    const std::string &file = ws.Write(data, size);
    oldarc::Extract<TUnArc>(file, atArc, 1);
    oldarc::Extract<TUnArc>(file, atPak, 1);
    oldarc::List(file, atArc, 1);
    oldarc::List(file, atPak, 1);
    return 0;
}
