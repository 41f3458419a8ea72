// The one reader of LHA/LZH headers: see duvLhaHeader.h.
#include "engine/formats/lha/duvLhaHeader.h"

#include <algorithm>

#include "engine/core/duvGbls.h"
#include "engine/core/duvSysUtils.h"
#include "platform/win32/Win32CodePage.h"

namespace {

// Every level is read this far before its number is known. In levels 2 and 3 the last of these
// bytes already belongs to the CRC-16.
constexpr std::uint32_t kBase = 22;
constexpr std::uint8_t kExtName = 0x01;
constexpr std::uint8_t kExtDir = 0x02;
constexpr std::uint8_t kExtUnixTime = 0x54;
// Bounds the chain of extended headers, so one entry costs at most this many reads for them.
constexpr int kMaxExtHeaders = 256;

std::uint16_t Le16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened before its shift, because shifting it as an int could reach the sign
// bit.
std::uint32_t Le32(const std::uint8_t *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint32_t UnixToDos(std::uint32_t t) { return DateTimeToDosDateTime(UnixDateToDos(t)); }

} // namespace

std::uint64_t FirstHeader(const TLhaReadAt &readAt, std::uint64_t from, std::uint64_t size) {
    constexpr std::uint32_t kSpan = 1u << 20;   // as far as detection looks into a stub
    if (from >= size) return from;
    std::vector<std::uint8_t> b(static_cast<std::size_t>(std::min<std::uint64_t>(size - from, kSpan)));
    if (!readAt(from, b.data(), static_cast<std::uint32_t>(b.size()))) return from;
    for (std::size_t i = 2; i + 5 <= b.size(); ++i) {
        if (b[i] != '-' || b[i + 1] != 'l' || b[i + 4] != '-') continue;
        TLhaHeader h;
        if (ReadLhaHeader(readAt, from + i - 2, size, h) == TLhaReadResult::lrOk) return from + i - 2;
    }
    return from;
}

// OpenAndExtractFile chooses its decoder by the same character, so a method added here needs a
// branch there too.
bool LhaMethodSupported(const std::string &m) {
    if (m.size() != 5 || m[0] != '-' || m[4] != '-' || m[1] != 'l' || m[2] != 'h') return false;
    return m[3] == '0' || m[3] == '1' || m[3] == '4' || m[3] == '5' || m[3] == '6' || m[3] == 'd';
}

// Replacing single bytes cannot break a UTF-8 name, since no byte of a multi-byte character has
// the value of '/'.
std::string LhaNameToInside(const std::string &raw, bool translate) {
    std::string s = raw;
    if (win32::IsValidUtf8(s)) {
        std::replace(s.begin(), s.end(), '/', '\\');
        return s;
    }
    return doOemToChar(s, translate);
}

// Reads the 22 common bytes, then the rest by level, then the extended headers, and only at the
// end builds the name. h is cleared first and may be half filled when the result is not lrOk, so
// callers must test the result before using it.
TLhaReadResult ReadLhaHeader(const TLhaReadAt &readAt, std::uint64_t offset, std::uint64_t fileSize,
                             TLhaHeader &h) {
    h = TLhaHeader{};
    h.Offset = offset;
    if (offset >= fileSize) return TLhaReadResult::lrEnd;
    if (fileSize - offset < kBase) {
        // Too short for a header: the start of one cut off, or trailing bytes.
        std::uint8_t part[7] = {};
        const bool cut = fileSize - offset >= 7 && readAt(offset, part, 7) && part[0] != 0 &&
                         part[2] == '-' && part[3] == 'l' && part[6] == '-';
        return cut ? TLhaReadResult::lrTruncated : TLhaReadResult::lrEnd;
    }
    std::uint8_t b[kBase];
    if (!readAt(offset, b, kBase)) return TLhaReadResult::lrEnd;
    // Levels 2 and 3 are excepted because their size begins in byte 0 and is wider: a level-2
    // header of 512 bytes has a zero there.
    if (b[0] == 0 && b[20] != 2 && b[20] != 3) return TLhaReadResult::lrEnd;   // the end mark
    // Bytes without a method count as the end and not as damage, so data appended to an archive do
    // not make it unreadable.
    if (b[2] != '-' || b[6] != '-') return TLhaReadResult::lrEnd;
    h.Base.assign(b, b + kBase);
    h.Method.assign(reinterpret_cast<const char *>(b + 2), 5);
    const std::uint32_t packed = Le32(b + 7);
    h.StoredPacked = packed;
    h.UnpackedSize = Le32(b + 11);
    const std::uint32_t stamp = Le32(b + 15);
    h.Attr = b[19];
    h.Level = b[20];
    // Compares with what is left of the file instead of adding at and n, so a huge value cannot
    // wrap round and pass.
    const auto inFile = [&](std::uint64_t at, std::uint64_t n) { return at <= fileSize && n <= fileSize - at; };

    std::uint64_t total = 0;              // bytes of the header proper
    std::uint64_t extAt = 0, extSize = 0, extLimit = 0;
    unsigned sizeWidth = 2;
    std::string name, dir;
    std::uint32_t unixTime = 0;
    bool haveUnixTime = false;
    std::vector<std::uint8_t> rest;

    if (h.Level == 0 || h.Level == 1) {
        // The size byte leaves out itself and the checksum. With a name of 8 bytes, level 0 needs
        // 22 + 8 + 2 = 32 bytes, and level 1 needs 35, for the system byte and the first extended
        // size. The test against fixedEnd also keeps the reads in rest below within its bounds.
        total = b[0] + 2u;
        const std::uint32_t nameLen = b[21];
        const std::uint64_t fixedEnd = kBase + nameLen + 2u + (h.Level == 1 ? 3u : 0u);
        if (total < fixedEnd) return TLhaReadResult::lrBadHeader;
        if (!inFile(offset, total)) return TLhaReadResult::lrTruncated;
        rest.resize(total - kBase);
        if (!readAt(offset + kBase, rest.data(), static_cast<std::uint32_t>(rest.size())))
            return TLhaReadResult::lrTruncated;
        name.assign(reinterpret_cast<const char *>(rest.data()), nameLen);
        h.Crc16 = Le16(rest.data() + nameLen);
        h.DosDate = stamp;
        h.DataOffset = offset + total;
        h.DataSize = packed;
        if (h.Level == 1) {
            h.Os = rest[nameLen + 2];
            extSize = Le16(rest.data() + nameLen + 3);
            extAt = offset + total;
            // The extended headers of level 1 count in the packed size.
            extLimit = offset + total + packed;
            if (!inFile(offset + total, packed)) return TLhaReadResult::lrTruncated;
        }
    } else if (h.Level == 2 || h.Level == 3) {
        const std::uint32_t fixed = h.Level == 2 ? 26 : 32;
        // Read from byte 21, where the CRC-16 starts: 5 bytes for level 2 and 11 for level 3,
        // whose two sizes have four bytes each.
        std::uint8_t more[11] = {};
        if (!inFile(offset, fixed) || !readAt(offset + kBase - 1, more, fixed - kBase + 1))
            return TLhaReadResult::lrTruncated;
        h.Crc16 = Le16(more);
        h.Os = more[2];
        if (h.Level == 2) {
            total = Le16(b);
            extSize = Le16(more + 3);
        } else {
            if (Le16(b) != 4) return TLhaReadResult::lrBadHeader;   // level 3 names its size width
            total = Le32(more + 3);
            extSize = Le32(more + 7);
            sizeWidth = 4;
        }
        if (total < fixed) return TLhaReadResult::lrBadHeader;
        if (!inFile(offset, total)) return TLhaReadResult::lrTruncated;
        extAt = offset + fixed;
        extLimit = offset + total;
        h.DataOffset = offset + total;
        h.DataSize = packed;
        unixTime = stamp;
        haveUnixTime = true;
    } else {
        return TLhaReadResult::lrBadHeader;
    }

    std::uint64_t extTotal = 0;
    // An extended size counts the type byte, the data and the size of the next header: the name
    // "a.txt" has size 8 with two-byte sizes. The lower limit keeps the data length from going
    // below zero and makes every step move forward; extLimit keeps the chain inside its header or,
    // in level 1, inside the packed size.
    for (int links = 0; extSize != 0; ++links) {
        if (links >= kMaxExtHeaders || extSize < 1u + sizeWidth || extAt + extSize > extLimit)
            return TLhaReadResult::lrBadHeader;
        std::string ext(static_cast<std::size_t>(extSize), '\0');
        if (!readAt(extAt, ext.data(), static_cast<std::uint32_t>(extSize)))
            return TLhaReadResult::lrTruncated;
        const auto type = static_cast<std::uint8_t>(ext[0]);
        const std::string data = ext.substr(1, ext.size() - 1 - sizeWidth);
        // A name found here replaces the one from the fixed part of a level-1 header.
        if (type == kExtName)
            name = data;
        else if (type == kExtDir)
            dir = data;
        else if (type == kExtUnixTime && data.size() >= 4) {
            unixTime = Le32(reinterpret_cast<const std::uint8_t *>(data.data()));
            haveUnixTime = true;
        }
        const auto *tail = reinterpret_cast<const std::uint8_t *>(ext.data() + ext.size() - sizeWidth);
        extAt += extSize;
        extTotal += extSize;
        extSize = sizeWidth == 2 ? Le16(tail) : Le32(tail);
    }
    // With a packed size of 1000 and 30 bytes of extended headers, 970 bytes are data. The
    // difference cannot go below zero, because extLimit ended the chain within the packed size.
    if (h.Level == 1) {
        h.DataOffset = extAt;
        h.DataSize = static_cast<std::uint32_t>(packed - extTotal);
    }
    h.Next = h.DataOffset + h.DataSize;
    if (!inFile(h.DataOffset, h.DataSize)) return TLhaReadResult::lrTruncated;
    // Also replaces the DOS date of a level-1 header when its chain holds a Unix time.
    if (haveUnixTime) {
        h.DosDate = UnixToDos(unixTime);
        h.UnixTime = unixTime;
    }

    // A Unix link is a directory entry named "link|target"; it is never made.
    if (const std::size_t bar = name.find('|'); bar != std::string::npos && h.Method == "-lhd-") {
        h.IsSymlink = true;
        h.LinkTarget = name.substr(bar + 1);
        name.resize(bar);
    }
    // Separators: 0xFF (levels 1 to 3, and in some level-0 names), '/' or '\'.
    for (char &c : name)
        if (static_cast<std::uint8_t>(c) == 0xFF) c = '\\';
    // The folder and "a.txt" are joined by exactly one '\', as in "docs\a.txt". Without a file
    // name the result is "docs\", the form of a directory entry.
    if (!dir.empty()) {
        std::string d = DecodeDir(dir);
        while (!d.empty() && d.back() == '\\') d.pop_back();
        name = name.empty() ? d + "\\" : d + "\\" + name;
    }
    h.RawName = name;
    return TLhaReadResult::lrOk;
}

// ---------------------------------------------------------------------------

std::uint64_t LhaArchiveStart(const TLhaReadAt &readAt, std::uint64_t from, std::uint64_t size,
                              bool selfExtractor) {
    // The 128 bytes make from greater than 0, so the search below also runs for a MacBinary file
    // that is no self-extractor.
    std::uint8_t first = 1;
    if (readAt(from, &first, 1) && first == 0) from += 128;   // MacBinary
    // Some stubs carry a small archive of their own in front of the real one.
    return selfExtractor || from > 0 ? FirstHeader(readAt, from, size) : from;
}

// Searches on only when an end was read behind a stub and a byte can still be read at pos. If the
// search finds nothing, it gives pos back and the end stands. After a zero byte, a header 10 bytes
// on is accepted as padding, but one 40 bytes on is not; after any other byte the distance does
// not matter.
TLhaReadResult ReadLhaEntry(const TLhaReadAt &readAt, std::uint64_t &pos, std::uint64_t size,
                            bool stub, TLhaHeader &h) {
    const TLhaReadResult r = ReadLhaHeader(readAt, pos, size, h);
    std::uint8_t mark = 0;
    if (r != TLhaReadResult::lrEnd || !stub || !readAt(pos, &mark, 1)) return r;
    const std::uint64_t again = FirstHeader(readAt, pos, size);
    if (again == pos || (mark == 0 && again - pos > 16)) return r;
    pos = again;
    return ReadLhaHeader(readAt, pos, size, h);
}
