// TVovOR for cabinets: a CFHEADER, optional reserve and set names, the
// CFFOLDERs, then one CFFILE (16 bytes and a NUL-ended name) per file. The
// walk reads the CFFILEs one by one; when a cabinet's count is used up and it
// names a next cabinet, the step asks for it (OnNextVolume through
// GetNextVolume), switches the walk's handle to it and goes on with its files.
//
// Design points: each file's method comes from its own folder (a cabinet may
// mix MSZIP, LZX and Quantum folders); a file that continues from the
// previous cabinet was already listed there and is skipped when the walk came
// from that cabinet; a set that names a cabinet already walked ends the walk
// rather than looping. The header, folders and each CFFILE are read by the
// format's one reader (duvCabHeader), which checks every offset and count.
#include "engine/listing/duvVovOR.h"

#include <algorithm>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvNames.h"
#include "engine/core/duvSysUtils.h"
#include "engine/formats/cab/duvCabHeader.h"

namespace {

constexpr std::uint16_t kAttrDirectory = 0x10;

} // namespace

bool TVovOR::ReadNulString(THandle h, std::int64_t offset, std::uint32_t maxLen,
                           std::string &out, std::uint32_t &consumed) {
    out.clear();
    consumed = 0;
    if (offset < 0 || offset >= EndPosition) return false;
    const auto n = static_cast<std::uint32_t>(
        std::min<std::int64_t>(std::int64_t{maxLen} + 1, EndPosition - offset));
    std::string buf(n, '\0');
    if (!ReadAt(h, offset, buf.data(), n)) return false;
    const std::size_t nul = buf.find('\0');
    if (nul == std::string::npos) return false;
    out = buf.substr(0, nul);
    consumed = static_cast<std::uint32_t>(nul + 1);
    return true;
}

bool TVovOR::CabReadCabinet(THandle h, std::int64_t base, std::int32_t &code) {
    const TCabReadAt readAt = [&](std::uint64_t at, void *buf, std::uint32_t n) {
        return ReadAt(h, static_cast<std::int64_t>(at), buf, n);
    };
    TCabHeader cab;
    const TCabReadResult r = ReadCabHeader(readAt, static_cast<std::uint64_t>(base),
                                           static_cast<std::uint64_t>(EndPosition), cab);
    if (r != TCabReadResult::crOk) {
        code = CabReadError(r);
        return false;
    }
    Cab.nextCabinet = cab.NextCabinet;
    Cab.nextDisk = cab.NextDisk;
    CabFolderMethods = cab.FolderMethods;
    Cab.filesLeft = cab.Hdr.CFiles;
    Cab.flags = cab.Hdr.Flags;
    Cab.compression = CabFolderMethods.front();
    Cab.minor = cab.Hdr.VersionMinor;
    Cab.major = cab.Hdr.VersionMajor;
    Position = cab.Hdr.CFiles > 0 ? static_cast<std::int64_t>(cab.FilesAt) : EndPosition;
    return true;
}

void TVovOR::SetupCab(THandle h) {
    HeaderSize = CFFILE::Size;
    CabVisited.assign(1, LowerCase(ArchiveFile()));
    CabFromPrevious = false;
    std::int32_t code = 0;
    if (!CabReadCabinet(h, Position, code)) EndWalk(code);
}

bool TVovOR::CabNextCabinet(THandle h) {
    std::string next = ExtractFilePath(VolumeName) + CabSetFileName(Cab.nextCabinet);
    for (const std::string &seen : CabVisited)
        if (seen == LowerCase(next)) return false;   // the set names itself again
    // Many cabinets leave the disk name empty; an empty id would read as a
    // volume number, so the cabinet's own name stands in for it.
    const std::string id = Cab.nextDisk.empty() ? Cab.nextCabinet : Cab.nextDisk;
    if (!GetNextVolume(next, id)) {
        SetCancel(true);
        return false;
    }
    if (h != INVALID_HANDLE && !CloseArchive(h)) {
        WalkHandle = INVALID_HANDLE;
        RaiseError(next, "", id, E_CLOSEERROR);
        return false;
    }
    WalkHandle = INVALID_HANDLE;
    if (!OpenArchive(WalkHandle, next)) {
        WalkHandle = INVALID_HANDLE;
        OpenArchive(WalkHandle, ArchiveFile());
        RaiseError(next, "", id, E_FREAD);
        return false;
    }
    VolumeName = next;
    CabVisited.push_back(LowerCase(next));
    EndPosition = ArchiveSize;
    MarkNewVolume();
    std::int32_t code = 0;
    if (!CabReadCabinet(WalkHandle, 0, code)) {
        RaiseErrorStr(next, "", id, code);
        return false;
    }
    CabFromPrevious = true;
    return true;
}

void TVovOR::ProcCab(THandle h) {
    const std::int64_t start = HeaderStart;
    const TCabReadAt readAt = [&](std::uint64_t at, void *buf, std::uint32_t n) {
        return ReadAt(h, static_cast<std::int64_t>(at), buf, n);
    };
    TCabFileEntry file;
    if (Cab.filesLeft == 0) {
        EndWalk();
        return;
    }
    if (const TCabReadResult r = ReadCabFileEntry(readAt, static_cast<std::uint64_t>(start),
                                                  static_cast<std::uint64_t>(EndPosition), file);
        r != TCabReadResult::crOk) {
        EndWalk(CabReadError(r));
        return;
    }
    Position = static_cast<std::int64_t>(file.Next);
    --Cab.filesLeft;

    // Listed already, under the cabinet where the file begins.
    if (!(file.ContinuedFromPrev() && CabFromPrevious)) {
        if (file.Attribs & CAB_ATTR_NAME_IS_UTF)
            SetFilenameDecoded(CabNameToInside(file.RawName, file.Attribs, TranslateOemChar));
        else
            SetFilename(file.RawName);
        FireReadFile();
        TCabHeader folders;
        folders.FolderMethods = CabFolderMethods;
        const std::uint16_t method = CabEntryMethod(folders, file);
        Date = ConvertDate(SwapWords(std::uint32_t{file.Date} | std::uint32_t{file.Time} << 16));
        VersionMadeBy = Cab.minor;
        VersionNeeded = Cab.major;
        PackedSize = UnpackedSize = file.Size;
        FileCrc = 0;
        Encrypted = false;
        MethodCode = method;
        MethodText = GetCompressionMethodStr(method, 0);
        InternalAttr = file.Attribs;
        ExternalAttr = file.Attribs;
        Ratio = 0;
        if (file.Attribs & kAttrDirectory)
            ShowEntry(h, static_cast<std::int32_t>(start));
        else
            ReportEntry(h, static_cast<std::int32_t>(start));
    }

    if (Cab.filesLeft > 0) return;
    if (!(Cab.flags & CAB_FLAG_NEXT_CABINET) || Cab.nextCabinet.empty() ||
        !CabNextCabinet(h))
        EndWalk();
}
