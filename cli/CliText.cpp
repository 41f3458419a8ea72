/*
 * Turns text taken from archives into JSON string literals and formats a date-time as separate
 * date and time texts. Neither function keeps state between calls.
 */
#include "cli/CliText.h"

#include <cstdio>

#include "platform/win32/Win32CodePage.h"

namespace cli {

std::string JsonString(const std::string &raw) {
    // The loop copies most bytes from 0x80 up as they stand, so the text must be converted before
    // it starts.
    const std::string s = win32::IsValidUtf8(raw) ? raw : win32::OemToAnsi(raw);
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char ch = s[i];
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
                // A C1 control (U+0080..U+009F): escaped like the C0 ones.
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(s[++i]));
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

void SplitDate(TDateTime dt, std::string &date, std::string &time) {
    int y, mo, d, h, mi, s;
    DecodeDateTime(dt, y, mo, d, h, mi, s);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d);
    date = buf;
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, mi, s);
    time = buf;
}

} // namespace cli
