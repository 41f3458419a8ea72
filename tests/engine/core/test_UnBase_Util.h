// Test helpers of the extractors: a tiny ZIP writer for fixtures no real tool
// makes (hostile names, wrong CRCs, lying sizes), a recorder of an
// extractor's events, and a few file-system looks. Header-only, so the core,
// zip and listing test programs share it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvBase.h"

namespace unziptest {

// Entries described with chained setters are turned by BuildZip into archive bytes: a local header
// and data for each entry, then the central directory, then the end record. A test can override a
// checksum or an unpacked size, and both headers then carry the altered value. Recorder attaches
// to an extractor and collects its errors and verdicts for later comparison. The remaining helpers
// read back folder contents and file times, and convert DOS dates into the form those times have.
struct Entry {
    Entry(std::string n, std::string d = "") : name(std::move(n)), data(std::move(d)) {}
    Entry &Attr(std::uint32_t a) { attr = a; return *this; }
    Entry &Date(std::uint32_t d) { dosDate = d; return *this; }
    Entry &Crc(std::uint32_t c) { crc = c; return *this; }
    Entry &Unpacked(std::uint32_t u) { unpacked = u; return *this; }

    std::string name;            // stored bytes
    std::string data;            // stored as it is (method 0)
    std::uint32_t attr = 0x20;
    std::uint32_t dosDate = 0x5A8E6000;   // 2025-04-14 12:00:00
    std::optional<std::uint32_t> crc;       // default: the data's CRC
    std::optional<std::uint32_t> unpacked;  // default: the data's size
};

// Byte positions of the local and central headers, in entry order, and of the end record. With
// them a test can find a header field in the finished bytes and overwrite it through Put16 or
// Put32.
struct Layout {
    std::vector<std::size_t> local, central;
    std::size_t end = 0;
};

inline std::uint32_t Crc32(const std::string &s) {
    std::uint32_t c = CRC_MASK;
    // The running value is updated in place, so it is set up with CRC_MASK before the call and
    // XORed with it afterwards.
    Crc32_buf(s.data(), s.size(), c);
    return c ^ CRC_MASK;
}

inline void Put16(std::vector<std::uint8_t> &b, std::size_t at, std::uint16_t v) {
    // Low byte first, as ZIP stores its numbers: 0x1234 is written as 34 12. The vector must
    // already reach past at + 1, because nothing is appended.
    b[at] = v & 0xFF;
    b[at + 1] = v >> 8;
}
inline void Put32(std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

// A ZIP archive of stored entries.
inline std::vector<std::uint8_t> BuildZip(const std::vector<Entry> &entries, Layout *layout = nullptr) {
    std::vector<std::uint8_t> out, central;
    auto add16 = [](std::vector<std::uint8_t> &b, std::uint16_t v) {
        b.push_back(v & 0xFF);
        b.push_back(v >> 8);
    };
    auto add32 = [&](std::vector<std::uint8_t> &b, std::uint32_t v) {
        add16(b, v & 0xFFFF);
        add16(b, v >> 16);
    };
    Layout l;
    for (const Entry &e : entries) {
        const std::uint32_t crc = e.crc.value_or(Crc32(e.data));
        const auto size = static_cast<std::uint32_t>(e.data.size());
        // Only the stated size changes. With three bytes of data and Unpacked(5), the packed size
        // stays 3, so the next header is still found in the right place.
        const std::uint32_t unpacked = e.unpacked.value_or(size);
        // Taken before the header is appended, because the central record has to point to the
        // header's first byte.
        const std::size_t offset = out.size();
        l.local.push_back(offset);
        add32(out, 0x04034B50);
        add16(out, 20);
        add16(out, 0);
        // Method 0 means stored, which is why the data can be copied in unchanged below.
        add16(out, 0);
        add32(out, e.dosDate);
        add32(out, crc);
        add32(out, size);
        add32(out, unpacked);
        // The length field has 16 bits, so a name must stay below 65536 bytes.
        add16(out, static_cast<std::uint16_t>(e.name.size()));
        add16(out, 0);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), e.data.begin(), e.data.end());

        // Central records are gathered in their own buffer while the local parts are still
        // growing, since the directory has to follow the last entry's data.
        std::vector<std::uint8_t> &c = central;
        add32(c, 0x02014B50);
        add16(c, 20);
        add16(c, 20);
        add16(c, 0);
        add16(c, 0);
        add32(c, e.dosDate);
        add32(c, crc);
        add32(c, size);
        add32(c, unpacked);
        add16(c, static_cast<std::uint16_t>(e.name.size()));
        add16(c, 0);
        add16(c, 0);
        add16(c, 0);
        add16(c, 0);
        add32(c, e.attr);
        add32(c, static_cast<std::uint32_t>(offset));
        c.insert(c.end(), e.name.begin(), e.name.end());
    }
    const std::size_t centralAt = out.size();
    std::size_t at = centralAt;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        l.central.push_back(at);
        // 46 is the fixed size of a central header. Its extra and comment fields are empty, so
        // only the name adds to it: a.txt takes 51 bytes.
        at += 46 + entries[i].name.size();
    }
    out.insert(out.end(), central.begin(), central.end());
    l.end = out.size();
    add32(out, 0x06054B50);
    add16(out, 0);
    add16(out, 0);
    add16(out, static_cast<std::uint16_t>(entries.size()));
    add16(out, static_cast<std::uint16_t>(entries.size()));
    add32(out, static_cast<std::uint32_t>(central.size()));
    add32(out, static_cast<std::uint32_t>(centralAt));
    add16(out, 0);
    if (layout) *layout = l;
    return out;
}

// Every event of an extractor, in order.
struct Recorder {
    // The handlers capture this, so the recorder must stay at its address for as long as the
    // extractor can raise events, and a copy would not receive any. Setting OnEnd also changes
    // behaviour: a CRC failure then arrives as pass = false rather than as an error.
    explicit Recorder(TUnBase &c) : comp(c) {
        c.OnError = [this](TObject *, const std::string &file, const std::string &ext,
                           const std::string &, std::int32_t code) {
            // The three error lists grow together, so the same index in each describes the same
            // error.
            errors.push_back(code);
            errorFiles.push_back(file);
            errorExt.push_back(ext);
        };
        c.OnEnd = [this](TObject *, const std::string &fn, bool pass) {
            ends.push_back(fn);
            passes.push_back(pass);
        };
    }
    TUnBase &comp;
    std::vector<int> errors;
    std::vector<std::string> errorFiles, errorExt;
    std::vector<std::string> ends;
    std::vector<bool> passes;
};

// Every path below root (relative, '/' separators), links not followed.
inline std::set<std::string> Tree(const std::string &root) {
    std::set<std::string> out;
    namespace fs = std::filesystem;
    // A folder that was never created gives an empty set, where the iterator would throw.
    if (!fs::exists(root)) return out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        out.insert(fs::relative(it->path(), root).generic_string());
    return out;
}

inline std::int64_t MTime(const std::string &outside) {
    struct stat st {};
    // -1 stands for a file that cannot be looked up, so a comparison with a real date fails
    // cleanly.
    if (stat(outside.c_str(), &st) != 0) return -1;
    return st.st_mtime;
}

// Unix seconds (UTC, as the tests run with TZ=UTC0) of a DOS date-time.
inline std::int64_t DosToUnixUtc(std::uint32_t dos) {
    struct tm t {};
    // DOS counts years from 1980 and tm from 1900, hence the 80: a stored 45 becomes 125, the year
    // 2025. Months start at 1 in DOS but at 0 in tm.
    t.tm_year = static_cast<int>((dos >> 25) & 0x7F) + 80;
    t.tm_mon = static_cast<int>((dos >> 21) & 0x0F) - 1;
    t.tm_mday = static_cast<int>((dos >> 16) & 0x1F);
    t.tm_hour = static_cast<int>((dos >> 11) & 0x1F);
    t.tm_min = static_cast<int>((dos >> 5) & 0x3F);
    // DOS keeps seconds in steps of two, so a stored 1 means 2 seconds and odd seconds cannot
    // occur.
    t.tm_sec = static_cast<int>((dos & 0x1F) * 2);
    return static_cast<std::int64_t>(timegm(&t));
}

} // namespace unziptest
