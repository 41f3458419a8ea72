// libFuzzer target of the RAR block reader: arbitrary bytes are searched for
// a marker (as for a self-extractor) and walked block by block; the walk must
// always move forward and never report data outside the input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/formats/rar/duvRarWalk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const rarwalk::TReadAt readAt = [&](std::uint64_t at, void *buf, std::uint32_t n) {
        if (at > size || n > size - at) return false;
        std::memcpy(buf, data + at, n);
        return true;
    };
    std::uint64_t marker = 0;
    if (!rarwalk::FindMarker(readAt, size, 0, true, marker)) return 0;
    rarwalk::TRarVolume v;
    if (rarwalk::ReadVolume(readAt, size, marker, v) != rarwalk::TWalk::Ok) return 0;
    std::uint64_t pos = v.FirstBlock;
    for (;;) {
        rarwalk::TRarBlock b;
        if (rarwalk::ReadBlock(readAt, size, v, pos, b) != rarwalk::TWalk::Ok || b.IsEnd) break;
        if (b.Next <= pos || b.Next > size || b.DataOffset < pos || b.DataOffset > b.Next) std::abort();
        if (b.IsFile && !b.Directory && b.Method == '0' && b.DataOffset + b.PackedSize > size) std::abort();
        pos = b.Next;
    }
    (void)rarwalk::DecodeUnicodeName(std::string(reinterpret_cast<const char *>(data), std::min<std::size_t>(size, 64)),
                                     std::string(reinterpret_cast<const char *>(data), size));
    return 0;
}
