// Listing of ZOO archives. The archive header and the chain of directory
// entries are read by the one reader of the format (ReadZooArchiveHeader,
// ReadZooEntry in engine/formats/arc/duvZooHeader.h), which the extractor
// uses too.
//
// The chain is followed only forwards: an entry whose next offset does not
// lie beyond it would make the walk loop, so it ends the walk. The chain ends
// with an entry whose next offset is 0, which only marks the end and is not
// listed. Deleted entries are passed over, as extraction passes them over.
// The long name of an entry of the newer kind wins over its 8.3 name, and
// its folder goes in front.
#include "engine/core/Err_msgs.h"
#include "engine/core/duvTypes.h"
#include "engine/formats/arc/duvZooHeader.h"
#include "engine/listing/duvVovOR.h"

void TVovOR::SetupZoo(THandle h) {
    HeaderSize = TZooDir::Size;
    ZooHeaderDone = false;
    (void)h;
}

void TVovOR::ProcZoo(THandle h) {
    const std::int64_t start = HeaderStart;
    const TZooReadAt readAt = [&](std::uint64_t o, void *b, std::uint32_t n) {
        return ReadAt(h, static_cast<std::int64_t>(o), b, n);
    };
    const auto size = static_cast<std::uint64_t>(EndPosition);
    if (!ZooHeaderDone) {
        std::uint64_t first = 0;
        if (!ReadZooArchiveHeader(readAt, size, first)) {
            EndWalk();   // a corrupt archive header: nothing is listed
            return;
        }
        if (first >= size) {
            EndWalk(E_BADFILEHEADER);
            return;
        }
        ZooHeaderDone = true;
        Position = static_cast<std::int64_t>(first);
        return;
    }

    TZooEntry e;
    const TZooReadResult r = ReadZooEntry(readAt, static_cast<std::uint64_t>(start), size, e);
    if (r == TZooReadResult::zrEnd) {
        EndWalk();
        return;
    }
    if (r != TZooReadResult::zrOk) {
        EndWalk(E_BADFILEHEADER);
        return;
    }

    if (!e.Deleted) {
        if (e.CommentLen != 0) {
            FileComment.assign(e.CommentLen, '\0');
            HasFileComment = ReadAt(h, e.CommentPos, FileComment.data(), e.CommentLen);
            if (!HasFileComment) FileComment.clear();
        }
        SetFilename(e.RawName());
        FireReadFile();
        StepEntryIsDir = false;
        Date = ConvertDate(e.DosDate);
        VersionMadeBy = e.MajorVer;
        VersionNeeded = e.MinorVer;
        PackedSize = e.PackedSize;
        UnpackedSize = e.UnpackedSize;
        FileCrc = e.Crc16;
        Encrypted = false;
        MethodCode = e.Method;
        MethodText = GetCompressionMethodStr(e.Method, 0);
        InternalAttr = 0;
        ExternalAttr = 0;
        Ratio = static_cast<std::uint8_t>(CalcRatio(PackedSize, UnpackedSize));
        ReportEntry(h, static_cast<std::int32_t>(start));
    }

    switch (ZooFollows(e, size)) {
    case 1: Position = e.Next; break;
    case 0: EndWalk(); break;
    default: EndWalk(E_BADFILEHEADER); break;   // a chain that points back would never end
    }
}
