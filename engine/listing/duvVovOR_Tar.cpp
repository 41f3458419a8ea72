// TVovOR for TAR archives: each step is one call into the format's one
// walker (ReadTarEntry), which folds GNU long names, pax headers and sparse
// extension blocks into the entry they describe and checks every header and
// size against the file, so the listing shows what extraction and the writer
// read. Helper entries are never reported themselves; GNU sparse entries are
// listed with their real size; GNU dump directories ('D') count as folders.
// A header whose checksum is wrong ends the walk with an error (a block of
// garbage would otherwise be taken for an entry); an entry whose data run
// past the end is listed, then the walk ends with an error.
#include "engine/listing/duvVovOR.h"

#include <algorithm>

#include "engine/core/Err_msgs.h"
#include "engine/formats/tar/duvUnTar.h"

void TVovOR::SetupTar(THandle) { HeaderSize = TTarHeader::Size; }

void TVovOR::ProcTar(THandle h) {
    TTarEntry e;
    const TTarStep step = ReadTarEntry(h, HeaderStart, static_cast<std::uint64_t>(EndPosition), e);
    if (step == TTarStep::End) {
        EndWalk();   // a zero block ends the archive
        return;
    }
    if (step == TTarStep::Bad || step == TTarStep::Short) {
        EndWalk(step == TTarStep::Bad ? E_BADFILEHEADER : E_FREAD);
        return;
    }
    SetFilename(e.Name);
    FireReadFile();
    auto clamp = [](std::uint64_t v) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu));
    };
    Date = e.TimeOk ? UnixDateToDos(e.MTime) : FALLBACK_DATE;
    PackedSize = clamp(e.Type == 'S' ? e.Size : e.RealSize);
    UnpackedSize = clamp(e.RealSize);
    FileCrc = static_cast<std::uint32_t>(
        OctStrToInt(reinterpret_cast<const char *>(e.Block.data() + TTarHeader::ChkSumOffset), 8));
    Encrypted = false;
    MethodCode = 0;
    MethodText = GetCompressionMethodStr(0, 0);
    InternalAttr = 0;
    ExternalAttr = 0;
    VersionMadeBy = VersionNeeded = 0;
    Ratio = static_cast<std::uint8_t>(CalcRatio(PackedSize, UnpackedSize));
    const auto offset = static_cast<std::int32_t>(e.Header);

    switch (e.Type) {
    case '0': case '1': case '2': case 'S':
        IsDirectory = false;
        ReportEntry(h, offset);
        break;
    case '5': case 'D':
        // A directory is counted when shown, but adds nothing to the totals.
        if (ShowEmptyDirs && CheckWildcard(FileName())) ++FileCount;
        ShowEntry(h, offset);
        break;
    default:
        break;   // devices, FIFOs and unknown types are not listed
    }
    if (step == TTarStep::Cut) {
        EndWalk(E_FREAD);   // the entry's data runs past the end of the file
        return;
    }
    Position = e.Next;
}
