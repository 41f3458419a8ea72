// Listing of RAR archives and volume sets, in both block formats, through
// the one RAR block reader (engine/formats/rar/duvRarWalk): this step only
// turns its blocks into listed entries.
//
// Blocks that are not file headers (comments, recovery records, service
// blocks) are stepped over by the reader. A file split over volumes is listed
// once, from its last piece, with the packed sizes of all pieces summed; the
// walk follows it into the next volume. Archives whose headers are encrypted
// cannot be listed without the password: they end with error 25290.
#include "engine/core/Err_msgs.h"
#include "engine/core/duvTypes.h"
#include "engine/formats/rar/duvRarWalk.h"
#include "engine/listing/duvVovOR.h"

namespace {

// A main header cut short is a read error; a block that does not fit the
// file is a bad header, whatever part of it runs past the end.
std::int32_t WalkError(rarwalk::TWalk r, bool mainHeader) {
    if (r == rarwalk::TWalk::Encrypted) return E_PASSWORD;
    return mainHeader && r == rarwalk::TWalk::Truncated ? E_FREAD : E_BADFILEHEADER;
}

} // namespace

// Reads the marker and main header of the volume at base and moves Position
// past them; false with the error to raise in code.
bool TVovOR::RarReadMainHeader(THandle h, std::int64_t base, std::int32_t &code) {
    rarwalk::TRarVolume v;
    const auto readAt = [&](std::uint64_t at, void *buf, std::uint32_t n) {
        return ReadAt(h, static_cast<std::int64_t>(at), buf, n);
    };
    const rarwalk::TWalk r =
        rarwalk::ReadVolume(readAt, static_cast<std::uint64_t>(EndPosition), static_cast<std::uint64_t>(base), v);
    if (r != rarwalk::TWalk::Ok) {
        code = WalkError(r, true);
        return false;
    }
    Rar5 = v.Rar5;
    HeaderSize = v.Rar5 ? 7 : TRAR::Size;   // RAR 5: CRC-32 and the shortest size, type and flags
    Position = static_cast<std::int64_t>(v.FirstBlock);
    return true;
}

void TVovOR::SetupRar(THandle h) {
    HeaderSize = TRAR::Size;
    RunningPacked = RunningUnpacked = 0;
    std::int32_t code = 0;
    if (!RarReadMainHeader(h, Position, code)) {
        Position = EndPosition;
        RaiseError(VolumeName, "", "", code);
    }
}

// Moves the walk to the first block of the next volume; false ends the walk.
bool TVovOR::RarNextVolume() {
    if (!FollowNextVolume()) return false;
    std::int32_t code = 0;
    if (!RarReadMainHeader(WalkHandle, 0, code)) {
        EndWalk();
        RaiseError(VolumeName, "", "", code);
        return false;
    }
    return true;
}

void TVovOR::ProcRar5(THandle h) { ProcRar(h); }

void TVovOR::ProcRar(THandle h) {
    const std::int64_t start = HeaderStart;
    rarwalk::TRarVolume v;
    v.Rar5 = Rar5;
    rarwalk::TRarBlock b;
    const auto readAt = [&](std::uint64_t at, void *buf, std::uint32_t n) {
        return ReadAt(h, static_cast<std::int64_t>(at), buf, n);
    };
    const rarwalk::TWalk r = rarwalk::ReadBlock(readAt, static_cast<std::uint64_t>(EndPosition), v,
                                                static_cast<std::uint64_t>(start), b);
    if (r == rarwalk::TWalk::End || (r == rarwalk::TWalk::Ok && b.IsEnd)) {
        EndWalk();
        return;
    }
    if (r != rarwalk::TWalk::Ok) {
        EndWalk(WalkError(r, false));
        return;
    }
    if (!b.IsFile) {
        Position = static_cast<std::int64_t>(b.Next);
        return;
    }

    RunningUnpacked = static_cast<std::uint32_t>(b.UnpackedSize);
    RunningPacked = b.SplitBefore ? RunningPacked + static_cast<std::uint32_t>(b.PackedSize)
                                  : static_cast<std::uint32_t>(b.PackedSize);
    if (b.SplitAfter) {
        RarNextVolume();   // the piece itself is not listed
        return;
    }

    if (b.NameIsUtf8 && !Rar5)
        SetFilenameDecoded(b.Name);
    else
        SetFilename(b.Name);
    if (b.Directory) fileName_ += '\\';
    FireReadFile();

    RarHostOs = b.HostOS;   // the reader gives RAR 5 hosts the RAR 4 numbers
    StepEntryIsDir = b.Directory;
    Date = Rar5 ? (b.HasUnixTime ? UnixDateToDos(b.UnixTime) : FALLBACK_DATE) : ConvertDate(b.DosTime);
    VersionMadeBy = b.UnpVer;
    VersionNeeded = 0;
    FileCrc = b.Crc;
    Encrypted = false;
    MethodCode = b.Method;
    MethodText = GetCompressionMethodStr(b.Method, Rar5 ? 0 : b.Flags);
    InternalAttr = 0;
    ExternalAttr = b.Attr;
    PackedSize = RunningPacked;
    UnpackedSize = b.UnknownSize ? 0 : RunningUnpacked;
    Ratio = static_cast<std::uint8_t>(CalcRatio(PackedSize, UnpackedSize));
    if (b.Directory)
        ShowEntry(h, static_cast<std::int32_t>(start));
    else
        ReportEntry(h, static_cast<std::int32_t>(start));
    Position = static_cast<std::int64_t>(b.Next);
}
