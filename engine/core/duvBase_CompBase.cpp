// TCompBase: settings of the writers, one run from start to end (Setup,
// CompressIT with its clean-up and the replacement of the archive), the
// writeable-archive question, listing through the writer's header reader and
// the neutral defaults of the virtual operations.
#include <algorithm>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvTempFile.h"
#include "engine/core/duvBase.h"
#include "engine/core/duvSysUtils.h"

namespace {

// Closes a handle once, whichever way the run ends.
void CloseOnce(THandle &h) {
    if (h != INVALID_HANDLE) duvCloseFile(h);
    h = INVALID_HANDLE;
}

} // namespace

TCompBase::TCompBase() { defaultDir_ = IncludeTrailingBackslash(win32::GetCurrentDir()); }

TCompBase::~TCompBase() = default;

// ---------------------------------------------------------------------------
// Settings

void TCompBase::SetArchiveFile(const std::string &name) {
    const TArcType own = ArcType();
    TRegisterVovOR::SetArchiveFile(name);
    StoreArcType(own);
    CurrentPosition = 1;
    GetArchiveDriveInfo();
    SetCancel(false);
}

void TCompBase::SetArcType(TArcType value) {
    StoreArcType(value);
    CompressArcType();
}

void TCompBase::CompressArcType() {
    if (Loading() || ArchiveFile().empty()) return;
    if (ExtractFileExt(ArchiveFile()).empty() && !defaultExt_.empty())
        SetArchiveFile(ArchiveFile() + defaultExt_);
}

void TCompBase::SetDefaultExt(const std::string &ext) {
    const std::string previous = defaultExt_;
    std::string e = Trim(ext);
    if (e.empty() || e == ".") {
        e = StandardExt();
    } else {
        if (e[0] != '.') e = "." + e;
        e = LowerCase(e.substr(0, 4));
    }
    defaultExt_ = e;
    if (ArchiveFile().empty() || Loading()) return;
    const std::string current = ExtractFileExt(ArchiveFile());
    if (current.empty() && !e.empty())
        SetArchiveFile(ArchiveFile() + e);
    else if (!current.empty() && !previous.empty() && UpperCase(current) == UpperCase(previous))
        SetArchiveFile(ChangeFileExt(ArchiveFile(), e));
}

std::string TCompBase::GetDefaultDir() {
    if (defaultDir_.empty() || !DirExists(defaultDir_))
        defaultDir_ = IncludeTrailingBackslash(win32::GetCurrentDir());
    return defaultDir_;
}

void TCompBase::SetDefaultDir(const std::string &dir) {
    const std::string d = Trim(dir);
    defaultDir_ = IncludeTrailingBackslash(d.empty() || !DirExists(d) ? win32::GetCurrentDir() : d);
}

std::int32_t TCompBase::DeflateTypeToPackLevel(TDeflateType type) {
    switch (type) {
    case dtDeflateS: return 1;
    case dtDeflateF: return 2;
    case dtDeflateX: return 9;
    default: return 7;
    }
}

void TCompBase::SetDeflateType(TDeflateType type) {
    DeflateType = type;
    PackLevel = DeflateTypeToPackLevel(type);
}

void TCompBase::SetCompressMethod(TCompressMethod method) {
    if (method < 16 && (AllowedMethods() >> method) & 1u) CompressMethod = method;
}

bool TCompBase::IsPasswordSupported(TArcType type) { return IsPasswordSupportedType(type); }

std::uint32_t TCompBase::GetHeadSize() const {
    const TArcType t = ArcType();
    if (InArcSet(Bh_ArcType | Lha_ArcType, t)) return 37;
    if (InArcSet(Cab_ArcType, t)) return 36;
    if (InArcSet(Zip_ArcType, t)) return 46;
    if (InArcSet(Rar_ArcType, t)) return 32;
    if (InArcSet(Tar_ArcType, t)) return 512;
    return 0;
}

std::uint32_t TCompBase::GetDateTime(std::uint32_t dosDateTime) const {
    switch (DateAttribute) {
    case daSysDate:
        return win32::FileTimeToDosDateTime(win32::FileTimeToLocalFileTime(win32::FileTimeNow()));
    case daMaxFileDate: return MaxFileDate;
    default: return dosDateTime;
    }
}

bool TCompBase::CheckAttributes(std::uint32_t attr) const {
    if (attr & 0x100) return false;   // temporary files are never archived
    if (attr & win32::faDirectory) return FileAttribute.ftDirectory();
    if ((attr & win32::faArchive) && FileAttribute.ftArchive()) return true;
    if ((attr & 0x3F) == 0) return FileAttribute.ftZeroAttr();
    return ((attr & win32::faReadOnly) && FileAttribute.ftReadOnly()) ||
           ((attr & win32::faHidden) && FileAttribute.ftHidden()) ||
           ((attr & win32::faSysFile) && FileAttribute.ftSysFile());
}

void TCompBase::SetFilename(const std::string &path) {
    FormatFilename(path, BaseDir, fileName_, GetDefaultDir());
}

// ---------------------------------------------------------------------------
// The update list

TCompBaseHeaderItem &TCompBase::HeadObj(std::size_t i) const {
    return *static_cast<TCompBaseHeaderItem *>(HeadList->Objects(i));
}

std::size_t TCompBase::AddExisting(const std::string &storedName, TCompBaseHeaderObj obj) {
    auto item = std::make_unique<TCompBaseHeaderItem>();
    static_cast<TCompBaseHeaderObj &>(*item) = std::move(obj);
    return HeadList->Add(storedName, std::move(item));
}

void TCompBase::HeadList_Clear() {
    if (HeadList) HeadList->Clear();
}

// ---------------------------------------------------------------------------
// The run

std::int32_t TCompBase::Compress() {
    ReadAccess = faFile;
    WriteAccess = faFile;
    Setup();
    return Switch == swDelete ? FilesDeleted : FilesPacked;
}

void TCompBase::Setup() {
    MaxFileDate = 0;
    ArchiveIsNew = ArchiveReplaced = WroteInPlace = false;
    ArchiveTotal = UnpackedSize = BytesToProcess = 0;
    ProgressByFile = ProgressByArchive = 0;
    FilesPacked = FilesDeleted = 0;
    FileCount = 0;
    BaseDir.clear();
    TempArchiveName.clear();
    VolumeName = ArchiveFile();
    ProgressRoutine = [this](std::uint8_t byFile, std::uint8_t byArchive) {
        RetProgress(byFile, byArchive);
    };
    SetCancel(false);
    if (ArchiveFile().empty()) return;
    HeadList = std::make_unique<TStringList>();
    MovedList = std::make_unique<TStringList>();
    struct Lists {
        TCompBase &c;
        ~Lists() {
            c.HeadList_Clear();
            c.HeadList.reset();
            c.MovedList.reset();
        }
    } lists{*this};
    CompressIT();
}

bool TCompBase::HandleNonWriteableFile() {
    if (GetCancel() || OverwriteMode != omOverwrite) return false;
    if (IsWriteable(ArchiveFile())) return true;
    if (!OnNonWriteableArchive) {
        RaiseErrorStr(ArchiveFile(), "OnNonWriteableArchive", "", E_REQUIREDEVENT);
        return false;
    }
    bool writeToFile = false;
    OnNonWriteableArchive(this, ArchiveFile(), writeToFile);
    if (!writeToFile) return false;
    return win32::SetFileAttr(ArchiveFile(), win32::faArchive) && IsWriteable(ArchiveFile());
}

void TCompBase::CompressIT() {
    ArchiveIsNew = !duvFileExists(ArchiveFile());
    if (Switch == swRead) {
        if (!ArchiveIsNew) ReadFileInfo();
        return;
    }
    if (ArchiveIsNew && Switch == swDelete) {
        RaiseError(ArchiveFile(), "", "", E_NOTHINGTODO);
        return;
    }
    if (!ArchiveIsNew && !HandleNonWriteableFile()) return;

    // Written beside the archive (the file a link leads to), removed on any
    // failure or signal, moved over the archive only when complete.
    TTempFile tempFile(ArchiveFile());
    TempArchiveName = tempFile.Name();
    if (TempArchiveName.empty()) {
        RaiseError(ExtractFilePath(tempFile.Target()), "", "", E_FOPEN);
        return;
    }
    THandle temp = INVALID_HANDLE, archive = INVALID_HANDLE;
    bool activated = false;
    // Whatever happens, the temporary file goes and OnDeactivate balances OnActivate.
    const auto finish = [&] {
        CloseOnce(temp);
        CloseOnce(archive);
        if (!TempArchiveName.empty() && duvFileExists(TempArchiveName))
            win32::DeleteFile(TempArchiveName);
        if (activated && OnDeactivate) OnDeactivate(this);
        activated = false;
        Timer.Stop();
        if (OnElapsedTime) OnElapsedTime(this, Timer.Elapsed());
    };
    try {
        if (OnActivate) OnActivate(this);
        activated = true;
        temp = duvOpenFile(nullptr, TempArchiveName, win32::GENERIC_READ | win32::GENERIC_WRITE, 0,
                           win32::CREATE_ALWAYS, 0);
        if (temp == INVALID_HANDLE) RaiseError(TempArchiveName, "", "", E_FOPEN);
        if (temp == INVALID_HANDLE) {   // cancelled meanwhile: nothing raised
            finish();
            return;
        }
        bool mayReplace = true, deleteArchive = false;
        if (!ArchiveIsNew) {
            if (!OpenArchive(archive, ArchiveFile())) mayReplace = false;
        }
        if (mayReplace) {
            if (!ArchiveIsNew) {
                const std::int64_t stub = StubLength();
                if (stub > 0) {
                    duvSetFilePointer(archive, 0, win32::FILE_BEGIN);
                    if (StoreFile(archive, temp, static_cast<std::uint32_t>(stub), 0) != stub)
                        RaiseError(ArchiveFile(), "", "", E_WRITEERROR);
                    duvSetFilePointer(archive, stub, win32::FILE_BEGIN);
                }
                if (Switch == swDelete) ExcludeSpec.Clear();
                ArcToList(archive);
            }
            if (Switch == swDelete && HeadList->Empty() && FilesDeleted == 1) {
                // The only entry went: the archive goes too, and the answer
                // is 0, the archive itself being gone. Deleting every entry of
                // a larger archive writes an empty archive instead.
                FilesDeleted = 0;
                deleteArchive = true;
            } else {
                ExecuteCompression(archive, temp);
            }
        }
        doCleanUp(temp);
        CloseOnce(temp);
        CloseOnce(archive);
        ArchiveReplaced = false;
        if (GetCancel()) {
            // A cancelled rewrite is incomplete: the archive stays as it was.
            mayReplace = deleteArchive = false;
            FilesPacked = FilesDeleted = 0;
        }
        if (deleteArchive) {
            if (!win32::DeleteFile(ArchiveFile())) RaiseError(ArchiveFile(), "", "", E_WRITEERROR);
        } else if (mayReplace && !(ArcType() == atZipMV && !DiskMan().Ready())) {
            if (!WroteInPlace && !doMove(TempArchiveName, ArchiveFile(), tempFile))
                RaiseError(ArchiveFile(), "", "", E_WRITEERROR);
            ArchiveReplaced = !GetCancel();
        }
        doFinish();
        doGZipedTar();
        if (Switch == swMove && ArchiveReplaced) {
            if (ProgressRoutine) ProgressRoutine(0, 0);
            const auto max = static_cast<std::int32_t>(MovedList->Count());
            for (std::int32_t i = 0; i < max; ++i)
                if (EraseFile((*MovedList)[i], DeleteOptions) && OnDeleteFile)
                    OnDeleteFile(this, (*MovedList)[i], i, max);
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

bool TCompBase::NothingToMove() const {
    return WroteInPlace || (FilesPacked == 0 && (Switch != swDelete || FilesDeleted == 0));
}

bool TCompBase::doMove(const std::string &tempName, const std::string &, TTempFile &temp) {
    if (NothingToMove()) {
        win32::DeleteFile(tempName);
        return true;
    }
    // The move replaces the archive in one step or not at all; the archive
    // is never deleted first, so a failing move leaves it as it was. The
    // archive keeps its mode and owner, and a link to it stays a link.
    return temp.Commit();
}

// ---------------------------------------------------------------------------
// Listing through the writer

void TCompBase::ReadFileInfo() {
    if (!OnRead) {
        RaiseErrorStr(ArchiveFile(), "OnRead", "", E_REQUIREDEVENT);
        return;
    }
    THandle h = INVALID_HANDLE;
    if (!OpenArchive(h, ArchiveFile())) RaiseError(ArchiveFile(), "", "", E_FOPEN);
    if (h == INVALID_HANDLE) return;
    try {
        CurrentPosition = static_cast<std::int32_t>(StubLength() + 1);
        std::string name;
        bool more = GetFirst(name, h);
        while (more && !GetCancel()) {
            DecypherHeader();
            ++FileCount;
            OnRead(this, static_cast<std::int32_t>(duvGetFilePos(h)), FileCount);
            more = GetNext(name, h);
        }
    } catch (...) {
        // A broken header ends the listing: what was listed stands.
    }
    CloseArchive(h);
}

// ---------------------------------------------------------------------------
// Neutral defaults of the virtual operations

bool TCompBase::GetFirst(std::string &name, THandle h) {
    PrevHeaderPos = CurHeaderPos = CurrentPosition - 1;
    return ReadHeader(name, h);
}

bool TCompBase::GetNext(std::string &name, THandle h) {
    if (NextHeaderPos == 0) return false;
    return ReadHeader(name, h);
}

bool TCompBase::ReadHeader(std::string &, THandle) { return false; }
std::uint32_t TCompBase::GetHeaderSize(int) { return 0; }
bool TCompBase::PackFile(THandle &, int, TCompBaseFileInfo &) { return true; }

void TCompBase::GetComment(int index, std::string &name, std::uint32_t &length,
                           std::string &comment) {
    name.clear();
    comment.clear();
    length = 0;
    if (!HeadList || index < 0 || static_cast<std::size_t>(index) >= HeadList->Count()) return;
    name = doOemToChar((*HeadList)[index], TranslateOemChar);
    const TCompBaseHeaderItem &obj = HeadObj(index);
    length = static_cast<std::uint32_t>(obj.Comment.size());
    if (length > 0) comment = obj.Comment;
}

void TCompBase::CommentObjDone() { RaiseErrorStr(ArchiveFile(), "", "", E_INVALIDARC); }
void TCompBase::CommentObjInit() { RaiseErrorStr(ArchiveFile(), "", "", E_INVALIDARC); }
void TCompBase::SetComment(int, const std::string &) {
    RaiseErrorStr(ArchiveFile(), "", "", E_INVALIDARC);
}
void TCompBase::SetArchiveComment(const std::string &) {
    RaiseErrorStr(ArchiveFile(), "", "", E_INVALIDARC);
}
std::string TCompBase::GetArchiveComment() {
    RaiseErrorStr(ArchiveFile(), "", "", E_INVALIDARC);
    return {};
}
std::string TCompBase::GetFileComment(int) {
    RaiseErrorStr(ArchiveFile(), "", "", E_INVALIDARC);
    return {};
}
