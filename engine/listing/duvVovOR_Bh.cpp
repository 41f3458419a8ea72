// TVovOR for BH archives: each entry is read by the BH reader the extractor
// and the writer use (37-byte header, the name with its full 16-bit length,
// the comment and the data, each checked against the file); the step only
// fills the entry's values from it and moves to the next header.
#include "engine/listing/duvVovOR.h"

#include "engine/core/Err_msgs.h"
#include "engine/formats/bh/duvUnBh.h"

void TVovOR::SetupBh(THandle) { HeaderSize = TBhHeader::Size; }

void TVovOR::ProcBh(THandle h) {
    const std::int64_t start = HeaderStart;
    const TBhReadAt readAt = [&](std::uint64_t at, void *buf, std::uint32_t n) {
        return ReadAt(h, static_cast<std::int64_t>(at), buf, n);
    };
    TBhEntry e;
    const TBhReadResult r = ReadBhHeader(readAt, static_cast<std::uint64_t>(start),
                                         static_cast<std::uint64_t>(EndPosition), e);
    if (r != TBhReadResult::brOk) {
        EndWalk(r == TBhReadResult::brEnd ? 0 : r == TBhReadResult::brBadHeader ? E_BADFILEHEADER : E_FREAD);
        return;
    }
    const TBhHeader &hdr = e.Head;
    SetFilename(e.RawName);
    FireReadFile();

    Date = ConvertDate(hdr.FileDate);
    VersionMadeBy = hdr.VerMade;
    VersionNeeded = hdr.VerNeed;
    PackedSize = hdr.PackedSize;
    UnpackedSize = hdr.UnpackedSize;
    FileCrc = hdr.CRC32;
    Encrypted = (hdr.Flags & 1) != 0;
    MethodCode = hdr.Method;
    MethodText = GetCompressionMethodStr(hdr.Method, hdr.Flags);
    InternalAttr = hdr.Attr;
    ExternalAttr = hdr.Attr;
    Ratio = static_cast<std::uint8_t>(CalcRatio(PackedSize, UnpackedSize));
    if (hdr.Attr & 0x10)
        ShowEntry(h, static_cast<std::int32_t>(start));
    else
        ReportEntry(h, static_cast<std::int32_t>(start));
    Position = static_cast<std::int64_t>(e.Next);
}
