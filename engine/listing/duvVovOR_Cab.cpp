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
// rather than looping. Every offset and count is checked against the file.
#include "engine/listing/duvVovOR.h"

#include <algorithm>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvNames.h"
#include "engine/core/duvSysUtils.h"

namespace {

constexpr std::uint32_t kMaxSetName = 256;     // cabinet and disk names, NUL included
constexpr std::uint32_t kMaxFileName = 1024;   // the format allows 256; be lenient
constexpr std::uint16_t kFolderContinuedFromPrev = 0xFFFD;
constexpr std::uint16_t kFolderContinuedToNext = 0xFFFE;
constexpr std::uint16_t kFolderContinuedPrevAndNext = 0xFFFF;
constexpr std::uint16_t kAttrDirectory = 0x10;
constexpr std::uint16_t kAttrNameIsUtf8 = 0x80;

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
    code = E_FREAD;
    std::uint8_t raw[CFHEADER::Size];
    CFHEADER hdr;
    if (!InFile(base, CFHEADER::Size) || !ReadAt(h, base, raw, CFHEADER::Size) ||
        !hdr.Read(raw, CFHEADER::Size))
        return false;
    if (hdr.Signature != CAB_SIGNATURE) {
        code = E_BADFILEHEADER;
        return false;
    }
    std::int64_t at = base + CFHEADER::Size;
    std::uint16_t headerReserve = 0;
    std::uint8_t folderReserve = 0;
    if (hdr.Flags & CAB_FLAG_RESERVE_PRESENT) {
        std::uint8_t r[4];
        if (!InFile(at, 4) || !ReadAt(h, at, r, 4)) return false;
        headerReserve = static_cast<std::uint16_t>(r[0] | r[1] << 8);
        folderReserve = r[2];
        at += 4 + headerReserve;
    }
    std::string name, disk;
    std::uint32_t used = 0;
    if (hdr.Flags & CAB_FLAG_PREV_CABINET) {
        if (!ReadNulString(h, at, kMaxSetName, name, used)) return false;
        at += used;
        if (!ReadNulString(h, at, kMaxSetName, disk, used)) return false;
        at += used;
    }
    Cab.nextCabinet.clear();
    Cab.nextDisk.clear();
    if (hdr.Flags & CAB_FLAG_NEXT_CABINET) {
        if (!ReadNulString(h, at, kMaxSetName, Cab.nextCabinet, used)) return false;
        at += used;
        if (!ReadNulString(h, at, kMaxSetName, Cab.nextDisk, used)) return false;
        at += used;
    }
    const std::uint64_t folderSize = CFFOLDER::Size + folderReserve;
    if (hdr.CFolders == 0 || !InFile(at, folderSize * hdr.CFolders)) return false;
    CabFolderMethods.clear();
    for (std::uint16_t i = 0; i < hdr.CFolders; ++i, at += static_cast<std::int64_t>(folderSize)) {
        std::uint8_t f[CFFOLDER::Size];
        CFFOLDER folder;
        if (!ReadAt(h, at, f, CFFOLDER::Size) || !folder.Read(f, CFFOLDER::Size)) return false;
        CabFolderMethods.push_back(folder.TypeCompress);
    }
    const std::int64_t files = base + hdr.CoffFiles;
    if (hdr.CFiles > 0 && !InFile(files, CFFILE::Size)) return false;
    Cab.filesLeft = hdr.CFiles;
    Cab.flags = hdr.Flags;
    Cab.compression = CabFolderMethods.front();
    Cab.minor = hdr.VersionMinor;
    Cab.major = hdr.VersionMajor;
    Position = hdr.CFiles > 0 ? files : EndPosition;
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
    std::string next = ExtractFilePath(VolumeName) + Cab.nextCabinet;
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
    CFFILE file;
    if (Cab.filesLeft == 0 || !file.Read(Header)) {
        EndWalk();
        return;
    }
    std::string name;
    std::uint32_t used = 0;
    if (!ReadNulString(h, start + CFFILE::Size, kMaxFileName, name, used)) {
        EndWalk(E_FREAD);
        return;
    }
    Position = start + CFFILE::Size + used;
    --Cab.filesLeft;

    const bool fromPrevious = file.IFolder == kFolderContinuedFromPrev ||
                              file.IFolder == kFolderContinuedPrevAndNext;
    // Listed already, under the cabinet where the file begins.
    if (!(fromPrevious && CabFromPrevious)) {
        if (file.Attribs & kAttrNameIsUtf8)
            SetFilenameDecoded(DecodeArchiveName(name, TranslateOemChar, true));
        else
            SetFilename(name);
        FireReadFile();
        std::uint16_t method = Cab.compression;
        if (file.IFolder == kFolderContinuedToNext)
            method = CabFolderMethods.back();
        else if (file.IFolder < CabFolderMethods.size())
            method = CabFolderMethods[file.IFolder];
        Date = ConvertDate(SwapWords(std::uint32_t{file.Date} | std::uint32_t{file.Time} << 16));
        VersionMadeBy = Cab.minor;
        VersionNeeded = Cab.major;
        PackedSize = UnpackedSize = file.CbFile;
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
