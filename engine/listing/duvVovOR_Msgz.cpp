// Listing of MSGZ archives: a 255-byte main header whose field at 41 points
// to a directory table, and after the table the entry records, each naming
// its directory by its index in the table.
//
// The records are taken as the format's writers lay them out: the table's
// records of (length byte at 2) bytes end with a record of length 0, and the
// first entry record starts 5 bytes after the end of that closing record.
// Names are shown as stored, without code-page conversion.
#include "engine/core/Err_msgs.h"
#include "engine/core/duvTypes.h"
#include "engine/listing/duvVovOR.h"

namespace {
// More directories than any real archive has: a longer table is damage.
constexpr std::size_t kMaxMsgzDirs = 65536;
} // namespace

void TVovOR::SetupMsgz(THandle h) {
    MsgzDirs.clear();
    HeaderSize = TMSGZ::Size;
    std::uint8_t raw[TMSGZMain::Size];
    TMSGZMain main;
    if (!ReadAt(h, 0, raw, sizeof raw) || !main.Read(raw, sizeof raw) ||
        main.DirTableOffset >= ArchiveSize) {
        Position = EndPosition;   // nothing is listed
        return;
    }
    std::int64_t at = main.DirTableOffset;
    for (;;) {
        std::uint8_t rr[TMSGZ_DIR::Size];
        TMSGZ_DIR rec;
        if (!ReadAt(h, at, rr, sizeof rr) || !rec.Read(rr, sizeof rr)) {
            EndWalk(E_FREAD);
            return;
        }
        at += TMSGZ_DIR::Size;
        if (rec.RecLen == 0) break;
        if (rec.RecLen < TMSGZ_DIR::Size || MsgzDirs.size() >= kMaxMsgzDirs) {
            EndWalk(E_BADFILEHEADER);
            return;
        }
        std::string name(rec.RecLen - TMSGZ_DIR::Size, '\0');
        if (!ReadAt(h, at, name.data(), static_cast<std::uint32_t>(name.size()))) {
            EndWalk(E_FREAD);
            return;
        }
        at += static_cast<std::int64_t>(name.size());
        MsgzDirs.push_back(name.substr(0, name.find('\0')));
    }
    Position = at - 5;
}

void TVovOR::ProcMsgz(THandle h) {
    TMSGZ rec;
    if (!rec.Read(Header.data(), Header.size())) {
        EndWalk();
        return;
    }
    const std::int64_t start = HeaderStart;
    if (rec.RecLen == 0) {   // zeros after the last record
        EndWalk();
        return;
    }
    // The record must hold its fixed part and its name, or the walk could stall.
    if (rec.RecLen < TMSGZ::Size + std::uint32_t{rec.NameLen} || !InFile(start, rec.RecLen) ||
        (!MsgzDirs.empty() && rec.DirIndex >= MsgzDirs.size())) {
        EndWalk(E_BADFILEHEADER);
        return;
    }
    std::string name(rec.NameLen, '\0');
    if (!ReadAt(h, Position, name.data(), rec.NameLen)) {
        EndWalk(E_FREAD);
        return;
    }
    SetFilenameDecoded(MsgzDirs.empty() ? name : MsgzDirs[rec.DirIndex] + "\\" + name);
    FireReadFile();

    StepEntryIsDir = false;
    UnpackedSize = rec.UnpackedSize;
    PackedSize = rec.PackedSize;
    FileCrc = 0;
    Encrypted = false;
    MethodText.clear();
    MethodCode = 0;
    ExternalAttr = rec.Attr;
    InternalAttr = static_cast<std::uint16_t>(rec.Attr & 0xFFFF);
    VersionMadeBy = VersionNeeded = 0;
    Date = ConvertDate(SwapWords(rec.DateTime));
    Ratio = static_cast<std::uint8_t>(CalcRatio(PackedSize, UnpackedSize));
    ReportEntry(h, static_cast<std::int32_t>(rec.Offset));
    Position = start + rec.RecLen;
}
