// Which engine computes Crc32_buf (declared in duvGbls.h). The table-driven
// code runs on every processor; where the processor multiplies without carry
// (PCLMULQDQ, and VPCLMULQDQ with AVX-512) the CRC of long buffers is folded
// 64 or 256 bytes per step instead. All give the same results; the choice is
// made once at start-up and can be changed to test one against another.
#pragma once

#include <cstdint>

enum class TCrc32Path : std::uint8_t {
    Table,      // slicing by 16 over three streams
    Clmul,      // PCLMULQDQ, four 128-bit lanes
    Clmul512,   // VPCLMULQDQ on AVX-512, four 512-bit registers
};

// The fastest path this processor has.
TCrc32Path Crc32_BestPath();
// The path in use: the best one unless KVARN_PLAIN_CODECS=1 is set.
TCrc32Path Crc32_Path();
// Chooses a path; false (and no change) when the processor lacks it.
bool Crc32_UsePath(TCrc32Path path);
