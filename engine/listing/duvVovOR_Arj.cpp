// Listing of ARJ archives and volume sets. The headers are read by the one
// reader of the format, ReadArjHeader (engine/formats/arj/duvArjHeader.h),
// which the extractor uses too: every basic header's CRC is checked, the
// extended headers are skipped by their sizes, a name runs to the end of its
// basic header, and the end marker ends the walk.
//
// A file split over volumes is listed once, from its last piece, with the
// sizes of all pieces summed: the walk follows the pieces into the next
// volumes itself. Archives made on Unix hold Unix times.
#include "engine/core/Err_msgs.h"
#include "engine/core/duvTypes.h"
#include "engine/formats/arj/duvArjHeader.h"
#include "engine/listing/duvVovOR.h"

namespace {

std::int32_t CodeOf(TArjReadResult r) {
    return r == TArjReadResult::arOk || r == TArjReadResult::arEnd ? 0 : E_BADFILEHEADER;
}

// The fixed fields of a file header as the listing's record holds them.
void ToRecord(const TArjEntry &e, TArjHeader &rec) {
    rec = TArjHeader{};
    rec.HeaderId = ARJ_HEADER_ID;
    rec.BasicHdrSize = e.BasicSize;
    rec.FirstHdrSize = e.FirstHdrSize;
    rec.ArjVersion = e.ArjVersion;
    rec.MinVersion = e.MinVersion;
    rec.HostOS = e.HostOS;
    rec.Flags = e.Flags;
    rec.Method = e.Method;
    rec.FileType = e.FileType;
    rec.Reserved = e.PasswordModifier;
    rec.FileDate = e.Stamp;
    rec.PackedSize = e.PackedSize;
    rec.UnpackedSize = e.UnpackedSize;
    rec.CRC32 = e.Crc32;
    rec.FileMode = e.FileMode;
}

} // namespace

bool TVovOR::ArjReadMainHeader(THandle h, std::int64_t base, std::int64_t &next,
                               std::int32_t &code) {
    TArjEntry e;
    const TArjReadResult r = ReadArjHeader(
        [&](std::uint64_t o, void *b, std::uint32_t n) { return ReadAt(h, static_cast<std::int64_t>(o), b, n); },
        static_cast<std::uint64_t>(base), static_cast<std::uint64_t>(EndPosition), true, e);
    code = r == TArjReadResult::arOk ? 0 : E_BADFILEHEADER;
    if (r != TArjReadResult::arOk) return false;
    ArjMultiVolume = (e.Flags & ARJ_FLAG_VOLUME) != 0;
    next = static_cast<std::int64_t>(e.Next);
    return true;
}

bool TVovOR::ArjReadFileHeader(THandle h, std::int64_t base, TArjHeader &rec, std::string &name,
                               std::int64_t &data, std::int32_t &code) {
    TArjEntry e;
    const TArjReadResult r = ReadArjHeader(
        [&](std::uint64_t o, void *b, std::uint32_t n) { return ReadAt(h, static_cast<std::int64_t>(o), b, n); },
        static_cast<std::uint64_t>(base), static_cast<std::uint64_t>(EndPosition), false, e);
    code = CodeOf(r);
    if (r != TArjReadResult::arOk) return false;
    ToRecord(e, rec);
    name = e.RawName;
    data = static_cast<std::int64_t>(e.DataOffset);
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
    } else if (rec.Flags & ARJ_FLAG_EXTFILE) {
        Position = next;   // the rest of a file begun in an earlier volume
        return;
    }

    SetFilename(name);
    FireReadFile();
    const bool directory = rec.FileType == ARJ_FILETYPE_DIR;
    StepEntryIsDir = directory;
    Date = ArjHostIsUnix(rec.HostOS) ? UnixDateToDos(rec.FileDate) : ConvertDate(rec.FileDate);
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
