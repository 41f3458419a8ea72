// libFuzzer target of the whole ZOO extractor (TUnZoo) and listing: the input is extracted to nowhere
// and listed (see FuzzOldArchives.h).
#include <cstdint>

#include "engine/formats/arc/duvUnZoo.h"
#include "fuzz/FuzzOldArchives.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static TFuzzWorkspace ws("kvarn-fuzz-zoo");
    const std::string &file = ws.Write(data, size);
    oldarc::Extract<TUnZoo>(file, atZoo, 1);
    oldarc::List(file, atZoo, 1);
    return 0;
}
