// Listing of ACE archives and volume sets: a main header, then blocks that
// each start with a CRC, a size counted from the byte after it, a type and
// flags; file blocks carry the fixed fields, the name, an optional comment,
// and are followed by their packed data.
//
// A block's end is taken from its size field, so fields a later writer adds
// after the name are stepped over. A file split over volumes is listed once,
// from its last piece, with the packed sizes of its pieces summed, so the
// totals are the sums of the listed entries. The stored CRC is the CRC-32
// register without its final complement; the listing shows the CRC-32.
#include <cstring>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvTypes.h"
#include "engine/listing/duvVovOR.h"

namespace {
constexpr std::size_t kVersionCreatedAt = 15 - 14;   // in TAceMainHeader::Unread
constexpr std::size_t kHostCreatedAt = 16 - 14;
constexpr std::uint32_t kSizeFieldEnd = 4;           // block sizes count from here
} // namespace

bool TVovOR::AceReadMainHeader(THandle h, std::int64_t base, std::int32_t &code) {
    std::uint8_t raw[TAceMainHeader::Size];
    TAceMainHeader main;
    code = E_FREAD;
    if (!ReadAt(h, base, raw, sizeof raw) || !main.Read(raw, sizeof raw)) return false;
    code = E_BADFILEHEADER;
    if (main.Block.HeadType != ACE_MAIN_BLOCK ||
        std::memcmp(main.Signature.data(), ACE_SIGNATURE.data(), ACE_SIGNATURE.size()) != 0)
        return false;
    // The block must hold the fixed part and the advertisement.
    const std::uint64_t blockEnd = kSizeFieldEnd + std::uint64_t{main.Block.HeadSize};
    if (blockEnd < TAceMainHeader::Size + std::uint64_t{main.AdvLen} || !InFile(base, blockEnd))
        return false;
    AceVersion = main.Unread[kVersionCreatedAt];
    AceHostOs = main.Unread[kHostCreatedAt];
    Position = base + static_cast<std::int64_t>(blockEnd);
    code = 0;
    return true;
}

void TVovOR::SetupAce(THandle h) {
    HeaderSize = TAceBlockHeader::Size;
    RunningPacked = RunningUnpacked = 0;
    std::int32_t code = 0;
    if (!AceReadMainHeader(h, Position, code)) {
        Position = EndPosition;
        RaiseError(VolumeName, "", "", code);
    }
}

void TVovOR::ProcAce(THandle h) {
    const std::int64_t start = HeaderStart;
    TAceBlockHeader block;
    if (!block.Read(Header.data(), Header.size()) || block.HeadType != ACE_FILE_BLOCK) {
        EndWalk();
        return;
    }
    const std::uint64_t blockEnd = kSizeFieldEnd + std::uint64_t{block.HeadSize};
    std::uint8_t raw[TAceFileHeader::Size];
    TAceFileHeader rec;
    if (blockEnd < TAceFileHeader::Size || !InFile(start, blockEnd) ||
        !ReadAt(h, start, raw, sizeof raw) || !rec.Read(raw, sizeof raw)) {
        EndWalk(E_BADFILEHEADER);
        return;
    }
    std::uint64_t used = TAceFileHeader::Size + std::uint64_t{rec.NameLen};
    if (block.HeadFlags & ACE_FLAG_COMMENT) used += 2;
    const std::uint64_t packed = rec.PackedSize;
    if (used > blockEnd || !InFile(start, blockEnd + packed)) {
        EndWalk(E_BADFILEHEADER);
        return;
    }
    std::string name(rec.NameLen, '\0');
    if (!ReadAt(h, start + TAceFileHeader::Size, name.data(), rec.NameLen)) {
        EndWalk(E_FREAD);
        return;
    }
    const std::int64_t next = start + static_cast<std::int64_t>(blockEnd + packed);

    RunningPacked = (block.HeadFlags & ACE_FLAG_SPLIT_BEFORE)
                        ? RunningPacked + static_cast<std::uint32_t>(packed)
                        : static_cast<std::uint32_t>(packed);
    RunningUnpacked = rec.UnpackedSize;
    if (block.HeadFlags & ACE_FLAG_SPLIT_AFTER) {
        // The file goes on in the next volume: it is listed from its last piece.
        if (!FollowNextVolume()) return;
        std::int32_t code = 0;
        if (!AceReadMainHeader(WalkHandle, 0, code)) {
            EndWalk();
            RaiseError(VolumeName, "", "", code);
        }
        return;
    }

    SetFilename(name);
    FireReadFile();
    const bool directory = (rec.Attr & 0x10) != 0;
    StepEntryIsDir = directory;
    Date = ConvertDate(rec.FileDate);
    VersionMadeBy = VersionNeeded = AceVersion;
    PackedSize = RunningPacked;
    UnpackedSize = RunningUnpacked;
    FileCrc = ~rec.CRC32;
    Encrypted = (block.HeadFlags & ACE_FLAG_PASSWORD) != 0;
    MethodCode = rec.Method;
    MethodText = GetCompressionMethodStr(rec.Method, block.HeadFlags);
    InternalAttr = static_cast<std::uint16_t>(rec.Attr & 0xFFFF);
    ExternalAttr = rec.Attr;
    Ratio = static_cast<std::uint8_t>(CalcRatio(PackedSize, UnpackedSize));
    if (directory)
        ShowEntry(h, static_cast<std::int32_t>(start));
    else
        ReportEntry(h, static_cast<std::int32_t>(start));
    Position = next;
}
