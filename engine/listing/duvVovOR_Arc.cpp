// Listing of ARC and PAK archives: a chain of 29-byte entry headers, each
// followed by its packed data, ended by a header whose method is 0.
//
// An ARC directory entry (method 30) holds its entries as a nested archive
// inside its own data, closed by a header of method 31; the walk steps into
// it rather than over it, so the entries inside are listed with the directory
// as prefix, and leaves it at the closing header. PAK has no directories.
#include "engine/core/Err_msgs.h"
#include "engine/core/duvTypes.h"
#include "engine/listing/duvVovOR.h"

void TVovOR::SetupArc(THandle) {
    HeaderSize = TPAK::Size;
    ArcDirPrefix.clear();
    ArcDirDepth = 0;
}

void TVovOR::ProcArc(THandle h) {
    TPAK rec;
    if (!rec.Read(Header.data(), Header.size()) || rec.Marker != PAK_MARKER ||
        rec.Method == ARC_METHOD_END) {
        EndWalk();
        return;
    }
    const bool isArc = InArcSet(Arc_ArcType, ArcType());
    const std::int64_t start = HeaderStart;

    if (isArc && rec.Method == ARC_METHOD_END_OF_DIR) {
        // The end of a directory's nested archive: two bytes, back to the parent.
        if (ArcDirDepth == 0) {
            EndWalk();
            return;
        }
        --ArcDirDepth;
        std::string prefix = ArcDirPrefix.substr(0, ArcDirPrefix.size() - 1);
        const std::size_t cut = prefix.rfind('\\');
        ArcDirPrefix = cut == std::string::npos ? std::string() : prefix.substr(0, cut + 1);
        Position = start + 2;
        return;
    }

    const std::string name = FieldText(rec.Name);
    const bool directory = rec.Method == ARC_METHOD_DIRECTORY;
    // A directory's data is the nested archive the walk steps into; any
    // other entry's data is skipped, and must lie inside the file.
    if (!InFile(Position, rec.PackedSize)) {
        EndWalk(E_BADFILEHEADER);
        return;
    }

    if (isArc && directory) {
        ArcDirPrefix += name + "\\";
        ++ArcDirDepth;
        SetFilename(ArcDirPrefix);
    } else {
        SetFilename(isArc ? ArcDirPrefix + name : name);
    }
    FireReadFile();

    StepEntryIsDir = directory;
    const bool arcDir = isArc && directory;
    Date = ConvertDate(SwapWords(static_cast<std::uint32_t>(rec.Date) |
                                 static_cast<std::uint32_t>(rec.Time) << 16));
    VersionMadeBy = VersionNeeded = 0;
    PackedSize = arcDir ? 0 : rec.PackedSize;
    UnpackedSize = arcDir ? 0 : rec.UnpackedSize;
    FileCrc = rec.CRC16;
    Encrypted = false;
    MethodCode = rec.Method;
    MethodText = GetCompressionMethodStr(rec.Method, 0);
    InternalAttr = arcDir ? 16 : 32;
    ExternalAttr = InternalAttr;
    Ratio = static_cast<std::uint8_t>(CalcRatio(PackedSize, UnpackedSize));

    if (directory)
        ShowEntry(h, static_cast<std::int32_t>(start));
    else
        ReportEntry(h, static_cast<std::int32_t>(start));
    if (!arcDir) Position += rec.PackedSize;
}
