// OEM <-> ANSI (UTF-8) conversion with iconv.
//
// The OEM code page is read from the environment on every call, so that a
// test (or a user) can switch it; the iconv descriptors are cached per thread
// and per code page because iconv_open is costly and a descriptor keeps
// state that must not be shared between threads. A byte or character that
// cannot be converted becomes one '?', as the Windows calls do with their
// default character.
#include "platform/win32/Win32CodePage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iconv.h>
#include <map>
#include <utility>

namespace win32 {

namespace {

constexpr const char *kDefaultOem = "CP437";

class TConverters {
  public:
    ~TConverters() {
        for (auto &entry : cache_)
            if (entry.second != reinterpret_cast<iconv_t>(-1))
                iconv_close(entry.second);
    }
    // (iconv_t)-1 when iconv does not know the pair.
    iconv_t Get(const std::string &to, const std::string &from) {
        const auto key = std::make_pair(to, from);
        auto it = cache_.find(key);
        if (it == cache_.end())
            it = cache_.emplace(key, iconv_open(to.c_str(), from.c_str())).first;
        return it->second;
    }

  private:
    std::map<std::pair<std::string, std::string>, iconv_t> cache_;
};

thread_local TConverters converters;

bool IsAscii(const std::string &s) {
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

// Length of the well-formed UTF-8 sequence at s[i], 0 when there is none.
std::size_t Utf8SequenceLength(const std::string &s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    std::size_t len;
    std::uint32_t cp;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
        len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
        len = 4, cp = c & 0x07;
    else
        return 0;
    if (i + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // No overlong forms, no surrogates, nothing above U+10FFFF.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

// Converts with cd; an input unit that cannot be converted becomes '?'.
// skip(s, i) says how many input bytes such a unit has.
template <typename Skip> std::string Convert(iconv_t cd, const std::string &in, Skip skip) {
    std::string out;
    out.reserve(in.size() * 2);
    iconv(cd, nullptr, nullptr, nullptr, nullptr); // a clean state
    std::size_t pos = 0;
    char buf[1024];
    while (pos < in.size()) {
        char *src = const_cast<char *>(in.data()) + pos;
        std::size_t srcLeft = in.size() - pos;
        char *dst = buf;
        std::size_t dstLeft = sizeof buf;
        const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        const int err = r == static_cast<std::size_t>(-1) ? errno : 0;
        out.append(buf, static_cast<std::size_t>(dst - buf));
        pos = in.size() - srcLeft;
        if (err == E2BIG || err == 0)
            continue;
        // EILSEQ or EINVAL (a cut sequence at the end): one '?' for the unit.
        out += '?';
        pos += std::max<std::size_t>(1, skip(in, pos));
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

} // namespace

std::string OemCodePageName() {
    const char *env = std::getenv("KVARN_OEMCP");
    if (!env || !*env)
        return kDefaultOem;
    std::string name = env;
    bool digits = true;
    for (unsigned char c : name)
        digits = digits && std::isdigit(c);
    if (digits)
        name = "CP" + name;
    // A code page iconv does not know leaves the default in force.
    if (converters.Get("UTF-8", name) == reinterpret_cast<iconv_t>(-1))
        return kDefaultOem;
    return name;
}

std::string OemToAnsi(const std::string &oem) {
    if (IsAscii(oem))
        return oem;
    const iconv_t cd = converters.Get("UTF-8", OemCodePageName());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return oem;
    return Convert(cd, oem, [](const std::string &, std::size_t) { return std::size_t(1); });
}

std::string AnsiToOem(const std::string &ansi) {
    if (IsAscii(ansi))
        return ansi;
    const iconv_t cd = converters.Get(OemCodePageName(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return ansi;
    return Convert(cd, ansi, Utf8SequenceLength);
}

bool IsValidUtf8(const std::string &s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = Utf8SequenceLength(s, i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

} // namespace win32

void win32::AppendUtf8(std::string &out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
