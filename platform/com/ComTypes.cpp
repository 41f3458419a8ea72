// GUID texts and UTF-16 conversion for the COM layer.
#include "platform/com/ComTypes.h"

#include <cstdio>

namespace com {

// Converts GUIDs to and from their registry text, and UTF-8 to UTF-16. Parsing checks length and
// punctuation first, so that digits can be read at fixed positions, and fills the caller's GUID
// once all of them have proved valid. The UTF-16 conversion reports no failure: it puts a
// replacement character for a sequence it rejects and goes on.
std::string GuidToString(const GUID &g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

namespace {

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// n hex digits at text[pos]; false when one is not a digit.
bool ReadHex(const std::string &text, size_t pos, int n, std::uint32_t &value) {
    value = 0;
    for (int i = 0; i < n; ++i) {
        const int d = Hex(text[pos + static_cast<size_t>(i)]);
        if (d < 0) return false;
        // Each digit moves the earlier ones up four bits: "1F" gives 1, then 1 << 4 | 15 = 31.
        // Eight digits just fill the 32 bits.
        value = value << 4 | static_cast<std::uint32_t>(d);
    }
    return true;
}

} // namespace

bool GuidFromString(const std::string &text, GUID &guid) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' ||
        text[14] != '-' || text[19] != '-' || text[24] != '-')
        return false;
    GUID g;
    std::uint32_t v = 0;
    if (!ReadHex(text, 1, 8, v)) return false;
    g.Data1 = v;
    if (!ReadHex(text, 10, 4, v)) return false;
    g.Data2 = static_cast<std::uint16_t>(v);
    if (!ReadHex(text, 15, 4, v)) return false;
    g.Data3 = static_cast<std::uint16_t>(v);
    // The step from 22 to 25 jumps the hyphen at 24.
    static const size_t bytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text, bytePos[i], 2, v)) return false;
        g.Data4[i] = static_cast<std::uint8_t>(v);
    }
    guid = g;
    return true;
}

std::u16string Utf8ToUtf16(const std::string &text) {
    std::u16string out;
    out.reserve(text.size());
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        // These defaults stand when decoding fails: one replacement character for one byte, so
        // reading resumes at the very next byte. E2 82 41 gives U+FFFD twice, then "A".
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else {
            const size_t need = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
            bool ok = need != 0 && i + need <= n;
            char32_t v = need == 4 ? c & 0x07u : need == 3 ? c & 0x0Fu : c & 0x1Fu;
            for (size_t k = 1; ok && k < need; ++k) {
                if ((s[i + k] & 0xC0) != 0x80) ok = false;
                else v = v << 6 | (s[i + k] & 0x3Fu);
            }
            // Overlong forms, surrogates and values past U+10FFFF are invalid.
            if (ok && ((need == 3 && (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF))) ||
                       (need == 4 && (v < 0x10000 || v > 0x10FFFF))))
                ok = false;
            if (ok) {
                cp = v;
                len = need;
            }
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600; its upper bits 0x3D give D83D and its lower ten bits 0x200
            // give DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return out;
}

} // namespace com
