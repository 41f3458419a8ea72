// TVovOR for LHA/LZH archives: each step is one call into the format's one
// header reader (ReadLhaHeader), which checks every size and extended header
// against the file, so the listing shows exactly what the extractor and the
// writer read; the walk starts where their one stub rule says.
#include "engine/listing/duvVovOR.h"

#include <algorithm>

#include "engine/core/Err_msgs.h"
#include "engine/formats/lha/duvLhaHeader.h"

void TVovOR::SetupLha(THandle h) {
    HeaderSize = TLZH::Size;
    const bool sfx = InArcSet(ArcSet({atLhaExe, atLzhExe}), ArcType());
    const TLhaReadAt readAt = [this, h](std::uint64_t at, void *buf, std::uint32_t n) {
        return ReadAt(h, static_cast<std::int64_t>(at), buf, n);
    };
    const auto start = LhaArchiveStart(readAt, static_cast<std::uint64_t>(Position),
                                       static_cast<std::uint64_t>(EndPosition), sfx);
    lhaStub_ = sfx || start > 0;
    Position = static_cast<std::int64_t>(start);
}

void TVovOR::ProcLha(THandle h) {
    const TLhaReadAt readAt = [this, h](std::uint64_t at, void *buf, std::uint32_t n) {
        return ReadAt(h, static_cast<std::int64_t>(at), buf, n);
    };
    const auto size = static_cast<std::uint64_t>(EndPosition);
    std::uint64_t start = static_cast<std::uint64_t>(HeaderStart);
    TLhaHeader e;
    switch (ReadLhaEntry(readAt, start, size, lhaStub_, e)) {
    case TLhaReadResult::lrOk: break;
    case TLhaReadResult::lrEnd: EndWalk(); return;   // the end mark, or no header here
    case TLhaReadResult::lrBadHeader: EndWalk(E_BADFILEHEADER); return;
    case TLhaReadResult::lrTruncated: EndWalk(E_FREAD); return;
    }
    LhaLastOs = e.Os;

    std::string name = e.RawName;
    if (name.size() > 1 && name.back() == '\\') name.pop_back();   // a directory's own entry
    if (e.IsSymlink) name += "|" + e.LinkTarget;                       // shown with its target
    SetFilename(name);
    FireReadFile();

    const bool isDir = e.Method == "-lhd-";
    Date = e.UnixTime >= 0 ? UnixDateToDos(e.UnixTime) : ConvertDate(e.DosDate);
    VersionMadeBy = VersionNeeded = 0;
    // As stored: level 1 counts its extended headers in the packed size.
    PackedSize = std::min(e.StoredPacked, e.UnpackedSize);
    UnpackedSize = e.UnpackedSize;
    FileCrc = e.Crc16;
    Encrypted = false;
    MethodCode = static_cast<std::uint8_t>(e.Method[3]);
    MethodText = GetCompressionMethodStr(MethodCode, 0);
    InternalAttr = 32;
    ExternalAttr = e.Attr;
    Ratio = static_cast<std::uint8_t>(CalcRatio(e.StoredPacked, e.UnpackedSize));
    if (isDir)
        ShowEntry(h, static_cast<std::int32_t>(start));
    else
        ReportEntry(h, static_cast<std::int32_t>(start));
    Position = static_cast<std::int64_t>(e.Next);
}
