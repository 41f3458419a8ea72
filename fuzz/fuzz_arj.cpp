// libFuzzer target of the whole ARJ extractor (TUnArj) and listing: the
// input is extracted to nowhere as detection sees it, as ARJ and as a
// self-extractor whose archive starts 16 bytes in (FuzzOldArchives.h).
#include <cstdint>

#include "engine/formats/arj/duvUnArj.h"
#include "fuzz/FuzzOldArchives.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static TFuzzWorkspace ws("kvarn-fuzz-arj");
    const std::string &file = ws.Write(data, size);
    oldarc::Extract<TUnArj>(file, atNA, 0);
    oldarc::Extract<TUnArj>(file, atArj, 1);
    oldarc::Extract<TUnArj>(file, atArjExe, 17);
    oldarc::List(file, atArj, 1);
    return 0;
}
