// TVovOR: Activate and its walk, the queries built on it (FilesInArchive,
// GetFileInfo, GetFile...), the ZIP archive comment and the services every
// format's step uses (names, reporting, comments, bounded reads). The
// per-format Setup and step live in duvVovOR_<Format>.cpp; this file only
// dispatches to them by ArcType.
//
// The walk distrusts its formats as much as their archives: whatever a step
// does, a Position that does not move past the header it started at ends the
// walk, and volume moves are bounded, so a hostile header cannot make it loop.
#include "engine/listing/duvVovOR.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvFileIO.h"
#include "engine/core/duvNames.h"
#include "platform/win32/Win32Hooks.h"

namespace {

// More volume moves than any set can have (volume numbers stop at 999, a
// spanned ZIP at 999 disks): beyond this a chain of volumes is taken to loop.
constexpr std::int32_t kMaxVolumeChanges = 1000;
constexpr std::uint32_t kWindowSize = 64 * 1024;
constexpr std::uint32_t kMaxZeroEndedComment = 2500;

bool IsZipType(TArcType t) { return InArcSet(Zip_ArcType, t); }

// Puts the application's handlers back whatever way the query ends.
class THandlerSwap {
public:
    explicit THandlerSwap(TVovOR &c)
        : c_(c), onRead_(std::move(c.OnRead)), onReadBegin_(std::move(c.OnReadBegin)),
          onReadEnd_(std::move(c.OnReadEnd)), onActivate_(std::move(c.OnActivate)),
          onDeactivate_(std::move(c.OnDeactivate)), onTotals_(std::move(c.OnTotals)),
          operation_(c.Operation) {
        c.OnRead = [](TObject *, std::int32_t, std::int32_t) {};
        c.OnReadBegin = nullptr;
        c.OnReadEnd = nullptr;
        c.OnActivate = nullptr;
        c.OnDeactivate = nullptr;
        c.OnTotals = nullptr;
    }
    ~THandlerSwap() {
        c_.OnRead = std::move(onRead_);
        c_.OnReadBegin = std::move(onReadBegin_);
        c_.OnReadEnd = std::move(onReadEnd_);
        c_.OnActivate = std::move(onActivate_);
        c_.OnDeactivate = std::move(onDeactivate_);
        c_.OnTotals = std::move(onTotals_);
        c_.Operation = operation_;
    }

private:
    TVovOR &c_;
    TOnRead onRead_;
    TNotifyEvent onReadBegin_, onReadEnd_, onActivate_, onDeactivate_;
    TOnTotals onTotals_;
    TduvOperation operation_;
};

} // namespace

TVovOR::TVovOR() { SetZipCmntBufSize(32000); }

TVovOR::~TVovOR() {
    if (WalkHandle != INVALID_HANDLE) CloseArchive(WalkHandle);
}

void TVovOR::SetArchiveFile(const std::string &name) {
    TZipCommon::SetArchiveFile(name);
    ZipSplitSetFromLastFile();
}

// The last file of a split set (x.zip after x.z01 ...) begins in the middle of
// the set, so detection finds no type or only stray local headers in it; its
// end record says it is a later disk. Such a set is listed as atZipMV from
// its central directory (the walk opens the earlier parts it needs).
bool TVovOR::ZipSplitSetFromLastFile() {
    if (ArchiveFile().empty() || DriveIsRemovable()) return false;
    if (IsArcValid(ArcType()) && !InArcSet(Zip_ArcType, ArcType())) return false;
    if (!IsArcValid(ArcType())) {
        THandle h = INVALID_HANDLE;
        if (!OpenArchive(h, ArchiveFile())) return false;
        const std::uint8_t status = HeaderStatus;
        const std::int64_t start = StartOffset;
        GetCentralDirOffset(h);
        CloseArchive(h);
        if (!(HeaderStatus & HS_END_FOUND) || EndRec.DiskNumber == 0) {
            HeaderStatus = status;
            StartOffset = start;
            return false;
        }
    }
    if (!(HeaderStatus & HS_END_FOUND) || EndRec.DiskNumber == 0 ||
        EndRec.CentralDisk > EndRec.DiskNumber)
        return false;
    ForceArcType(atZipMV, EndRec.CentralOffset);
    HeaderStatus |= HS_CENTRAL_FOUND;
    return true;
}

// ---------------------------------------------------------------------------
// Names, totals, events

void TVovOR::SetFilename(const std::string &storedName) {
    SetFilenameDecoded(DecodeArchiveName(storedName, TranslateOemChar));
}

void TVovOR::SetFilenameDecoded(const std::string &name) {
    fileName_ = name;
    std::replace(fileName_.begin(), fileName_.end(), '/', '\\');
}

void TVovOR::IncTotals(std::uint32_t packed, std::uint32_t unpacked) {
    TotalPackedSize += packed;
    TotalUnpackedSize += unpacked;
}

void TVovOR::DoEvents(std::int32_t Offset, std::int32_t Filenum) {
    if (OnReadBegin) OnReadBegin(this);
    if (OnRead) OnRead(this, Offset, Filenum);
    if (OnReadEnd) OnReadEnd(this);
}

void TVovOR::FireReadFile() {
    if (OnReadFile) OnReadFile(this, FileName());
}

void TVovOR::DoRead(THandle, std::int32_t offset) {
    switch (Operation) {
    case opFileOnly:
        if (FileList) FileList->Add(FileName());
        break;
    case opRead:
    case opQueryFile:
        if (OnRead) DoEvents(offset, FileCount);
        break;
    }
}

void TVovOR::ReportEntryIfMatching(THandle h, std::int32_t offset, bool directory) {
    if (!CheckWildcard(FileName())) return;
    IsDirectory = directory;
    if (directory) {
        if (ShowEmptyDirs) DoRead(h, offset);
        return;
    }
    ++FileCount;
    IncTotals(PackedSize, UnpackedSize);
    DoRead(h, offset);
}

void TVovOR::ReportEntry(THandle h, std::int32_t offset) { ReportEntryIfMatching(h, offset, false); }
void TVovOR::ShowEntry(THandle h, std::int32_t offset) { ReportEntryIfMatching(h, offset, true); }

void TVovOR::EndWalk(std::int32_t code) {
    if (code != 0) RaiseErrorStr(VolumeName, "", "", code);
    Position = EndPosition;
}

// ---------------------------------------------------------------------------
// Bounded reading

bool TVovOR::InFile(std::int64_t offset, std::uint64_t n) const {
    return offset >= 0 && offset <= EndPosition &&
           n <= static_cast<std::uint64_t>(EndPosition - offset);
}

bool TVovOR::WindowHolds(THandle h, std::int64_t offset, std::uint32_t n) const {
    const ReadWindow &w = window_;
    return w.valid && w.handle == h && w.archiveSize == ArchiveSize &&
           w.volumeNumber == VolumeNumber && w.generation == volumeGeneration_ &&
           offset >= w.start &&
           static_cast<std::uint64_t>(offset - w.start) + n <= w.bytes.size();
}

bool TVovOR::ReadAt(THandle h, std::int64_t offset, void *buf, std::uint32_t n) {
    if (offset < 0 || h == INVALID_HANDLE) return false;
    if (n == 0) return true;
    if (!WindowHolds(h, offset, n)) {
        window_.valid = false;
        if (n > kWindowSize) {   // large pieces go straight to the file
            return duvSetFilePointer(h, offset, win32::FILE_BEGIN) && duvReadFile(h, buf, n) == n;
        }
        window_.bytes.resize(kWindowSize);
        if (!duvSetFilePointer(h, offset, win32::FILE_BEGIN)) return false;
        const std::uint32_t got = duvReadFile(h, window_.bytes.data(), kWindowSize);
        window_.bytes.resize(got);
        window_.start = offset;
        window_.handle = h;
        window_.archiveSize = ArchiveSize;
        window_.volumeNumber = VolumeNumber;
        window_.generation = volumeGeneration_;
        window_.valid = true;
        if (got < n) return false;
    }
    std::memcpy(buf, window_.bytes.data() + (offset - window_.start), n);
    // Steps that go on with plain file reads expect the file where the piece ended.
    duvSetFilePointer(h, offset + n, win32::FILE_BEGIN);
    return true;
}

bool TVovOR::GetComment(THandle h, std::string &comment, std::uint32_t length) {
    comment.clear();
    if (Position < 0 || Position >= EndPosition) return false;
    const std::uint64_t left = static_cast<std::uint64_t>(EndPosition - Position);
    const bool zeroEnded = length == 0;
    const std::uint32_t want = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(zeroEnded ? kMaxZeroEndedComment : length, left));
    comment.resize(want);
    if (!ReadAt(h, Position, comment.data(), want)) {
        comment.clear();
        return false;
    }
    if (zeroEnded) {
        const std::size_t nul = comment.find('\0');
        if (nul != std::string::npos) comment.resize(nul);
        Position += static_cast<std::int64_t>(comment.size()) + 1;
    } else {
        Position += length;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Dispatch

void TVovOR::Setup(THandle h) {
    FileCount = 0;
    TotalPackedSize = TotalUnpackedSize = 0;
    PackedSize = UnpackedSize = 0;
    FileCrc = 0;
    Ratio = 0;
    RunningPacked = RunningUnpacked = 0;
    HasFileComment = false;
    FileComment.clear();
    Position = IsZipType(ArcType()) ? StartOffset : StartOffset - 1;
    EndPosition = ArchiveSize;
    HeaderSize = 0;
    switch (ArcType()) {
    case atZip: case atZipExe: case atJar: case atJarExe: case atZipMV: SetupZip(h); break;
    case atAce: case atAceExe: SetupAce(h); break;
    case atArc: case atArcExe: case atPak: case atPakExe: SetupArc(h); break;
    case atArj: case atArjExe: SetupArj(h); break;
    case atBh: case atBhExe: SetupBh(h); break;
    case atCab: SetupCab(h); break;
    case atGZip: SetupGZip(h); break;
    case atHA: SetupHa(h); break;
    case atLha: case atLhaExe: case atLzh: case atLzhExe: SetupLha(h); break;
    case atMSGZ: SetupMsgz(h); break;
    case atRar: case atRarExe: SetupRar(h); break;
    case atTar: SetupTar(h); break;
    case atUue: SetupUue(h); break;
    case atZoo: SetupZoo(h); break;
    default: HeaderSize = 0; break;
    }
}

void TVovOR::DoProcRecord(THandle h) {
    if (NestedTar) {
        ProcTar(h);
        return;
    }
    switch (ArcType()) {
    case atZip: case atZipExe: case atJar: case atJarExe: case atZipMV: ProcZip(h); break;
    case atAce: case atAceExe: ProcAce(h); break;
    case atArc: case atArcExe: case atPak: case atPakExe: ProcArc(h); break;
    case atArj: case atArjExe: ProcArj(h); break;
    case atBh: case atBhExe: ProcBh(h); break;
    case atCab: ProcCab(h); break;
    case atGZip: ProcGZip(h); break;
    case atHA: ProcHa(h); break;
    case atLha: case atLhaExe: case atLzh: case atLzhExe: ProcLha(h); break;
    case atMSGZ: ProcMsgz(h); break;
    case atRar: case atRarExe: ProcRar(h); break;
    case atTar: ProcTar(h); break;
    case atUue: ProcUue(h); break;
    case atZoo: ProcZoo(h); break;
    default: EndWalk(); break;
    }
}

// ---------------------------------------------------------------------------
// Activate

bool TVovOR::Activate() {
    SetCancel(false);
    VolumeName = ArchiveFile();
    ProgressRoutine = nullptr;   // a listing reports no progress
    ExcludeSpec.Clear();
    newVolume_ = false;
    volumeChanges_ = 0;
    recordsRead_ = 0;
    window_.valid = false;

    if (ArchiveFile().empty() || !duvFileExists(ArchiveFile())) {
        RaiseErrorStr(ArchiveFile(), "", "", E_FILENOTFOUND);
        return false;
    }
    if (!OnRead) {
        RaiseErrorStr(ArchiveFile(), "OnRead", "", E_REQUIREDEVENT);
        return false;
    }
    switch (ArcType()) {
    case atNA: case atUnknown:
        RaiseErrorStr(ArchiveFile(), "", "", E_UNKNTYPE);
        return false;
    case atFileOpenErr:
        RaiseErrorStr(ArchiveFile(), "", "", E_FILENOTFOUND);
        return false;
    default: break;
    }
    if (ArcType() == atMSGZ) MsgzDirs.clear();

    if (WalkHandle != INVALID_HANDLE) CloseArchive(WalkHandle);
    WalkHandle = INVALID_HANDLE;
    if (!OpenArchive(WalkHandle, ArchiveFile())) {
        WalkHandle = INVALID_HANDLE;
        RaiseErrorStr(ArchiveFile(), "", "", E_FREAD);
        if (OnDeactivate) OnDeactivate(this);
        return true;
    }
    if (OnActivate) OnActivate(this);

    bool result = true;
    try {
        Setup(WalkHandle);
        if (OnElapsedTime) Timer.Start();
        while (HeaderSize >= 1 && Position + HeaderSize < EndPosition) {
            if (GetCancel()) break;
            win32::ProcessMessages();
            HeaderStart = Position;
            CurrentPosition = static_cast<std::int32_t>(Position + 1);
            if (WalkSize() < Position + HeaderSize) break;
            Header.assign(HeaderSize, 0);
            if (!ReadAt(WalkOn(), Position, Header.data(), HeaderSize)) {
                if (!duvSetFilePointer(WalkOn(), Position, win32::FILE_BEGIN))
                    RaiseError(VolumeName, "", "", E_FREAD);
                break;   // a short read: the file ends inside the header
            }
            Position += HeaderSize;

            const std::int32_t volumeNumber = VolumeNumber;
            newVolume_ = false;
            DoProcRecord(WalkOn());
            HasFileComment = false;
            FileComment.clear();

            const bool moved = newVolume_ || VolumeNumber != volumeNumber;
            if (moved) {
                if (++volumeChanges_ > kMaxVolumeChanges) break;
            } else if (Position <= HeaderStart) {
                break;   // the step did not advance: a header that points back or nowhere
            }
        }
    } catch (const E_RAISE &) {
        result = false;   // reported by RaiseError before it threw
    } catch (const std::bad_alloc &) {
        RaiseErrorStr(ArchiveFile(), "", "", E_MEMERR);
        result = false;
    } catch (const std::exception &) {
        RaiseErrorStr(ArchiveFile(), "", "", E_FREAD);
        result = false;
    } catch (...) {
        // An application handler threw something of its own: the walk ends
        // like any other failure, with the totals and OnDeactivate still fired.
        result = false;
    }

    Timer.Stop();
    if (OnTotals) {
        const std::uint64_t p = TotalPackedSize, u = TotalUnpackedSize;
        const auto ratio = static_cast<std::int32_t>(p == 0 || p >= u ? 0 : (u - p) * 100 / u);
        OnTotals(this, static_cast<std::int64_t>(u), static_cast<std::int64_t>(p), ratio, FileCount);
    }
    if (ArcType() == atMSGZ) MsgzDirs.clear();
    NestedTar.reset();
    if (OnDeactivate) OnDeactivate(this);
    if (WalkHandle != INVALID_HANDLE) CloseArchive(WalkHandle);
    WalkHandle = INVALID_HANDLE;
    window_.valid = false;
    window_.bytes.clear();
    window_.bytes.shrink_to_fit();
    if (OnElapsedTime) OnElapsedTime(this, Timer.Elapsed());
    return result;
}

// ---------------------------------------------------------------------------
// Queries

void TVovOR::FilesInArchive(TStringList *list) {
    if (list == nullptr || ArchiveFile().empty() || !IsArcValid(ArcType())) return;
    THandlerSwap swap(*this);
    Operation = opFileOnly;
    FileList = list;
    bool ok = false;
    try {
        ok = Activate();
    } catch (...) {
        ok = false;
    }
    FileList = nullptr;
    if (!ok) list->Clear();
}

bool TVovOR::GetFileInfo(const std::string &name) {
    if (name.empty() || ArchiveFile().empty() || !IsArcValid(ArcType())) return false;
    TStringList saved;
    saved.Assign(FileSpec);
    THandlerSwap swap(*this);
    FileSpec.Clear();
    FileSpec.Add(name);
    Operation = opQueryFile;
    bool ok = false;
    try {
        ok = Activate();
    } catch (...) {
        ok = false;
    }
    FileSpec.Assign(saved);
    return ok;
}

std::int64_t TVovOR::GetFileCrc(const std::string &name) {
    return GetFileInfo(name) ? std::int64_t{FileCrc} : -1;
}

std::int64_t TVovOR::GetFilePackedSize(const std::string &name) {
    return GetFileInfo(name) ? std::int64_t{PackedSize} : -1;
}

std::int64_t TVovOR::GetFileUnpackedSize(const std::string &name) {
    return GetFileInfo(name) ? std::int64_t{UnpackedSize} : -1;
}

TDateTime TVovOR::GetFileDate(const std::string &name) { return GetFileInfo(name) ? Date : 0; }

std::size_t TVovOR::GetArchiveComment(std::string &comment) {
    comment.clear();
    THandle h = INVALID_HANDLE;
    if (!OpenArchive(h, ArchiveFile())) {
        RaiseErrorStr(ArchiveFile(), "", "", E_FILENOTFOUND);
        return 0;
    }
    std::size_t length = 0;
    if (IsZipType(ArcType())) {
        // The search refreshes the detection results; the walk needs them as they were.
        const std::uint8_t status = HeaderStatus;
        const std::int64_t start = StartOffset;
        // The last file of a split set has its end record but may lack the
        // central directory, which can begin in an earlier file.
        const bool found = GetCentralDirOffset(h) != 0 ||
                           ((HeaderStatus & HS_END_FOUND) && EndRec.DiskNumber > 0);
        if (found && EndRec.CommentLen >= 1 && EndRec.CommentLen <= 32766) {
            comment.resize(EndRec.CommentLen);
            const std::uint32_t got = duvReadAt(h, CommentPos, comment.data(), EndRec.CommentLen);
            comment.resize(got);
            length = got;
            // A comment cut by the end of the file is given as far as it goes.
            if (got < EndRec.CommentLen) RaiseErrorStr(ArchiveFile(), "", "", E_FREAD);
        }
        HeaderStatus = status;
        StartOffset = start;
    }
    CloseArchive(h);
    return length;
}
