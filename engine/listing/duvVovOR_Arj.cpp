// Listing of ARJ archives and volume sets: every header is the ID EA60, the
// basic header size, the basic header (fixed part, NUL-ended name and
// comment), a CRC-32 and a chain of extended headers; the packed data follows.
//
// A file split over volumes is listed once, from its last piece, with the
// sizes of all pieces summed: the walk follows the pieces into the next
// volumes itself. Archives made on Unix hold Unix times. Extended headers are
// skipped by their sizes (the writers here store none, but a header that has
// them must not derail the walk).
#include <cstring>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvTypes.h"
#include "engine/listing/duvVovOR.h"

namespace {
constexpr std::uint16_t kMaxBasicHeader = 2600;
constexpr std::size_t kFlagsAt = 8 - 4;   // in the basic header
// ARJ made on Unix stores Unix seconds where others store a DOS date-time.
constexpr std::uint8_t kArjHostUnix = 2;

// Skips the extended headers that begin at `at` (each: size, data, CRC-32;
// a size of 0 ends them); false when they run out of the file.
template <class Read, class In>
bool SkipArjExtended(std::int64_t &at, Read read, In in) {
    for (int guard = 0; guard < 65536; ++guard) {
        std::uint8_t ext[2];
        if (!read(at, ext, 2)) return false;
        const std::uint16_t extSize = duv::LoadLE<std::uint16_t>(ext);
        at += 2;
        if (extSize == 0) return true;
        if (!in(at, std::uint64_t{extSize} + 4)) return false;
        at += extSize + 4;
    }
    return false;
}
} // namespace

bool TVovOR::ArjReadMainHeader(THandle h, std::int64_t base, std::int64_t &next,
                               std::int32_t &code) {
    code = E_BADFILEHEADER;
    std::uint8_t head[4];
    if (!ReadAt(h, base, head, 4)) return false;
    const std::uint16_t id = duv::LoadLE<std::uint16_t>(head);
    const std::uint16_t size = duv::LoadLE<std::uint16_t>(head + 2);
    if (id != ARJ_HEADER_ID || size == 0 || size > kMaxBasicHeader ||
        !InFile(base + 4, std::uint64_t{size} + 6))
        return false;
    std::uint8_t flags = 0;
    if (!ReadAt(h, base + 4 + kFlagsAt, &flags, 1)) return false;
    ArjMultiVolume = (flags & ARJ_FLAG_VOLUME) != 0;
    std::int64_t at = base + 4 + size + 4;   // after the basic header and its CRC
    if (!SkipArjExtended(at, [&](std::int64_t o, void *b, std::uint32_t n) { return ReadAt(h, o, b, n); },
                         [&](std::int64_t o, std::uint64_t n) { return InFile(o, n); }))
        return false;
    next = at;
    code = 0;
    return true;
}

bool TVovOR::ArjReadFileHeader(THandle h, std::int64_t base, TArjHeader &rec, std::string &name,
                               std::int64_t &data, std::int32_t &code) {
    code = 0;
    std::uint8_t head[4];
    if (!ReadAt(h, base, head, 4)) return false;
    const std::uint16_t id = duv::LoadLE<std::uint16_t>(head);
    const std::uint16_t size = duv::LoadLE<std::uint16_t>(head + 2);
    if (id != ARJ_HEADER_ID || size == 0) return false;   // end of the archive
    code = E_BADFILEHEADER;
    if (size > kMaxBasicHeader || !InFile(base + 4, std::uint64_t{size} + 6)) return false;
    std::uint8_t frame[4 + kMaxBasicHeader] = {};
    std::memcpy(frame, head, 4);
    if (!ReadAt(h, base + 4, frame + 4, size)) return false;
    // A short fixed part leaves the missing fields 0; the name must still lie
    // inside the basic header and end in it.
    if (!rec.Read(frame, sizeof frame)) return false;
    const std::uint8_t first = rec.FirstHdrSize;
    if (first < 4 || first >= size) return false;
    const char *text = reinterpret_cast<const char *>(frame + 4 + first);
    const void *nul = std::memchr(text, 0, size - first);
    if (nul == nullptr) return false;
    name.assign(text, static_cast<const char *>(nul));
    std::int64_t at = base + 4 + size + 4;
    if (!SkipArjExtended(at, [&](std::int64_t o, void *b, std::uint32_t n) { return ReadAt(h, o, b, n); },
                         [&](std::int64_t o, std::uint64_t n) { return InFile(o, n); }))
        return false;
    if (!InFile(at, rec.PackedSize)) return false;
    data = at;
    code = 0;
    return true;
}

void TVovOR::SetupArj(THandle h) {
    HeaderSize = 4;
    std::int64_t next = 0;
    std::int32_t code = 0;
    if (!ArjReadMainHeader(h, Position, next, code)) {
        Position = EndPosition;
        RaiseError(VolumeName, "", "", E_BADFILEHEADER);
        return;
    }
    Position = next;
}

void TVovOR::ProcArj(THandle h) {
    const std::int64_t start = HeaderStart;
    TArjHeader rec;
    std::string name;
    std::int64_t data = 0;
    std::int32_t code = 0;
    if (!ArjReadFileHeader(h, start, rec, name, data, code)) {
        EndWalk(code);
        return;
    }
    RunningPacked = rec.PackedSize;
    RunningUnpacked = rec.UnpackedSize;
    std::int64_t next = data + rec.PackedSize;

    if (rec.Flags & ARJ_FLAG_VOLUME) {
        // Follow the file into the next volumes; it is listed from its last piece.
        while (rec.Flags & ARJ_FLAG_VOLUME) {
            if (!FollowNextVolume()) return;
            h = WalkHandle;
            std::int64_t at = 0;
            if (!ArjReadMainHeader(h, 0, at, code) ||
                !ArjReadFileHeader(h, at, rec, name, data, code)) {
                EndWalk(E_BADFILEHEADER);
                return;
            }
            RunningPacked += rec.PackedSize;
            RunningUnpacked += rec.UnpackedSize;
            next = data + rec.PackedSize;
        }
    } else if (ArjMultiVolume && (rec.Flags & ARJ_FLAG_EXTFILE)) {
        Position = next;   // the rest of a file begun in an earlier volume
        return;
    }

    SetFilename(name);
    FireReadFile();
    const bool directory = rec.FileType == ARJ_FILETYPE_DIR;
    StepEntryIsDir = directory;
    Date = rec.HostOS == kArjHostUnix ? UnixDateToDos(rec.FileDate) : ConvertDate(rec.FileDate);
    VersionMadeBy = rec.ArjVersion;
    VersionNeeded = rec.MinVersion;
    PackedSize = RunningPacked;
    UnpackedSize = RunningUnpacked;
    FileCrc = rec.CRC32;
    Encrypted = (rec.Flags & ARJ_FLAG_GARBLED) != 0;
    MethodCode = rec.Method;
    MethodText = GetCompressionMethodStr(rec.Method, rec.Flags);
    InternalAttr = rec.FileMode;
    ExternalAttr = rec.FileMode;
    Ratio = static_cast<std::uint8_t>(CalcRatio(PackedSize, UnpackedSize));
    if (directory)
        ShowEntry(h, static_cast<std::int32_t>(start));
    else
        ReportEntry(h, static_cast<std::int32_t>(start));
    Position = next;
}
