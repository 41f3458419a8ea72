// The ZIP family in the listing walk (atZip, atZipExe, atJar, atJarExe,
// atZipMV): Setup chooses between the central directory (when detection found
// it) and the local headers (a damaged or missing central directory), and the
// step reads one record of the chosen kind.
//
// Names use the whole 16-bit length the format allows, and are decoded as
// this platform stores them: UTF-8 when flag bit 11 says so, the Info-ZIP
// Unicode Path field when its CRC matches the stored bytes, else UTF-8 when
// valid, else OEM. Name, extra field and comment are read in one piece after
// checking that they lie inside the file.
//
// A spanned set on removable disks is walked disk after disk through
// ZipDiskGetLast / ZipDiskGetNext; the last file of a split set on a fixed
// disk is listed from its own central directory (see SetArchiveFile).
#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvNames.h"
#include "engine/core/duvSysUtils.h"
#include "engine/listing/duvVovOR.h"
#include "platform/win32/Win32CodePage.h"

namespace {

constexpr std::uint32_t kDosDirectory = 0x10;
constexpr std::uint32_t kDosVolumeLabel = 0x08;

} // namespace

void TVovOR::SetupZip(THandle) {
    ZipLocalMode = false;
    HeaderSize = 0;
    zipSplitPart_ = -1;
    const bool spanned = ArcType() == atZipMV;
    if (spanned && !DriveIsRemovable() && EndRec.DiskNumber > 0 &&
        EndRec.CentralDisk <= EndRec.DiskNumber) {
        // A split set on a fixed disk: its central directory starts in the
        // part the end record names.
        zipSplitPart_ = EndRec.DiskNumber;
        if (EndRec.CentralDisk != EndRec.DiskNumber && !ZipOpenSplitPart(EndRec.CentralDisk)) {
            EndPosition = Position = ArchiveSize;
            return;
        }
        HeaderStatus |= HS_CENTRAL_FOUND;
        Position = EndRec.CentralOffset;
    } else if (spanned && DriveIsRemovable()) {
        // Volume changes below replace the handle: use the walk's own.
        if (ZipDiskGetLast(WalkHandle)) {
            HeaderStatus |= HS_END_FOUND;
            if (ZipDiskGetNext(WalkHandle, std::int32_t{EndRec.CentralDisk} + 1)) {
                HeaderStatus |= HS_CENTRAL_FOUND;
                Position = EndRec.CentralOffset;
                StartOffset = Position;
            } else {
                Position = 0;
            }
        } else {
            Position = ArchiveSize;
        }
        MarkNewVolume();
    } else if (!spanned && IsEmptyZip()) {
        // An archive of no entries (the end record alone) is whole, not corrupt.
        EndPosition = Position = ArchiveSize;
        return;
    } else if (!spanned && OnCorruptZipHeader) {
        const std::uint8_t all = HS_LOCAL_FOUND | HS_CENTRAL_FOUND | HS_END_FOUND;
        if ((HeaderStatus & all) != all) {
            bool cancel = true;
            OnCorruptZipHeader(this, HeaderStatus, cancel);
            if (cancel) {
                EndPosition = ArchiveSize;
                Position = EndPosition;
                return;
            }
        }
    }
    EndPosition = ArchiveSize;
    if (!(HeaderStatus & HS_CENTRAL_FOUND)) HeaderStatus = HS_LOCAL_FOUND;

    if (HeaderStatus == HS_LOCAL_FOUND) {
        std::uint8_t first[TLocal::Size];
        if (InFile(Position, sizeof first) && ReadAt(WalkHandle, Position, first, sizeof first) &&
            duv::LoadLE<std::uint32_t>(first) == SPAN_MARKER_SIGNATURE)
            Position += 4;   // the first disk of a spanned set begins with the marker
        HeaderSize = TLocal::Size;
        ZipLocalMode = true;
        // Not one local header fits (an empty archive returned above): a
        // damaged archive, such as an end record alone that claims entries.
        if (!InFile(Position, TLocal::Size)) EndWalk(E_BADFILEHEADER);
    } else if (HeaderStatus & HS_CENTRAL_FOUND) {
        HeaderSize = TCentral::Size;
    } else {
        EndWalk(E_BADFILEHEADER);
    }
}

bool TVovOR::IsEmptyZip() {
    if (HeaderStatus & HS_CENTRAL_FOUND) return false;
    std::uint8_t rec[TEnd::Size];
    TEnd end;
    const std::int64_t at = StartOffset > 0 ? StartOffset : 0;
    return InFile(at, sizeof rec) && ReadAt(WalkHandle, at, rec, sizeof rec) &&
           end.Read(rec, sizeof rec) && end.Signature == END_OF_CENTRAL_SIGNATURE &&
           end.EntriesTotal == 0 && end.CentralSize == 0 &&
           at + TEnd::Size + end.CommentLen == ArchiveSize;
}

void TVovOR::ProcZip(THandle h) {
    if (ZipLocalMode)
        ProcZipLocal(h);
    else
        ProcZipCentral(h);
}

bool TVovOR::ZipReadTail(THandle h, std::uint16_t bitFlag, std::uint32_t nameLen,
                         std::uint32_t extraLen, std::uint32_t commentLen, std::string &comment) {
    const std::uint32_t total = nameLen + extraLen + commentLen;
    if (!InFile(Position, total)) {
        EndWalk(E_FREAD);
        return false;
    }
    std::string tail(total, '\0');
    if (!ReadAt(h, Position, tail.data(), total)) {
        EndWalk(E_FREAD);
        return false;
    }
    const std::string raw = tail.substr(0, nameLen);
    const std::string extra = tail.substr(nameLen, extraLen);
    comment = tail.substr(nameLen + extraLen);
    SetFilenameDecoded(DecodeZipEntryName(raw, extra, bitFlag, TranslateOemChar));
    Position += nameLen;
    FireReadFile();
    return true;
}

void TVovOR::ProcZipCentral(THandle h) {
    TCentral c;
    c.Read(Header.data(), Header.size());
    if (c.BitFlag & ZIP_FLAG_HEADER64)
        static_cast<TCentral &>(Central64Rec) = c;
    else
        CentralRec = c;
    if (c.Signature != CENTRAL_FILE_HEADER_SIGNATURE) {
        // The end record (or anything else) after the last record ends the
        // walk; a directory that starts with something else is damaged.
        EndWalk(recordsRead_ == 0 ? E_BADFILEHEADER : 0);
        return;
    }
    std::string comment;
    if (!ZipReadTail(h, c.BitFlag, c.FilenameLen, c.ExtraLen, c.CommentLen, comment)) return;
    ++recordsRead_;
    Position += c.ExtraLen;
    if (c.CommentLen != 0) {
        FileComment = comment;
        HasFileComment = true;
        Position += c.CommentLen;
    }

    // Some writers (jar tools) give directory entries no attributes: their
    // names end with '/'.
    const bool directory = (c.ExternalAttr & (kDosDirectory | kDosVolumeLabel)) != 0 ||
                           (!FileName().empty() && FileName().back() == '\\' && c.UnpackedSize == 0);
    Date = ConvertDate(c.FileDate);
    VersionMadeBy = c.VersionMadeBy;
    VersionNeeded = c.VersionNeeded;
    PackedSize = c.PackedSize;
    UnpackedSize = c.UnpackedSize;
    FileCrc = c.CRC32;
    MethodCode = c.Method;
    Encrypted = (c.BitFlag & ZIP_FLAG_ENCRYPTED) != 0;
    MethodText = directory ? std::string() : GetCompressionMethodStr(c.Method, c.BitFlag);
    InternalAttr = c.InternalAttr;
    ExternalAttr = c.ExternalAttr & 0xFFFF;
    Ratio = static_cast<std::uint8_t>(CalcRatio(PackedSize, UnpackedSize));
    if (ArcType() == atZipMV) {
        char label[16];
        std::snprintf(label, sizeof label, "PKBACK# %.3d", int{c.DiskStart} + 1);
        VolumeName = label;
    }
    const auto offset = static_cast<std::int32_t>(c.LocalOffset);
    if (directory)
        ShowEntry(h, offset);
    else
        ReportEntry(h, offset);

    if (ArcType() == atZipMV) ZipNextDisk();
}

std::string TVovOR::ZipSplitPartName(std::int32_t part) const {
    if (part == EndRec.DiskNumber) return ArchiveFile();
    char ext[16];
    std::snprintf(ext, sizeof ext, ".z%02d", part + 1);
    return ChangeFileExt(ArchiveFile(), ext);
}

bool TVovOR::ZipOpenSplitPart(std::int32_t part) {
    const std::string name = ZipSplitPartName(part);
    if (WalkHandle != INVALID_HANDLE) CloseArchive(WalkHandle);
    WalkHandle = INVALID_HANDLE;
    if (!OpenArchive(WalkHandle, name)) {   // reported there (25235)
        WalkHandle = INVALID_HANDLE;
        return false;
    }
    zipSplitPart_ = part;
    EndPosition = ArchiveSize;
    MarkNewVolume();
    return true;
}

// A central directory that goes on on the next disk of a spanned set, or in
// the next file of a split set.
void TVovOR::ZipNextDisk() {
    if (EndPosition - Position >= static_cast<std::int64_t>(TCentral::Size)) return;
    if (zipSplitPart_ >= 0) {
        if (zipSplitPart_ < EndRec.DiskNumber && ZipOpenSplitPart(zipSplitPart_ + 1)) Position = 0;
        return;
    }
    if (!DriveIsRemovable()) return;
    const std::int32_t disk = DiskMan().ZipDiskNumber();
    if (std::int32_t{EndRec.DiskNumber} < disk) return;   // this is the last disk
    if (!ZipDiskGetNext(WalkHandle, disk + 1)) return;
    Position = 0;
    EndPosition = ArchiveSize;
    MarkNewVolume();
}

void TVovOR::ProcZipLocal(THandle h) {
    TLocal l;
    l.Read(Header.data(), Header.size());
    if (l.BitFlag & ZIP_FLAG_HEADER64)
        static_cast<TLocal &>(Local64Rec) = l;
    else
        LocalRec = l;
    if (l.Signature != LOCAL_FILE_HEADER_SIGNATURE) {
        EndWalk(recordsRead_ == 0 ? E_BADFILEHEADER : 0);
        return;
    }
    std::string none;
    if (!ZipReadTail(h, l.BitFlag, l.FilenameLen, l.ExtraLen, 0, none)) return;
    ++recordsRead_;
    Position += l.ExtraLen;
    std::int64_t next = -1;
    if ((l.BitFlag & ZIP_FLAG_DATA_DESCRIPTOR) && l.PackedSize == 0) next = ZipDataDescriptor(h, l);
    if (!InFile(Position, l.PackedSize)) {   // the data runs past the end of the file
        EndWalk(E_FREAD);
        return;
    }

    const bool directory =
        !FileName().empty() && FileName().back() == '\\' && l.UnpackedSize == 0;
    Date = ConvertDate(l.FileDate);
    VersionMadeBy = VersionNeeded = l.VersionNeeded;
    PackedSize = l.PackedSize;
    UnpackedSize = l.UnpackedSize;
    FileCrc = l.CRC32;
    MethodCode = l.Method;
    Encrypted = (l.BitFlag & ZIP_FLAG_ENCRYPTED) != 0;
    MethodText = directory ? std::string() : GetCompressionMethodStr(l.Method, l.BitFlag);
    InternalAttr = 0;
    ExternalAttr = 0;
    Ratio = static_cast<std::uint8_t>(CalcRatio(PackedSize, UnpackedSize));
    if (directory)
        ShowEntry(h, static_cast<std::int32_t>(HeaderStart));
    else
        ReportEntry(h, static_cast<std::int32_t>(HeaderStart));
    Position = next >= 0 ? next : Position + l.PackedSize;
}

// Written by a tool that streamed the entry, a local header may carry no sizes
// (flag bit 3): they follow the data in a descriptor "PK\7\8", CRC, packed
// and unpacked size. The descriptor is the first such signature whose packed
// size is its distance from the data. Fills the record's values and answers
// the position after the descriptor, or -1 when none is found.
std::int64_t TVovOR::ZipDataDescriptor(THandle h, TLocal &l) {
    if (Position < 0 || EndPosition < Position) return -1;
    const std::uint64_t next = ZipFindDataDescriptor(
        [&](std::uint64_t at, void *buf, std::uint32_t n) {
            return ReadAt(h, static_cast<std::int64_t>(at), buf, n);
        },
        static_cast<std::uint64_t>(Position), static_cast<std::uint64_t>(EndPosition), l.CRC32,
        l.PackedSize, l.UnpackedSize);
    return next == 0 ? -1 : static_cast<std::int64_t>(next);
}
