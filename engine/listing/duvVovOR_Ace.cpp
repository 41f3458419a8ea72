// Listing of ACE archives and volume sets, through the one ACE header reader
// (engine/formats/ace/duvAceHeaders).
//
// Blocks that are not files (recovery records, unknown types) are stepped
// over. A file split over volumes is listed once, from its last piece, with
// the packed sizes of its pieces summed, so the totals are the sums of the
// listed entries. The stored CRC is the CRC-32 register without its final
// complement; the listing shows the CRC-32.
#include <algorithm>
#include <cstdint>

#include "engine/core/Err_msgs.h"
#include "engine/formats/ace/duvAceHeaders.h"
#include "engine/listing/duvVovOR.h"

namespace {

TAceReadAt WalkReader(TVovOR &v, THandle h, bool (TVovOR::*readAt)(THandle, std::int64_t, void *, std::uint32_t)) {
    return [&v, h, readAt](std::uint64_t at, void *buf, std::uint32_t n) {
        return (v.*readAt)(h, static_cast<std::int64_t>(at), buf, n);
    };
}

std::int32_t ReadCode(TAceRead r) { return r == TAceRead::arTruncated ? E_FREAD : E_BADFILEHEADER; }

} // namespace

bool TVovOR::AceReadMainHeader(THandle h, std::int64_t base, std::int32_t &code) {
    TAceMainInfo main;
    const TAceRead r = ReadAceMainHeader(WalkReader(*this, h, &TVovOR::ReadAt), static_cast<std::uint64_t>(base),
                                         static_cast<std::uint64_t>(EndPosition), main);
    if (r != TAceRead::arOk) {
        code = ReadCode(r);
        return false;
    }
    AceVersion = main.VerCreated;
    AceHostOs = main.HostOs;
    Position = static_cast<std::int64_t>(main.Next);
    code = 0;
    return true;
}

void TVovOR::SetupAce(THandle h) {
    HeaderSize = 7;   // the block prefix; ProcAce reads the whole block itself
    RunningPacked = RunningUnpacked = 0;
    std::int32_t code = 0;
    if (!AceReadMainHeader(h, Position, code)) {
        Position = EndPosition;
        RaiseError(VolumeName, "", "", code);
    }
}

void TVovOR::ProcAce(THandle h) {
    const std::int64_t start = HeaderStart;
    TAceBlockInfo block;
    const TAceRead r = ReadAceBlock(WalkReader(*this, h, &TVovOR::ReadAt), static_cast<std::uint64_t>(start),
                                    static_cast<std::uint64_t>(EndPosition), block);
    if (r != TAceRead::arOk) {
        EndWalk(r == TAceRead::arEnd ? 0 : ReadCode(r));
        return;
    }
    const auto next = static_cast<std::int64_t>(block.Next);
    if (!block.IsFile) {
        Position = next;   // a recovery record or a block of a later version
        return;
    }
    const auto packed = static_cast<std::uint32_t>(std::min<std::uint64_t>(block.DataSize, UINT32_MAX));
    RunningPacked = (block.Flags & ACE_HF_SPLIT_BEFORE) ? RunningPacked + packed : packed;
    RunningUnpacked = static_cast<std::uint32_t>(std::min<std::uint64_t>(block.OrigSize, UINT32_MAX));
    if (block.Flags & ACE_HF_SPLIT_AFTER) {
        // The file goes on in the next volume: it is listed from its last piece.
        if (!FollowNextVolume()) return;
        std::int32_t code = 0;
        if (!AceReadMainHeader(WalkHandle, 0, code)) {
            EndWalk();
            RaiseError(VolumeName, "", "", code);
        }
        return;
    }

    SetFilename(block.Name);
    FireReadFile();
    const bool directory = block.IsDirectory();
    StepEntryIsDir = directory;
    Date = ConvertDate(block.FileTime);
    VersionMadeBy = VersionNeeded = AceVersion;
    PackedSize = RunningPacked;
    UnpackedSize = RunningUnpacked;
    FileCrc = ~block.Crc32;
    Encrypted = (block.Flags & ACE_HF_PASSWORD) != 0;
    MethodCode = block.CompQual;   // the quality byte names the method
    MethodText = GetCompressionMethodStr(block.CompQual, block.Flags);
    InternalAttr = static_cast<std::uint16_t>(block.Attr & 0xFFFF);
    ExternalAttr = block.Attr;
    Ratio = static_cast<std::uint8_t>(CalcRatio(PackedSize, UnpackedSize));
    if (directory)
        ShowEntry(h, static_cast<std::int32_t>(start));
    else
        ReportEntry(h, static_cast<std::int32_t>(start));
    Position = next;
}
