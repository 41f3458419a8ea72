// The TAR header walk shared by TUnTar and TTar: numeric fields, checksums,
// and the helper entries (GNU long names and links, pax headers, GNU sparse
// extension blocks) folded into the entry they describe.
//
// Every value is checked before it is used: a header's checksum, its numeric
// fields, and its data against the end of the file. Helper data are read
// only up to a bound, so a header cannot make the walk allocate without limit.
#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/core/duvRegister.h"
#include "engine/formats/tar/duvUnTar.h"
#include "platform/win32/Win32CodePage.h"

namespace {

constexpr std::uint64_t kBlock = 512;
// Names and pax records are far smaller; this bounds what a header can ask for.
constexpr std::uint64_t kMaxHelperData = 1024 * 1024;
// Helper entries before one real entry; more is a damaged or hostile archive.
constexpr int kMaxHelpers = 64;
constexpr std::size_t kNameLen = 100, kPrefixOffset = 345, kPrefixLen = 155;
constexpr std::size_t kLinkOffset = 157, kMagicOffset = 257;
constexpr std::size_t kSparseExtended = 482, kSparseRealSize = 483, kSparseExtFlag = 504;

std::uint64_t RoundUp(std::uint64_t n) { return (n + kBlock - 1) / kBlock * kBlock; }

std::string Field(const std::uint8_t *f, std::size_t len) {
    const auto *end = static_cast<const std::uint8_t *>(std::memchr(f, 0, len));
    return std::string(reinterpret_cast<const char *>(f), end ? static_cast<std::size_t>(end - f) : len);
}

bool AllZero(const std::uint8_t *b) {
    return std::all_of(b, b + kBlock, [](std::uint8_t c) { return c == 0; });
}

bool ReadBlock(THandle h, std::int64_t pos, std::uint8_t *buf) {
    return duvReadAt(h, pos, buf, kBlock) == kBlock;
}

bool ParseDecimal(const std::string &s, std::uint64_t &v) {
    v = 0;
    if (s.empty() || s.size() > 18) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

// What the helper entries say about the entry that follows them.
struct THelpers {
    std::string longName, longLink, paxPath, paxLink;
    bool haveLongName = false, haveLongLink = false, havePaxPath = false, havePaxLink = false;
    bool havePaxSize = false, havePaxMTime = false, paxSparse = false, havePaxRealSize = false;
    std::uint64_t paxSize = 0, paxMTime = 0, paxRealSize = 0;
};

// pax records: "<len> <key>=<value>\n", len counting the whole record. A
// broken record ends the set: the rest cannot be found reliably.
void ReadPax(const std::string &data, THelpers &x) {
    std::size_t at = 0;
    while (at < data.size() && data[at] != '\0') {
        const std::size_t blank = data.find(' ', at);
        std::uint64_t len = 0;
        if (blank == std::string::npos || !ParseDecimal(data.substr(at, blank - at), len) ||
            len <= blank - at + 1 || len > data.size() - at)
            return;
        const std::string record = data.substr(blank + 1, at + len - blank - 1);
        at += len;
        const std::size_t eq = record.find('=');
        if (eq == std::string::npos || record.back() != '\n') continue;
        const std::string key = record.substr(0, eq);
        const std::string value = record.substr(eq + 1, record.size() - eq - 2);
        std::uint64_t n = 0;
        if (key == "path" || key == "GNU.sparse.name") {
            x.paxPath = value;
            x.havePaxPath = true;
        } else if (key == "linkpath") {
            x.paxLink = value;
            x.havePaxLink = true;
        } else if (key == "size" && ParseDecimal(value, n)) {
            x.paxSize = n;
            x.havePaxSize = true;
        } else if (key == "mtime" && ParseDecimal(value.substr(0, value.find('.')), n)) {
            x.paxMTime = n;
            x.havePaxMTime = true;
        } else if (key.rfind("GNU.sparse.", 0) == 0) {
            x.paxSparse = true;
            if ((key == "GNU.sparse.realsize" || key == "GNU.sparse.size") && ParseDecimal(value, n)) {
                x.paxRealSize = n;
                x.havePaxRealSize = true;
            }
        }
    }
}

} // namespace

bool TarNumber(const std::uint8_t *f, std::size_t len, std::uint64_t &value) {
    value = 0;
    if (len == 0) return false;
    if (f[0] & 0x80) {
        if (f[0] != 0x80) return false;   // negative base-256
        for (std::size_t i = 1; i < len; ++i) {
            if (value >> 55) return false;
            value = (value << 8) | f[i];
        }
        return true;
    }
    std::size_t i = 0;
    while (i < len && (f[i] == ' ' || f[i] == '\0')) ++i;
    for (; i < len && f[i] >= '0' && f[i] <= '7'; ++i) {
        if (value >> 60) return false;
        value = value * 8 + static_cast<std::uint64_t>(f[i] - '0');
    }
    for (; i < len; ++i)
        if (f[i] != ' ' && f[i] != '\0') return false;
    return true;
}

std::uint32_t TarChecksum(const std::uint8_t *b) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < kBlock; ++i)
        sum += (i >= TTarHeader::ChkSumOffset && i < TTarHeader::ChkSumOffset + 8) ? ' ' : b[i];
    return sum;
}

bool TarChecksumOk(const std::uint8_t *b) {
    std::uint64_t stored = 0;
    if (!TarNumber(b + TTarHeader::ChkSumOffset, 8, stored)) return false;
    std::int64_t signedSum = 0;
    for (std::size_t i = 0; i < kBlock; ++i)
        signedSum += (i >= TTarHeader::ChkSumOffset && i < TTarHeader::ChkSumOffset + 8)
                         ? ' '
                         : static_cast<std::int8_t>(b[i]);
    return stored == TarChecksum(b) || static_cast<std::int64_t>(stored) == signedSum;
}

std::string TarInsideName(const std::string &stored) {
    const std::string s = win32::IsValidUtf8(stored) ? stored : doOemToChar(stored, true);
    // "." components ("./d/f", as tar of a folder's contents writes them) name nothing.
    std::string out;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t end = s.find_first_of("/\\", start);
        const bool last = end == std::string::npos;
        if (last) end = s.size();
        const std::string part = s.substr(start, end - start);
        if (part != "." && !(part.empty() && !out.empty() && out.back() == '\\')) {
            out += part;
            if (!last) out += '\\';
        }
        start = end + 1;
    }
    return out;
}

TTarStep ReadTarEntry(THandle h, std::int64_t pos, std::uint64_t fileSize, TTarEntry &e) {
    e = TTarEntry{};
    e.Start = pos;
    THelpers x;
    std::uint8_t b[kBlock];
    for (int helpers = 0;; ++helpers) {
        if (pos < 0 || static_cast<std::uint64_t>(pos) >= fileSize)
            return helpers ? TTarStep::Bad : TTarStep::End;
        if (static_cast<std::uint64_t>(pos) + kBlock > fileSize || !ReadBlock(h, pos, b))
            return TTarStep::Bad;
        if (AllZero(b)) return helpers ? TTarStep::Bad : TTarStep::End;
        std::uint64_t size = 0, mtime = 0;
        if (!TarChecksumOk(b) || !TarNumber(b + 124, 12, size)) return TTarStep::Bad;
        const bool timeOk = TarNumber(b + 136, 12, mtime);   // a bad time is no reason to stop
        const std::uint64_t dataStart = static_cast<std::uint64_t>(pos) + kBlock;
        const char type = static_cast<char>(b[156]);
        if (type == 'L' || type == 'K' || type == 'x' || type == 'g' || type == 'X') {
            if (helpers >= kMaxHelpers) return TTarStep::Bad;
            if (size > fileSize - dataStart) return TTarStep::Short;
            if (type != 'g') {
                if (size > kMaxHelperData) return TTarStep::Bad;
                std::string data(static_cast<std::size_t>(size), '\0');
                if (size && duvReadAt(h, static_cast<std::int64_t>(dataStart), data.data(),
                                      static_cast<std::uint32_t>(size)) != size)
                    return TTarStep::Bad;
                if (type == 'L') {
                    x.longName = data.substr(0, data.find('\0'));
                    x.haveLongName = true;
                } else if (type == 'K') {
                    x.longLink = data.substr(0, data.find('\0'));
                    x.haveLongLink = true;
                } else {
                    ReadPax(data, x);
                }
            }
            pos = static_cast<std::int64_t>(dataStart + RoundUp(size));
            continue;
        }

        e.Header = pos;
        std::memcpy(e.Block.data(), b, kBlock);
        e.Type = type == '\0' ? '0' : type;
        e.MTime = static_cast<std::int64_t>(x.havePaxMTime ? x.paxMTime : mtime);
        e.TimeOk = timeOk || x.havePaxMTime;
        e.Name = Field(b, kNameLen);
        // The prefix belongs to POSIX ustar; old GNU headers keep other fields there.
        if (std::memcmp(b + kMagicOffset, "ustar\0", 6) == 0 && b[kPrefixOffset] != 0)
            e.Name = Field(b + kPrefixOffset, kPrefixLen) + "/" + e.Name;
        if (x.haveLongName) e.Name = x.longName;
        if (x.havePaxPath) e.Name = x.paxPath;
        e.LinkName = x.havePaxLink ? x.paxLink : x.haveLongLink ? x.longLink : Field(b + kLinkOffset, kNameLen);
        if (x.havePaxSize) size = x.paxSize;
        e.Sparse = e.Type == 'S' || x.paxSparse;

        std::uint64_t data = dataStart;
        if (e.Type == 'S' && b[kSparseExtended]) {
            // Old GNU sparse maps go on in extension blocks before the data.
            for (int ext = 0;; ++ext) {
                if (ext > 4096 || data + kBlock > fileSize || !ReadBlock(h, static_cast<std::int64_t>(data), b))
                    return TTarStep::Bad;
                data += kBlock;
                if (!b[kSparseExtFlag]) break;
            }
        }
        // Links, devices, FIFOs and folders keep no data whatever their size field says.
        const bool noData = e.Type == '1' || e.Type == '2' || e.Type == '3' || e.Type == '4' ||
                            e.Type == '5' || e.Type == '6';
        if (noData && !x.havePaxSize) size = 0;
        e.Data = static_cast<std::int64_t>(data);
        e.Size = size;
        e.RealSize = size;
        std::uint64_t real = 0;
        if (x.havePaxRealSize)
            e.RealSize = x.paxRealSize;
        else if (e.Type == 'S' && TarNumber(e.Block.data() + kSparseRealSize, 12, real))
            e.RealSize = real;
        e.Next = static_cast<std::int64_t>(data + RoundUp(size));
        return size > fileSize - std::min(fileSize, data) ? TTarStep::Cut : TTarStep::Entry;
    }
}
