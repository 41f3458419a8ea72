// Texts of sizes, counts and dates as the archiver shows them.
#pragma once

#include <QString>
#include <cstdint>

#include "engine/core/duvGbls.h"

namespace kvarn {

// Digits grouped by commas from the right: 1234567 -> "1,234,567".
QString GroupDigits(std::uint64_t n);
// Shifts right by 10 bits while above 50,000 and names the unit:
// 50,000 -> "50,000"; 50,001 -> "48 KB"; 123,456,789 -> "117 MB". Sums of
// sizes may pass 4 GB, so the value is 64-bit (GB is then reachable).
QString SizeText(std::uint64_t n);
// Packed size as a whole percentage of the original, rounded, not capped
// (a stored entry with headers passes 100); 0 for an empty original. The
// rows, the status bar and the archive's properties all show this.
int RatioPercent(std::uint64_t packed, std::uint64_t unpacked);
// "yyyy-mm-dd hh:nn".
QString ListDateText(TDateTime dt);

} // namespace kvarn
