// TMakeCab: the update run (reading the cabinet to update, keeping its
// entries' data, adding the gathered files, writing through FCI into a
// temporary file and moving it over the cabinet) and the FCI callbacks.
//
// No exception crosses the library: the callbacks catch and answer failure,
// and the library's error record is reported with the file it concerns.
#include "engine/formats/cab/duvMakeCab.h"

#include <algorithm>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvFileIO.h"
#include "engine/core/duvSysUtils.h"
#include "engine/formats/cab/duvCabHeader.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Hooks.h"

namespace {

// pv is the this pointer WriteCabinet gives to Create, so the cast holds only while that TMakeCab
// lives and must match the type passed there.
TMakeCab &Maker(void *pv) { return *static_cast<TMakeCab *>(pv); }

// An answer of -1 would abort the library's run; 0 lets it go on.
int FciFilePlaced(CCAB *, char *, long, CAB_BOOL, void *) { return 0; }
CAB_INT_PTR FciOpen(char *name, int oflag, int, int *err, void *pv) {
    try {
        return Maker(pv).DoOpen(name, oflag, *err);
    } catch (...) {
        *err = -1;
        return -1;
    }
}
// Goes through the object, unlike the write, because DoRead also watches for cancelling and counts
// progress.
unsigned FciRead(CAB_INT_PTR hf, void *buf, unsigned cb, int *err, void *pv) {
    try {
        return Maker(pv).DoRead(hf, buf, cb, *err);
    } catch (...) {
        *err = -1;
        return static_cast<unsigned>(-1);
    }
}
unsigned FciWrite(CAB_INT_PTR hf, void *buf, unsigned cb, int *err, void *) { return cabfiles::Write(hf, buf, cb, *err); }
int FciClose(CAB_INT_PTR hf, int *err, void *) { return cabfiles::Close(hf, *err); }
long FciSeek(CAB_INT_PTR hf, long dist, int origin, int *err, void *) { return cabfiles::Seek(hf, dist, origin, *err); }
int FciDelete(char *name, int *err, void *) { return cabfiles::Delete(name, *err); }
CAB_BOOL FciTempFile(char *buf, int cb, void *pv) {
    try {
        // A negative cb would turn into a huge size, so it is raised to 0 before the cast.
        return CopyToField(buf, static_cast<std::size_t>(std::max(cb, 0)), Maker(pv).GetTempFilenameStr());
    } catch (...) {
        return 0;
    }
}
CAB_BOOL FciNextCabinet(CCAB *ccab, unsigned long previous, void *pv) {
    try {
        return Maker(pv).DoGetNextCabinet(*ccab, previous);
    } catch (...) {
        return 0;
    }
}
long FciStatus(unsigned, unsigned long, unsigned long, void *) { return 0; }
CAB_INT_PTR FciOpenInfo(char *name, std::uint16_t *date, std::uint16_t *time, std::uint16_t *attribs, int *err,
                        void *pv) {
    try {
        return Maker(pv).DoGetOpenInfo(name, *date, *time, *attribs, *err);
    } catch (...) {
        *err = -1;
        return -1;
    }
}

// The pass that decodes the kept entries, in the cabinet's file order, each
// into its own scratch file.
struct TKeepPass {
    std::vector<std::string> outputs;
    // Index of the output the next extracted file goes to. It advances when a file is opened, so
    // outputs must follow the cabinet's file order exactly.
    std::size_t next = 0;
    // Counts the files the library has finished, which KeepExistingData compares with the number
    // of listed entries.
    std::size_t written = 0;
};
unsigned KeepWrite(CAB_INT_PTR hf, void *pv, unsigned cb) {
    // This callback has no error argument, so err is dropped and the returned count is all the
    // library sees of a failure.
    int err = 0;
    return cabfiles::Write(hf, pv, cb, err);
}
CAB_INT_PTR KeepNotify(FDINOTIFICATIONTYPE type, FDINOTIFICATION *n) {
    auto &pass = *static_cast<TKeepPass *>(n->pv);
    int err = 0;
    if (type == fdintCOPY_FILE) {
        // More files than were listed means the listing and the library disagree; -1 aborts the
        // copy, where 0 would only skip the file.
        if (pass.next >= pass.outputs.size()) return -1;
        return cabfiles::Open(pass.outputs[pass.next++].c_str(), _O_CREAT | _O_WRONLY | _O_BINARY, err);
    }
    // The library leaves closing the output to this callback. 1 tells it to carry on, and 0, after
    // a failed close, stops the copy.
    if (type == fdintCLOSE_FILE_INFO) {
        ++pass.written;
        return cabfiles::Close(n->hf, err) == 0 ? 1 : 0;
    }
    return 0;
}

std::string FileOf(const std::string &s) {
    const std::size_t pos = s.find_last_of("\\:");
    return pos == std::string::npos ? s : s.substr(pos + 1);
}

} // namespace

TMakeCab::TMakeCab() {
    StoreArcType(atCab);
    CompressMethod = cmMsZip;
    SetDefaultExt(".CAB");
}

TMakeCab::~TMakeCab() {
    // Normally the end of the run has already done this and nulled context_; the check covers an
    // object destroyed with a context still open.
    if (context_) FciApi().Destroy(context_);
    RemoveScratch();
}

void TMakeCab::SetLzxLevel(std::int32_t v) { lzxLevel_ = std::clamp(v, 15, 21); }
void TMakeCab::SetQuantumLevel(std::int32_t v) { quantumLevel_ = std::clamp(v, 1, 7); }
void TMakeCab::SetQuantumMemory(std::int32_t v) { quantumMemory_ = std::clamp(v, 10, 21); }

// Turns the chosen method into the library's compression word and names it in text. A method
// outside the four cases gives 0 and leaves text untouched.
TCOMP TMakeCab::MethodWord(std::string &text) const {
    TCOMP word = 0;
    switch (CompressMethod) {
    case cmStore: word = tcompTYPE_NONE; break;
    case cmMsZip: word = tcompTYPE_MSZIP; break;
    case cmLzx: word = TCOMPfromLZXWindow(lzxLevel_); break;
    case cmQuantum:
        // ctLzx is 2 in its enum, but in the word 2 means Quantum and LZX is 3, as the order of
        // kText shows. The other values pass through unchanged.
        word = TCOMPfromTypeLevelMemory(QuantumType == ctLzx ? 3 : static_cast<int>(QuantumType), quantumLevel_,
                                        quantumMemory_);
        break;
    default: return 0;
    }
    // The text names what the word's type bits write, whatever the method asked.
    static const char *const kText[] = {"Stored", "MsZIP", "Quantum", "Lzx"};
    const int type = CompressionTypeFromTCOMP(word);
    text = type < 4 ? kText[type] : "";
    return word;
}

// ---------------------------------------------------------------------------
// The run

void TMakeCab::CompressIT() {
    ArchiveIsNew = !duvFileExists(ArchiveFile());
    // Both halves of the library are needed: one writes the new cabinet, the other decodes the
    // entries that are kept.
    if (!FciApi().Loaded() || !FdiApi().Loaded()) {
        RaiseError(ArchiveFile(), CabinetMissingReason(), "", E_CABINETDLL);
        return;
    }
    if (Switch == swDelete) {
        RaiseError(ArchiveFile(), "", "", E_INVALIDARC);
        return;
    }
    if (Switch == swRead) {
        if (!ArchiveIsNew) ReadFileInfo();
        return;
    }
    std::string text;
    // The method is checked before temporary files are made or the cabinet is opened, so a refused
    // method leaves the disk as it was.
    const int type = CompressionTypeFromTCOMP(MethodWord(text));
    if (type == tcompTYPE_LZX || type == tcompTYPE_QUANTUM) {
        RaiseError(ArchiveFile(), text + " cabinets cannot be written; choose stored or MSZIP", "", E_UNKNMETH);
        return;
    }
    if (!ArchiveIsNew && !HandleNonWriteableFile()) return;
    TempArchiveName = GetTempFilenameStr();
    if (TempArchiveName.empty()) {
        RaiseError(ExtractFilePath(win32::GetTempPath()), "", "", E_FOPEN);
        return;
    }
    bool activated = false;
    // Shared by the ways out from here on. RemoveScratch must run before kept_ is cleared, because
    // it takes the scratch file names from there. After a successful move the temporary file is
    // gone, so the existence check skips the delete. OnDeactivate fires only if OnActivate was
    // passed.
    const auto finish = [&] {
        if (context_) FciApi().Destroy(context_);
        context_ = nullptr;
        RemoveScratch();
        if (duvFileExists(TempArchiveName)) win32::DeleteFile(TempArchiveName);
        kept_.clear();
        keptBySource_.clear();
        if (activated && OnDeactivate) OnDeactivate(this);
        activated = false;
        Timer.Stop();
        if (OnElapsedTime) OnElapsedTime(this, Timer.Elapsed());
    };
    try {
        if (OnActivate) OnActivate(this);
        activated = true;
        if (!ArchiveIsNew) {
            THandle archive = INVALID_HANDLE;
            if (!OpenArchive(archive, ArchiveFile())) {
                finish();
                return;
            }
            // The handle is closed on both paths, so the cabinet is not still held when the
            // library opens it by name or the finished one is moved over it.
            try {
                ArcToList(archive);
            } catch (...) {
                CloseArchive(archive);
                throw;
            }
            CloseArchive(archive);
        }
        // The existing entries are listed before the new files are gathered, so a gathered file
        // can meet the entry it replaces.
        for (std::size_t i = 0; i < FileSpec.Count() && !GetCancel(); ++i) {
            win32::ProcessMessages();
            GetFileList(static_cast<int>(i));
        }
        // Decoding must come before writing: AddKept feeds the scratch files made here to the
        // library. Each step is skipped once the run is cancelled.
        if (!GetCancel()) KeepExistingData();
        if (!GetCancel()) WriteCabinet();
        if (GetCancel()) FilesPacked = 0;   // an incomplete rewrite replaces nothing
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TMakeCab::WriteCabinet() {
    BytesToProcess = ArchiveTotal;
    if (OnElapsedTime) Timer.Start();
    ccab_ = CCAB{};
    ccab_.cb = MaxCabinetSize;
    ccab_.cbFolderThresh = FolderThreshold;
    ccab_.fFailOnIncompressible = FailOnIncompressible;
    // The first cabinet carries the archive's own name (a set's next
    // cabinets name it); DoOpen sends it to the temporary file.
    if (!CopyToField(ccab_.szCab, sizeof ccab_.szCab, ExtractFileName(ArchiveFile())) ||
        !CopyToField(ccab_.szCabPath, sizeof ccab_.szCabPath, ExtractFilePath(ArchiveFile())))
        RaiseError(ArchiveFile(), "", "", E_INVALIDNAME);
    // The first cabinet counts as 1, so the first one DoGetNextCabinet proposes is number 2.
    cabinetNumber_ = 1;
    erf_ = ERF{};
    context_ = FciApi().Create(&erf_, FciFilePlaced, cabfiles::Alloc, cabfiles::Free, FciOpen, FciRead, FciWrite,
                               FciClose, FciSeek, FciDelete, FciTempFile, &ccab_, this);
    if (!context_) RaiseError(ArchiveFile(), "", "", E_MEMERR);
    // Renames do not raise FilesPacked, so this flag alone makes a run with only renames write its
    // result.
    bool changed = false;
    std::int32_t previousSpec = -1;
    for (std::size_t i = 0; i < HeadList->Count() && !GetCancel(); ++i) {
        const int index = static_cast<int>(i);
        FileCount = index + 1;
        TCompBaseHeaderItem &obj = HeadObj(i);
        // SpecIndex counts from 1, so 1 reads FileSpec[0], and 0 or a value beyond the list leaves
        // BaseDir alone. It is worked out again only when the spec changes from one item to the
        // next.
        if (obj.SpecIndex != previousSpec) {
            previousSpec = obj.SpecIndex;
            if (obj.SpecIndex > 0 && static_cast<std::size_t>(obj.SpecIndex) <= FileSpec.Count())
                BaseDir = ExtractFilePath(FileSpec[obj.SpecIndex - 1]);
        }
        switch (obj.Status) {
        case pCopy:
        case pRename:
            // A kept entry that cannot be added is an error and not a skip, since the new cabinet
            // would replace the old one without it.
            if (!AddKept(index)) RaiseError(ArchiveFile(), (*HeadList)[i], "", E_WRITEERROR);
            changed = changed || obj.Status == pRename;
            break;
        case pNew:
        case pAdd:
        case pReplace: {
            THandle none = INVALID_HANDLE;
            // The source path is copied now because the list entry is overwritten with the name in
            // the cabinet below, while a move still has to erase the original file.
            const std::string source = (*HeadList)[i];
            if (PackFile(none, index, obj.FileInfo)) {
                ++FilesPacked;
                if (Switch == swMove) MovedList->Add(source);
                HeadList->SetStrings(i, FileName());
            } else if (obj.HasOldEntry && !GetCancel()) {
                // The new file could not be packed: the old entry stays.
                obj.FileInfo = obj.OldInfo;
                obj.HasOldEntry = false;
                obj.Status = pCopy;
                HeadList->SetStrings(i, obj.OldName);
                if (!AddKept(index)) RaiseError(ArchiveFile(), obj.OldName, "", E_WRITEERROR);
            }
            break;
        }
        default: break;
        }
    }
    Timer.Stop();
    // Nothing was added or renamed, or the user cancelled. The temporary file is dropped by the
    // caller's clean-up, which also destroys the context left open here.
    if (GetCancel() || (FilesPacked == 0 && !changed)) return;   // the cabinet stays as it was
    // Files added so far may still be held by the library; the flush writes out the last folder
    // and completes the cabinet. The 0 means no further cabinet is forced.
    if (!FciApi().FlushCabinet(context_, 0, FciNextCabinet, FciStatus))
        RaiseError(ArchiveFile(), ECabinetError(erf_.erfOper, erf_.erfType).what(), "", E_WRITEERROR);
    // The library is finished with before its output is moved, and the null keeps the later
    // clean-up from destroying the context twice.
    FciApi().Destroy(context_);
    context_ = nullptr;
    if (!win32::MoveFile(TempArchiveName, ArchiveFile(), true)) RaiseError(ArchiveFile(), "", "", E_WRITEERROR);
    ArchiveReplaced = true;
    // Sources are erased only after the new cabinet has taken its place, so an error before this
    // point leaves them on disk.
    if (Switch == swMove) {
        if (ProgressRoutine) ProgressRoutine(0, 0);
        const auto max = static_cast<std::int32_t>(MovedList->Count());
        for (std::int32_t i = 0; i < max; ++i)
            if (EraseFile((*MovedList)[i], DeleteOptions) && OnDeleteFile) OnDeleteFile(this, (*MovedList)[i], i, max);
    }
}

bool TMakeCab::PackFile(THandle &, int index, TCompBaseFileInfo &info) {
    TCompBaseHeaderItem &obj = HeadObj(static_cast<std::size_t>(index));
    // Cabinets hold files only; folders come with the files inside them.
    if ((info.FileAttr & win32::faDirectory) || !DoOnBegin(index)) {
        // pSkip is set here and on a failed add; WriteCabinet then turns the item back to pCopy if
        // it has an old entry to fall back on.
        obj.Status = pSkip;
        return false;
    }
    const std::string name = FileName();
    bool ok = false;
    try {
        // An E_RAISE from the add is turned into a plain failure, so one unreadable file does not
        // end the whole run. Other exceptions pass on to CompressIT.
        ok = AddFile((*HeadList)[index], name, afoNone);
    } catch (const E_RAISE &) {
        ok = false;
    }
    if (OnEnd) OnEnd(this, name, ok);
    if (!ok) obj.Status = pSkip;
    // A cancelled run answers false even when the add succeeded, so the file is not counted as
    // packed or listed for erasing.
    return ok && !GetCancel();
}

bool TMakeCab::AddFile(const std::string &source, const std::string &nameInCab, std::uint8_t options) {
    std::string text;
    const TCOMP word = MethodWord(text);
    // The library takes writable char pointers, so it gets local copies instead of the caller's
    // strings.
    std::string src = source, name = nameInCab;
    // Cleared for each file, so the error number below comes from this call and not from an
    // earlier failure.
    erf_ = ERF{};
    if (!FciApi().AddFile(context_, src.data(), name.data(), (options & afoExecuteOnExtract) != 0, FciNextCabinet,
                          FciStatus, FciOpenInfo, word)) {
        // Trouble opening or reading the source is told apart from the rest: FCIERR_OPEN_SRC gives
        // E_FOPEN, FCIERR_READ_SRC gives E_FREAD, and other operations count as write errors.
        const int code = erf_.erfOper == FCIERR_OPEN_SRC   ? E_FOPEN
                         : erf_.erfOper == FCIERR_READ_SRC ? E_FREAD
                                                           : E_WRITEERROR;
        RaiseErrorStr(source, ECabinetError(erf_.erfOper, erf_.erfType).what(), "", code);
        return false;
    }
    ReadEntry.MethodText = text;
    if (OnRead) OnRead(this, 0, 0);
    return true;
}

bool TMakeCab::AddKept(int index) {
    TCompBaseHeaderItem &obj = HeadObj(static_cast<std::size_t>(index));
    // The key is the item's address, not its name, so a renamed entry still finds its data. Items
    // must therefore stay where they are between ArcToList and here.
    const auto it = kept_.find(&obj);
    if (it == kept_.end() || it->second.Data.empty()) return false;
    // Registered before the add, because the library calls DoGetOpenInfo during it, and that looks
    // up the stored date and attributes by this path.
    keptBySource_[it->second.Data] = &it->second;
    std::string name = (*HeadList)[index];
    // 0x40 marks a file to run after extraction. DoGetOpenInfo masks it out, so it has to travel
    // as an option: stored attributes 0x60 give the option here and 0x20 there.
    return AddFile(it->second.Data, name, (it->second.Attribs & 0x40) ? afoExecuteOnExtract : afoNone);
}

// ---------------------------------------------------------------------------
// The cabinet being updated

void TMakeCab::ArcToList(THandle &archive) {
    kept_.clear();
    const std::uint64_t size = duvGetFileSize(archive);
    const TCabReadAt readAt = [&](std::uint64_t at, void *buf, std::uint32_t n) {
        // Succeeds only for a full read; a short one near the end of the file counts as failure,
        // which the header reader relies on.
        return duvSetFilePointer(archive, static_cast<std::int64_t>(at), win32::FILE_BEGIN) &&
               duvReadFile(archive, buf, n) == n;
    };
    TCabHeader cab;
    TCabReadResult r = ReadCabHeader(readAt, 0, size, cab);
    if (r != TCabReadResult::crOk) RaiseError(ArchiveFile(), "", "", CabReadError(r));
    // A set's files may run across cabinets, so rewriting one member alone would break the others.
    if (cab.Hdr.Flags & (CAB_FLAG_PREV_CABINET | CAB_FLAG_NEXT_CABINET))
        RaiseError(ArchiveFile(), "a cabinet of a set is not updated", "", E_INVALIDARC);
    std::uint64_t at = cab.FilesAt;
    for (std::uint16_t i = 0; i < cab.Hdr.CFiles; ++i) {
        TCabFileEntry e;
        r = ReadCabFileEntry(readAt, at, size, e);
        // A damaged cabinet is not rewritten: what follows the damage would be lost.
        if (r != TCabReadResult::crOk) RaiseError(ArchiveFile(), "", "", CabReadError(r));
        at = e.Next;
        TCompBaseHeaderObj obj;
        obj.FileInfo.UnpackedSize = obj.FileInfo.PackedSize = e.Size;
        // Date in the high half, time in the low: date 0x5A21 and time 0x6000 give 0x5A216000.
        // DoGetOpenInfo splits the value the same way.
        obj.FileInfo.FileDate = std::uint32_t{e.Date} << 16 | e.Time;
        // Keeps read-only, hidden, system and archive (0x01, 0x02, 0x04, 0x20) and drops the run
        // and UTF name flags.
        obj.FileInfo.FileAttr = e.Attribs & 0x27u;
        // Holds the entry's position in the file list, not a byte offset. KeepExistingData uses it
        // to match entries with the files the library extracts.
        obj.FileInfo.HeaderOffset = i;
        obj.Status = pCopy;
        const std::size_t index = AddExisting(CabNameToInside(e.RawName, e.Attribs, TranslateOemChar), std::move(obj));
        // The attributes are stored unmasked because AddKept needs bit 0x40. Data stays empty
        // until KeepExistingData assigns a scratch path.
        kept_[&HeadObj(index)] = TKept{{}, e.Date, e.Time, e.Attribs};
        ArchiveTotal += e.Size;
    }
}

bool TMakeCab::KeepExistingData() {
    if (kept_.empty()) return true;
    scratch_ = GetTempFilenameStr();
    if (scratch_.empty()) RaiseError(ExtractFilePath(win32::GetTempPath()), "", "", E_FOPEN);
    // A directory cannot take the name while a file has it, so any file there is removed first.
    win32::DeleteFile(scratch_);
    if (!win32::CreateDirectory(scratch_)) RaiseError(scratch_, "", "", E_CREATEDIR);
    // The cabinet's file order is the order the entries were listed in.
    std::vector<TKept *> order(kept_.size(), nullptr);
    // The map is not walked in cabinet order, so each entry is put in the slot of its position.
    for (auto &[item, kept] : kept_)
        if (item->FileInfo.HeaderOffset < order.size()) order[item->FileInfo.HeaderOffset] = &kept;
    TKeepPass pass;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // An empty slot would shift the later outputs by one and give entries each other's data.
        // With three entries and positions 0, 2 and 2, slot 1 stays null and the update stops.
        if (!order[i]) RaiseError(ArchiveFile(), "", "", E_BADFILEHEADER);
        // Scratch names come from the position alone (k0, k1), so stored names, even equal ones,
        // neither collide nor choose a path on disk.
        order[i]->Data = IncludeTrailingBackslash(scratch_) + "k" + IntToStr(static_cast<std::int32_t>(i));
        pass.outputs.push_back(order[i]->Data);
    }
    ERF erf{};
    HFDI fdi = FdiApi().Create(cabfiles::Alloc, cabfiles::Free, cabfiles::FdiOpen, cabfiles::FdiRead, KeepWrite,
                               cabfiles::FdiClose, cabfiles::FdiSeek, -1, &erf);
    if (!fdi) RaiseError(ArchiveFile(), "", "", E_MEMERR);
    std::string name = ExtractFileName(ArchiveFile()), path = ExtractFilePath(ArchiveFile());
    const bool ok = FdiApi().Copy(fdi, name.data(), path.data(), 0, KeepNotify, nullptr, &pass) != 0;
    // Destroyed before the result is checked, so that raising the error does not leak the context;
    // erf is a local and still holds the error.
    FdiApi().Destroy(fdi);
    // Every entry must come out whole, or the update would lose it.
    if (!ok || pass.written != order.size())
        RaiseError(ArchiveFile(), ECabinetError(erf.erfOper, erf.erfType).what(), "", E_BADFILEHEADER);
    return true;
}

void TMakeCab::RemoveScratch() {
    // An empty scratch_ means there is nothing to remove, which makes a second call, as from the
    // destructor after a run, harmless.
    if (scratch_.empty()) return;
    for (const auto &[item, kept] : kept_)
        if (!kept.Data.empty()) win32::DeleteFile(kept.Data);
    // The directory must be empty to be removed, so the files go first.
    win32::RemoveDirectory(scratch_);
    scratch_.clear();
}

// ---------------------------------------------------------------------------
// FCI callbacks

CAB_INT_PTR TMakeCab::DoOpen(const char *name, int oflag, int &err) {
    // The first cabinet is written to the temporary file and moved at the end.
    if (name && (oflag & _O_CREAT) && std::string(name) == ArchiveFile())
        return cabfiles::Open(TempArchiveName.c_str(), oflag, err);
    // Sources, the library's own temporary files and a set's further cabinets open under their own
    // names.
    return cabfiles::Open(name, oflag, err);
}

unsigned TMakeCab::DoRead(CAB_INT_PTR hf, void *buf, unsigned cb, int &err) {
    // Failing the read is how a cancel gets into the library: the add in progress fails and the
    // run unwinds from there.
    if (GetCancel()) {
        err = -1;
        return static_cast<unsigned>(-1);
    }
    const unsigned n = cabfiles::Read(hf, buf, cb, err);
    // The library also reads its temporary files through here, so only reads on the current source
    // handle count as progress.
    if (hf == sourceHandle_ && !err) {
        // The counters are unsigned, so no more than what is left is taken off. With 100 left and
        // 300 read, the result is 0 instead of a wrapped value.
        sourceLeft_ -= std::min<std::uint64_t>(sourceLeft_, n);
        BytesToProcess -= std::min<std::uint64_t>(BytesToProcess, n);
        doBranchProgress(sourceSize_ - sourceLeft_, sourceSize_, ArchiveTotal);
    }
    return err ? static_cast<unsigned>(-1) : n;
}

CAB_INT_PTR TMakeCab::DoGetOpenInfo(const char *name, std::uint16_t &date, std::uint16_t &time,
                                    std::uint16_t &attribs, int &err) {
    const std::uint32_t attr = win32::GetFileAttr(name);
    if (attr == win32::INVALID_FILE_ATTRIBUTES) {
        err = static_cast<int>(win32::GetLastError());
        return -1;
    }
    const CAB_INT_PTR h = cabfiles::Open(name, _O_RDONLY | _O_BINARY, err);
    if (h == -1) return -1;
    std::uint32_t dos = 0;
    // A scratch file carries the date it was decoded, so a kept entry gets the date, time and
    // attributes from its old record. For other files they come from the disk.
    if (const auto kept = keptBySource_.find(name); kept != keptBySource_.end()) {
        dos = std::uint32_t{kept->second->Date} << 16 | kept->second->Time;
        attribs = kept->second->Attribs & 0x27u;
    } else {
        dos = GetDateTime(duvGetFileDate(h, dtLastWrite));
        attribs = static_cast<std::uint16_t>(attr & 0x27u);
    }
    date = static_cast<std::uint16_t>(dos >> 16);
    time = static_cast<std::uint16_t>(dos);
    // DoRead measures progress against this handle and size, so they are set for each source
    // before the library starts reading it.
    sourceHandle_ = h;
    sourceSize_ = sourceLeft_ = duvGetFileSize(h);
    return h;
}

bool TMakeCab::DoGetNextCabinet(CCAB &ccab, unsigned long previousSize) {
    ++cabinetNumber_;
    // Proposes the archive's name with the number before the extension: the second cabinet of
    // C:\out\set.cab is C:\out\set2.cab. The handler receives this name and may change it.
    std::string next = ChangeFileExt(ArchiveFile(), "") + IntToStr(cabinetNumber_) + ExtractFileExt(ArchiveFile());
    // Stopping is the default: without a handler, or if it leaves the flag set, a cabinet that
    // outgrows its size limit fails the run.
    bool abort = true;
    if (OnGetNextCabinet) {
        // The time spent in the handler, which may wait for a disk or an answer, is left out of
        // the elapsed time.
        Timer.Suspend();
        OnGetNextCabinet(this, ccab, next, static_cast<std::uint32_t>(previousSize), abort);
        Timer.Resume();
    }
    if (abort || next.empty()) return false;
    // A name or path too long for its field also answers false, so the library stops instead of
    // writing under a cut-off name.
    return CopyToField(ccab.szCab, sizeof ccab.szCab, FileOf(next)) &&
           CopyToField(ccab.szCabPath, sizeof ccab.szCabPath, ExtractFilePath(next));
}
