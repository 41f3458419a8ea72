// TVovOR for LHA/LZH archives. Every header starts with the same 22 bytes
// (method, sizes, time stamp, level); the rest depends on the level:
//   level 0/1: byte 0 is the header size less 2, the name follows byte 21,
//              then the CRC-16 (level 1: OS byte and a chain of extended
//              headers that count as part of the packed size);
//   level 2:   a 16-bit total header size, CRC-16 at 21, OS at 23 and a chain
//              of extended headers from 24, all inside the header;
//   level 3:   as level 2 with 32-bit sizes (total at 24, chain from 28).
// Extended header 1 holds the file name, 2 the directory (0xFF separators).
// All sizes are read whole (a level-2 header of 256 bytes or more is common
// with long names) and every chain link is checked against the header or the
// file, so a hostile size cannot move the walk backwards or outside the file.
// Level 2 and 3 time stamps are Unix time by definition of those levels.
#include "engine/listing/duvVovOR.h"

#include <algorithm>

#include "engine/core/Err_msgs.h"

namespace {

constexpr std::uint32_t kBase = TLZH::Size;   // 22
constexpr std::uint8_t kExtName = 1;
constexpr std::uint8_t kExtDir = 2;
// More links than any real header has; a longer chain is taken as damage.
constexpr int kMaxExtHeaders = 256;

} // namespace

void TVovOR::SetupLha(THandle h) {
    HeaderSize = kBase;
    std::uint8_t first = 0;
    // A zero first byte is the MacBinary header in front of the archive.
    if (ReadAt(h, Position, &first, 1) && first == 0) Position += 128;
}

void TVovOR::ProcLha(THandle h) {
    const std::int64_t start = HeaderStart;
    TLZH hdr;
    if (!hdr.Read(Header) || hdr.Method[0] != '-' || hdr.Method[4] != '-') {
        EndWalk();   // the end mark (size 0) or no LHA header here
        return;
    }
    const std::uint8_t level = hdr.Level;
    if (hdr.HeadSize == 0 && level != 2) {
        EndWalk();
        return;
    }

    std::string name, dir;
    std::uint16_t crc16 = 0;
    std::uint8_t os = 0;
    std::int64_t next = 0;         // the header after this entry
    std::int64_t extAt = 0;        // first extended header
    std::uint64_t extSize = 0;     // its size
    std::int64_t extLimit = 0;     // extended headers must end before this
    unsigned sizeWidth = 2;        // width of the "next size" field of a link

    if (level == 0 || level == 1) {
        const std::uint32_t total = hdr.HeadSize + 2u;
        const std::uint32_t fixedEnd = kBase + hdr.NameLen + 2u + (level == 1 ? 3u : 0u);
        if (total < fixedEnd || !InFile(start, total)) {
            EndWalk(E_BADFILEHEADER);
            return;
        }
        std::vector<std::uint8_t> rest(fixedEnd - kBase);
        if (!ReadAt(h, start + kBase, rest.data(), static_cast<std::uint32_t>(rest.size()))) {
            EndWalk(E_FREAD);
            return;
        }
        name.assign(rest.begin(), rest.begin() + hdr.NameLen);
        crc16 = static_cast<std::uint16_t>(rest[hdr.NameLen] | rest[hdr.NameLen + 1] << 8);
        next = start + total + static_cast<std::int64_t>(hdr.PackedSize);
        if (level == 1) {
            os = rest[hdr.NameLen + 2];
            extSize = static_cast<std::uint16_t>(rest[hdr.NameLen + 3] | rest[hdr.NameLen + 4] << 8);
            extAt = start + total;
            extLimit = std::min<std::int64_t>(next, EndPosition);
        }
    } else if (level == 2 || level == 3) {
        std::uint8_t more[11] = {};   // bytes 21 to 31
        const std::uint32_t fixed = level == 2 ? 26 : 32;
        if (!InFile(start, fixed) ||
            !ReadAt(h, start + kBase - 1, more, fixed - kBase + 1)) {
            EndWalk(E_FREAD);
            return;
        }
        crc16 = static_cast<std::uint16_t>(more[0] | more[1] << 8);
        os = more[2];
        std::uint64_t total = 0;
        if (level == 2) {
            total = static_cast<std::uint16_t>(hdr.HeadSize | hdr.HeadSizeHigh << 8);
            extSize = static_cast<std::uint16_t>(more[3] | more[4] << 8);
        } else {
            total = duv::LoadLE<std::uint32_t>(more + 3);
            extSize = duv::LoadLE<std::uint32_t>(more + 7);
            sizeWidth = 4;
        }
        if (total < fixed || !InFile(start, total)) {
            EndWalk(total < fixed ? E_BADFILEHEADER : E_FREAD);
            return;
        }
        extAt = start + fixed;
        extLimit = start + static_cast<std::int64_t>(total);
        next = extLimit + static_cast<std::int64_t>(hdr.PackedSize);
    } else {
        EndWalk();   // no other level exists
        return;
    }
    LhaLastOs = os;

    // The chain of extended headers: type, data, size of the next one.
    for (int links = 0; extSize != 0; ++links) {
        if (links >= kMaxExtHeaders || extSize < 1u + sizeWidth ||
            !InFile(extAt, extSize) || extAt + static_cast<std::int64_t>(extSize) > extLimit) {
            EndWalk(E_BADFILEHEADER);
            return;
        }
        std::string ext(static_cast<std::size_t>(extSize), '\0');
        if (!ReadAt(h, extAt, ext.data(), static_cast<std::uint32_t>(extSize))) {
            EndWalk(E_FREAD);
            return;
        }
        const auto type = static_cast<std::uint8_t>(ext[0]);
        const std::string data = ext.substr(1, ext.size() - 1 - sizeWidth);
        if (type == kExtName) name = data;
        else if (type == kExtDir) dir = data;
        const auto *tail = reinterpret_cast<const std::uint8_t *>(ext.data() + ext.size() - sizeWidth);
        extAt += static_cast<std::int64_t>(extSize);
        extSize = sizeWidth == 2 ? std::uint64_t{duv::LoadLE<std::uint16_t>(tail)}
                                 : std::uint64_t{duv::LoadLE<std::uint32_t>(tail)};
    }

    if (!dir.empty()) {
        std::string d = DecodeDir(dir);
        while (!d.empty() && d.back() == '\\') d.pop_back();
        name = name.empty() ? d : d + "\\" + name;
    }
    SetFilename(name);
    FireReadFile();

    const bool isDir = hdr.Method[3] == 'd';
    Date = level >= 2 ? UnixDateToDos(hdr.TimeStamp) : ConvertDate(hdr.TimeStamp);
    VersionMadeBy = VersionNeeded = 0;
    PackedSize = std::min(hdr.PackedSize, hdr.UnpackedSize);
    UnpackedSize = hdr.UnpackedSize;
    FileCrc = crc16;
    Encrypted = false;
    MethodCode = static_cast<std::uint8_t>(hdr.Method[3]);
    MethodText = GetCompressionMethodStr(MethodCode, 0);
    InternalAttr = 32;
    ExternalAttr = hdr.Attr;
    Ratio = static_cast<std::uint8_t>(CalcRatio(hdr.PackedSize, hdr.UnpackedSize));
    if (isDir)
        ShowEntry(h, static_cast<std::int32_t>(start));
    else
        ReportEntry(h, static_cast<std::int32_t>(start));

    if (next > EndPosition) {
        EndWalk(E_FREAD);   // the entry's data runs past the end of the file
        return;
    }
    Position = next;
}
