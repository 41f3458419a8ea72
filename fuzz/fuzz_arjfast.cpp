// libFuzzer target of ARJ method 4 (ArjDecodeFast). Bytes 0-2 give the
// entry's plain size (at most 16 MiB), byte 3 the size of the reads the
// input is handed out in (0: whole blocks); the rest is the packed stream.
// The output must never pass the plain size; a success must reach it.
#include <cstdint>
#include <cstdlib>

#include "engine/formats/codecs/duvArjFast.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint32_t unpacked = data[0] | data[1] << 8 | std::uint32_t{data[2]} << 16;
    TMemoryCodecIO io(data + 4, size - 4, SIZE_MAX, data[3] ? data[3] : 32768);
    const bool ok = ArjDecodeFast(io, unpacked);
    if (io.out.size() > unpacked) std::abort();
    if (ok && io.out.size() != unpacked) std::abort();
    return 0;
}
