// Listing of ARC and PAK archives. The headers are read by the one reader of
// the format (ReadArcHeader in engine/formats/arc/duvArcHeader.h), which the
// extractor uses too.
//
// An ARC folder entry (method 30) holds its entries as a nested archive
// inside its own data, closed by a header of method 31; the walk steps into
// it rather than over it, so the entries inside are listed with the folder
// as prefix, and goes back to the parent at the closing header. PAK has no
// folders.
#include "engine/core/Err_msgs.h"
#include "engine/core/duvTypes.h"
#include "engine/formats/arc/duvArcHeader.h"
#include "engine/listing/duvVovOR.h"

void TVovOR::SetupArc(THandle) {
    // Two bytes (marker and method) decide; the reader takes the rest.
    HeaderSize = 2;
    ArcDirPrefix.clear();
    ArcDirDepth = 0;
}

void TVovOR::ProcArc(THandle h) {
    const std::int64_t start = HeaderStart;
    const bool isArc = InArcSet(Arc_ArcType, ArcType());
    TArcEntry e;
    const TArcReadResult r = ReadArcHeader(
        [&](std::uint64_t o, void *b, std::uint32_t n) { return ReadAt(h, static_cast<std::int64_t>(o), b, n); },
        static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(EndPosition), e);
    switch (r) {
    case TArcReadResult::acOk: break;
    case TArcReadResult::acFolderEnd: {
        // The end of a folder's nested archive: back to the parent.
        if (!isArc || ArcDirDepth == 0) {
            EndWalk();
            return;
        }
        --ArcDirDepth;
        std::string prefix = ArcDirPrefix.substr(0, ArcDirPrefix.size() - 1);
        const std::size_t cut = prefix.rfind('\\');
        ArcDirPrefix = cut == std::string::npos ? std::string() : prefix.substr(0, cut + 1);
        Position = static_cast<std::int64_t>(e.Next);
        return;
    }
    case TArcReadResult::acEnd:
    case TArcReadResult::acBadHeader:
        EndWalk();   // an ARC archive ends at its end marker, or silently at damage
        return;
    case TArcReadResult::acTruncated:
        EndWalk(E_BADFILEHEADER);
        return;
    }

    const bool directory = e.Method == kArcMethodFolder;
    const bool arcDir = isArc && directory;
    if (arcDir) {
        ArcDirPrefix += e.RawName + "\\";
        ++ArcDirDepth;
        SetFilename(ArcDirPrefix);
    } else {
        SetFilename(isArc ? ArcDirPrefix + e.RawName : e.RawName);
    }
    FireReadFile();

    StepEntryIsDir = directory;
    Date = ConvertDate(e.DosDate);
    VersionMadeBy = VersionNeeded = 0;
    PackedSize = arcDir ? 0 : e.PackedSize;
    UnpackedSize = arcDir ? 0 : e.UnpackedSize;
    FileCrc = e.Crc16;
    Encrypted = false;
    MethodCode = e.Method;
    MethodText = GetCompressionMethodStr(e.Method, 0);
    InternalAttr = arcDir ? 16 : 32;
    ExternalAttr = InternalAttr;
    Ratio = static_cast<std::uint8_t>(CalcRatio(PackedSize, UnpackedSize));

    if (directory)
        ShowEntry(h, static_cast<std::int32_t>(start));
    else
        ReportEntry(h, static_cast<std::int32_t>(start));
    // A folder's data are the nested archive the walk steps into; PAK has no
    // folders and skips any data.
    Position = static_cast<std::int64_t>(arcDir ? e.Next : e.DataOffset + e.PackedSize);
}
