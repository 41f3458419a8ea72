// TVovOR for TAR archives: one 512-byte header per entry, the data after it
// in 512-byte blocks. The classic header holds a 100-byte name; archives made
// by GNU tar and bsdtar today carry longer names elsewhere, so this step also
// reads the ustar prefix, GNU long-name entries ('L', 'K') and pax extended
// headers ('x'), whose values belong to the entry that follows them. Those
// helper entries are never reported themselves. GNU sparse entries ('S') are
// listed with their real size; their extension blocks are stepped over so the
// walk stays on the header chain. GNU dump directories ('D') count as directories.
//
// Every number comes from the archive: sizes are checked against the file
// before the walk moves, and a header whose checksum is wrong ends the walk
// with an error (a block of garbage would otherwise be taken for an entry).
#include "engine/listing/duvVovOR.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/core/Err_msgs.h"

namespace {

constexpr std::int64_t kBlock = 512;
// Helper data larger than this is stepped over unread (a name or a set of pax
// records is far smaller; this only bounds the memory a header can ask for).
constexpr std::uint64_t kMaxHelperData = 1024 * 1024;
constexpr std::size_t kSizeOffset = 124, kSizeLen = 12;
constexpr std::size_t kSparseExtended = 482, kSparseRealSize = 483;
constexpr std::size_t kSparseExtBlockFlag = 504;

// A numeric field: octal text (leading blanks, ending at a blank or NUL) or
// GNU base-256 (first byte 0x80, big-endian value). False for anything else,
// negative base-256 values included.
bool ParseNumber(const std::uint8_t *f, std::size_t len, std::uint64_t &value) {
    value = 0;
    if (len == 0) return false;
    if (f[0] & 0x80) {
        if (f[0] != 0x80) return false;   // 0xFF: negative
        for (std::size_t i = 1; i < len; ++i) {
            if (value >> 56) return false;
            value = (value << 8) | f[i];
        }
        return true;
    }
    std::size_t i = 0;
    while (i < len && f[i] == ' ') ++i;
    bool digits = false;
    for (; i < len && f[i] >= '0' && f[i] <= '7'; ++i) {
        if (value >> 60) return false;
        value = value * 8 + static_cast<std::uint64_t>(f[i] - '0');
        digits = true;
    }
    for (; i < len; ++i)
        if (f[i] != ' ' && f[i] != '\0') return false;
    return digits || f[0] == '\0' || f[0] == ' ';
}

// The stored checksum against the byte sum; old tars summed signed bytes.
bool ChecksumOk(const std::vector<std::uint8_t> &block) {
    std::uint64_t stored = 0;
    if (!ParseNumber(block.data() + TTarHeader::ChkSumOffset, 8, stored)) return false;
    std::int64_t unsignedSum = 0, signedSum = 0;
    for (std::size_t i = 0; i < TTarHeader::Size; ++i) {
        const bool inField = i >= TTarHeader::ChkSumOffset && i < TTarHeader::ChkSumOffset + 8;
        const std::uint8_t b = inField ? ' ' : block[i];
        unsignedSum += b;
        signedSum += static_cast<std::int8_t>(b);
    }
    return static_cast<std::int64_t>(stored) == unsignedSum ||
           static_cast<std::int64_t>(stored) == signedSum;
}

std::uint64_t RoundUp(std::uint64_t n) { return (n + kBlock - 1) / kBlock * kBlock; }

// A decimal number of a pax record; false when it is not one.
bool ParseDecimal(const std::string &s, std::int64_t &v) {
    v = 0;
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9' || v > std::numeric_limits<std::int64_t>::max() / 10 - 10)
            return false;
        v = v * 10 + (c - '0');
    }
    return true;
}

} // namespace

void TVovOR::SetupTar(THandle) {
    HeaderSize = TTarHeader::Size;
    TarNext = TarNextState{};
}

bool TVovOR::TarReadHelper(THandle h, char type, std::int64_t dataStart, std::uint64_t size) {
    if (type == 'g' || type == 'K' || size > kMaxHelperData) return true;
    std::string data(static_cast<std::size_t>(size), '\0');
    if (!ReadAt(h, dataStart, data.data(), static_cast<std::uint32_t>(size))) return false;
    if (type == 'L') {
        if (!TarNext.paxName) {
            TarNext.name = data.substr(0, data.find('\0'));
            TarNext.haveName = true;
        }
        return true;
    }
    // pax: "<len> <key>=<value>\n" records, len counting the whole record.
    std::size_t at = 0;
    while (at < data.size() && data[at] != '\0') {
        const std::size_t blank = data.find(' ', at);
        std::int64_t len = 0;
        if (blank == std::string::npos || !ParseDecimal(data.substr(at, blank - at), len) ||
            len <= static_cast<std::int64_t>(blank - at) ||
            static_cast<std::uint64_t>(len) > data.size() - at)
            break;   // a broken record: the rest cannot be found reliably
        const std::string record = data.substr(blank + 1, at + len - blank - 1);
        at += static_cast<std::size_t>(len);
        const std::size_t eq = record.find('=');
        if (eq == std::string::npos || record.empty() || record.back() != '\n') continue;
        const std::string key = record.substr(0, eq);
        const std::string value = record.substr(eq + 1, record.size() - eq - 2);
        std::int64_t number = 0;
        if (key == "path" || key == "GNU.sparse.name") {
            TarNext.name = value;
            TarNext.haveName = TarNext.paxName = true;
        } else if ((key == "size" || key == "GNU.sparse.realsize" || key == "GNU.sparse.size") &&
                   ParseDecimal(value, number)) {
            TarNext.size = static_cast<std::uint64_t>(number);
            TarNext.haveSize = true;
        } else if (key == "mtime" && ParseDecimal(value.substr(0, value.find('.')), number)) {
            TarNext.mtime = number;
            TarNext.haveMTime = true;
        }
    }
    return true;
}

void TVovOR::ProcTar(THandle h) {
    const std::int64_t start = HeaderStart;
    TTarHeader hdr;
    if (Header.size() < TTarHeader::Size || !hdr.Read(Header) || hdr.Name[0] == '\0') {
        EndWalk();   // a zero block ends the archive
        return;
    }
    std::uint64_t size = 0;
    if (!ChecksumOk(Header) || !ParseNumber(Header.data() + kSizeOffset, kSizeLen, size)) {
        EndWalk(E_BADFILEHEADER);
        return;
    }
    const char type = hdr.TypeFlag;

    // GNU sparse: extension blocks of the sparse map sit between header and data.
    std::int64_t dataStart = start + kBlock;
    if (type == 'S' && Header[kSparseExtended] != 0) {
        std::uint8_t ext[kBlock];
        do {
            if (!InFile(dataStart, kBlock) || !ReadAt(h, dataStart, ext, kBlock)) {
                EndWalk(E_FREAD);
                return;
            }
            dataStart += kBlock;
        } while (ext[kSparseExtBlockFlag] != 0);
    }
    const bool dataInFile = InFile(dataStart, RoundUp(size));
    const std::int64_t next = dataInFile ? dataStart + static_cast<std::int64_t>(RoundUp(size))
                                         : EndPosition;

    if (type == 'L' || type == 'K' || type == 'x' || type == 'X' || type == 'g') {
        if (!dataInFile || !TarReadHelper(h, type == 'X' ? 'x' : type, dataStart, size)) {
            EndWalk(E_FREAD);
            return;
        }
        Position = next;
        return;
    }

    // The entry's name: pax path, else GNU long name, else ustar prefix + name.
    std::string name;
    if (TarNext.haveName) {
        name = TarNext.name;
    } else {
        name = FieldText(hdr.Name);
        const bool posix = std::memcmp(hdr.Magic.data(), "ustar", 6) == 0;
        const std::string prefix = FieldText(hdr.Prefix);
        if (posix && !prefix.empty()) name = prefix + "/" + name;
    }
    std::uint64_t unpacked = size;
    if (type == 'S') {
        std::uint64_t real = 0;
        if (ParseNumber(Header.data() + kSparseRealSize, kSizeLen, real)) unpacked = real;
    }
    if (TarNext.haveSize) unpacked = TarNext.size;
    std::uint64_t mtime = 0;
    const bool timeOk = TarNext.haveMTime ||
                        ParseNumber(reinterpret_cast<const std::uint8_t *>(hdr.MTime.data()),
                                    hdr.MTime.size(), mtime);
    const std::int64_t seconds = TarNext.haveMTime ? TarNext.mtime : static_cast<std::int64_t>(mtime);
    TarNext = TarNextState{};

    SetFilename(name);
    FireReadFile();
    auto clamp = [](std::uint64_t v) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu));
    };
    Date = timeOk ? UnixDateToDos(seconds) : FALLBACK_DATE;
    PackedSize = clamp(type == 'S' ? size : unpacked);
    UnpackedSize = clamp(unpacked);
    FileCrc = static_cast<std::uint32_t>(
        OctStrToInt(reinterpret_cast<const char *>(Header.data() + TTarHeader::ChkSumOffset), 8));
    Encrypted = false;
    MethodCode = 0;
    MethodText = GetCompressionMethodStr(0, 0);
    InternalAttr = 0;
    ExternalAttr = 0;
    VersionMadeBy = VersionNeeded = 0;
    Ratio = static_cast<std::uint8_t>(CalcRatio(PackedSize, UnpackedSize));
    const auto offset = static_cast<std::int32_t>(start);

    switch (type) {
    case '\0': case '0': case '1': case '2': case 'S':
        IsDirectory = false;
        ReportEntry(h, offset);
        break;
    case '5': case 'D':
        // A directory is counted when shown, but adds nothing to the totals.
        if (ShowEmptyDirs && CheckWildcard(FileName())) ++FileCount;
        ShowEntry(h, offset);
        break;
    default:
        break;   // devices, FIFOs and unknown types are not listed
    }
    if (!dataInFile) {
        EndWalk(E_FREAD);   // the entry's data runs past the end of the file
        return;
    }
    Position = next;
}
