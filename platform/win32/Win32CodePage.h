// OEM <-> ANSI conversion. ANSI is the system code page, UTF-8 here; OEM is
// code page 437 unless KVARN_OEMCP names another code page iconv knows
// (a number such as 850 becomes "CP850"; a name is passed through).
#pragma once

#include <cstdint>
#include <string>

namespace win32 {

std::string OemCodePageName();            // "CP437" by default
// Bytes that cannot be converted become '?'. Pure ASCII passes unchanged.
std::string OemToAnsi(const std::string &oem);
std::string AnsiToOem(const std::string &ansi);
bool IsValidUtf8(const std::string &s);
// Appends the UTF-8 form of a code point (names decoded from UTF-16 or RAR's
// Unicode name form).
void AppendUtf8(std::string &out, std::uint32_t codePoint);

} // namespace win32
