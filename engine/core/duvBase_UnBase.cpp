// TUnBase: one extraction from start to end, and the per-entry steps every
// extractor walks through in the same order (SetFilename, DoOnBegin,
// Open_OutFile, decoding or Unstore, CloseAndSetDate, DoOnEnd).
//
// Stored names are hostile. When output goes to disk, a name is made safe
// before it reaches the file system: drives and leading separators are
// dropped, a ".." component refuses the entry (25243 naming it), and no
// existing component below ExtractDir may be a symbolic link, so nothing is
// written, replaced or made writable outside the destination. A disk file
// whose entry fails its CRC or breaks off is removed again, so no damaged
// file is left looking complete.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvTimerPause.h"
#include "engine/core/duvBase.h"
#include "engine/core/duvSysUtils.h"
#include "engine/zip/duvCrypt.h"

namespace {

// Runs an extraction and supplies the steps for its entries. The entry points choose the
// destination through WriteAccess and call UnBase_Execute, which opens the archive, calls
// ExtractIT and cleans up on success and failure alike. Data passes through the replaceable
// ReadBlock and WriteBlock, and WriteAccess decides again in Open_OutFile, UnBaseWriteProc and
// CloseAndSetDate what happens to it. createdName_ ties the steps together: Open_OutFile sets it
// for a new disk file, and DoOnEnd or AbandonOutput uses it to delete a file that turned out bad
// and then clears it.
constexpr std::uint32_t kDosArchive = 0x20;
// The most Unstore moves in one round, and so also the distance between two of its tests for a
// cancel.
constexpr std::uint32_t kCopyBlock = 32768;

// The types whose data the traditional ZIP cipher protects.
constexpr TArcTypeSet ZipCipher_ArcType = Bh_ArcType | Zip_ArcType;

// Directory part of a name or specification: up to its last '\', '/' or ':',
// without that separator unless it is the root of a drive ("C:\").
std::string DirPart(const std::string &s) {
    const std::size_t pos = s.find_last_of("\\/:");
    if (pos == std::string::npos) return {};
    // "C:\x.txt" gives "C:\" and "docs\a.txt" gives "docs". A name directly under a leading '\'
    // gives an empty string, the same as a name without a folder.
    if (pos == 2 && s[1] == ':' && (s[2] == '\\' || s[2] == '/')) return s.substr(0, 3);
    return s.substr(0, pos);
}

// Empty for a name that ends in a separator, which is how CheckWildcard recognises a folder entry.
std::string FilePart(const std::string &s) {
    const std::size_t pos = s.find_last_of("\\/:");
    return pos == std::string::npos ? s : s.substr(pos + 1);
}

// Compares characters, not folders: "docs2" starts with "docs". CheckWildcard therefore adds a
// trailing backslash to both sides first.
bool StartsWithNoCase(const std::string &s, const std::string &prefix) {
    return s.size() >= prefix.size() && UpperCase(s.substr(0, prefix.size())) == UpperCase(prefix);
}

// Whether a name (separators '\' or '/') has a ".." component.
bool HasParentComponent(const std::string &name) {
    std::size_t start = 0;
    // With <= the empty component after a final separator is visited too; start then becomes size
    // + 1 and the loop ends.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos) end = name.size();
        // Only a whole component counts, so "a..b" and "..." do not match.
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

} // namespace

TUnBase::TUnBase() { RestoreDataProcs(); }

TUnBase::~TUnBase() {
    // OutStream is created by Open_OutFile and belongs to this object. UserStream and DecompStream
    // come from the caller and are not deleted.
    delete OutStream;
    OutStream = nullptr;
}

// Binds both hooks to this class's own procedures; calling it again undoes a replacement. The
// lambdas capture this, so a copied object would still call into the one it was copied from.
void TUnBase::RestoreDataProcs() {
    ReadBlock = [this](THandle &f, TStream *stream, void *buf, bool encrypted, std::uint8_t size,
                       std::uint32_t count, TDataType type) {
        return DataRead(f, stream, buf, encrypted, size, count, type);
    };
    WriteBlock = [this](THandle &f, TStream *stream, bool updateCrc, std::uint32_t count,
                        std::uint8_t size, bool encrypted, void *buf) {
        return UnBaseWriteProc(f, stream, updateCrc, count, size, encrypted, buf);
    };
}

std::uint32_t TUnBase::DataRead(THandle &f, TStream *stream, void *buf, bool encrypted,
                                std::uint8_t size, std::uint32_t count, TDataType type) {
    return ReadProc(f, stream, buf, encrypted, size, count, type);
}

std::uint32_t TUnBase::UnBaseWriteProc(THandle &f, TStream *stream, bool UpdateCrc,
                                       std::uint32_t Count, std::uint8_t size, bool encrypted,
                                       void *buf) {
    // Memory output is handled here in full: decrypt in place, copy, then update the CRC. The
    // order matters, because the CRC covers the plain bytes. The cipher's keys advance with each
    // byte, so a byte must pass through zdecode exactly once and in sequence.
    if (WriteAccess == faPointer) {
        if (Count == 0 || !buf) return 0;
        auto *p = static_cast<std::uint8_t *>(buf);
        if (encrypted && UpdateCrc && InArcSet(ZipCipher_ArcType, ArcType()))
            for (std::uint32_t i = 0; i < Count; ++i) p[i] = zdecode(p[i]);
        // Never past the entry's unpacked size: that is all the caller gave.
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(Count, outPointerLeft_));
        if (n > 0 && outPointer_) {
            std::memcpy(outPointer_, p, n);
            outPointer_ += n;
            outPointerLeft_ -= n;
        }
        // The CRC takes only the bytes that fitted. With Count 100 and 60 bytes left, 60 are
        // copied and counted, and the mismatch then goes to DoWriteError.
        if (UpdateCrc) UpdateCrcBuffer(size, p, n);
        if (n != Count) DoWriteError();
        return n;
    }
    try {
        return ExtractWriteProc(f, stream, UpdateCrc, Count, size, encrypted, buf);
    } catch (const E_RAISE &e) {
        // Only a write error is reported through DoWriteError; other codes pass unchanged. The
        // second throw keeps the failure alive should DoWriteError return.
        if (e.Code() != E_WRITEERROR) throw;
        DoWriteError();   // reports it, then raises
        throw;
    }
}

// ---------------------------------------------------------------------------
// Entry points

std::int32_t TUnBase::Extract() {
    ReadAccess = faFile;
    WriteAccess = faFile;
    return UnBase_Execute();
}

std::int32_t TUnBase::ExtractToFileStream(const std::string &name, TStream *stream) {
    if (!stream) RaiseError(name, "", "", E_NOFILESTREAM);
    if (!stream) return 0;   // cancelled meanwhile: nothing raised, nothing done
    // The run selects entries by FileSpec, so the caller's list is set aside and replaced by this
    // one name.
    TStringList saved;
    saved.Assign(FileSpec);
    FileSpec.Clear();
    FileSpec.Add(name);
    ReadAccess = faFile;
    WriteAccess = faUserStream;
    TStream *previous = UserStream;
    UserStream = stream;
    // The destructor also runs when the extraction throws, so the caller's FileSpec and UserStream
    // come back either way. It rewinds the stream, which lets the caller read from the start at
    // once.
    struct Restore {
        TUnBase &c;
        TStringList &spec;
        TStream *stream, *previous;
        ~Restore() {
            c.FileSpec.Assign(spec);
            c.UserStream = previous;
            stream->Seek(0, soFromBeginning);
        }
    } restore{*this, saved, stream, previous};
    return UnBase_Execute();
}

// The memory must hold the entry's whole unpacked size, because no length is passed in.
// Open_OutFile takes the limit from the entry itself.
std::int32_t TUnBase::ExtractToPointer(const std::string &name, void *pointer) {
    if (!pointer) RaiseError(name, "", "", E_NOFILESTREAM);
    if (!pointer) return 0;
    TStringList saved;
    saved.Assign(FileSpec);
    FileSpec.Clear();
    FileSpec.Add(name);
    ReadAccess = faFile;
    WriteAccess = faPointer;
    outPointer_ = static_cast<std::uint8_t *>(pointer);
    // Stays 0 until Open_OutFile accepts an entry, so a write before that copies nothing.
    outPointerLeft_ = 0;
    outPointerUsed_ = false;
    struct Restore {
        TUnBase &c;
        TStringList &spec;
        ~Restore() {
            c.FileSpec.Assign(spec);
            c.outPointer_ = nullptr;
            c.outPointerLeft_ = 0;
        }
    } restore{*this, saved};
    return UnBase_Execute();
}

// FileSpec is left alone, unlike in ExtractToFileStream: the entries it selects go into the one
// stream, each behind a header that Open_OutFile adds.
std::int32_t TUnBase::ExtractToMemoryStream(TDecompMemoryStream *stream) {
    if (!stream) RaiseError("", "", "", E_NOMEMSTREAM);
    if (!stream) return 0;
    ReadAccess = faFile;
    WriteAccess = faMemoryStream;
    TDecompMemoryStream *previous = DecompStream;
    DecompStream = stream;
    struct Restore {
        TUnBase &c;
        TDecompMemoryStream *stream, *previous;
        ~Restore() {
            c.DecompStream = previous;
            stream->Seek(0, soFromBeginning);
        }
    } restore{*this, stream, previous};
    return UnBase_Execute();
}

std::int32_t TUnBase::ExtractToSearch() {
    // No output is opened for this mode, nor for faVerify and faNul: Open_OutFile reaches its
    // default case and returns true, so the entry is still processed.
    ReadAccess = faFile;
    WriteAccess = faSearch;
    return UnBase_Execute();
}

std::int32_t TUnBase::ExtractToVerify() {
    ReadAccess = faFile;
    WriteAccess = faVerify;
    return UnBase_Execute();
}

std::int32_t TUnBase::ExtractToNul() {
    ReadAccess = faFile;
    WriteAccess = faNul;
    return UnBase_Execute();
}

// ---------------------------------------------------------------------------
// The run

std::int32_t TUnBase::UnBase_Execute() {
    // Counters and flags are reset because the object can be used for several runs. A cancel left
    // from the last one would stop this one before it starts.
    SetCancel(false);
    FileCount = 0;
    IsEncrypted = PassOverEncrypted = false;
    MaxFileDate = 0;
    ArchiveTotal = BytesToProcess = 0;
    ProgressByFile = ProgressByArchive = 0;
    ProgressRoutine = [this](std::uint8_t byFile, std::uint8_t byArchive) {
        RetProgress(byFile, byArchive);
    };
    if (CpuType == cpt80486) CpuType = cptAuto;
    // The archive name may change during the run; finish sets it back, so the caller finds the
    // name it gave.
    const std::string remembered = ArchiveFile();
    VolumeName = remembered;
    ExcludeSpec.Clear();
    createdName_.clear();

    // For a wrapper type no archive is opened here: ExtractIT receives INVALID_HANDLE, and finish
    // has nothing to close.
    const bool wrapper = InArcSet(Wrapper_ArcType, ArcType());
    THandle archive = INVALID_HANDLE, out = INVALID_HANDLE;
    // Called once on either way out. The unfinished output goes first, while WriteAccess and
    // createdName_ still describe it, and then the archive is closed. OnDeactivate also runs when
    // the open failed and OnActivate never came.
    const auto finish = [&] {
        if (out != INVALID_HANDLE) AbandonOutput(out);   // an entry broke off with its file open
        if (!wrapper && archive != INVALID_HANDLE) CloseArchive(archive);
        archive = INVALID_HANDLE;
        if (OnDeactivate) OnDeactivate(this);
        if (ArchiveFile() != remembered) SetArchiveFile(remembered);
    };
    try {
        if (remembered.empty()) RaiseError("", "", "", E_FILENOTFOUND);
        if (!InArcSet(Decompress_ArcType, ArcType())) RaiseError(remembered, "", "", E_INVALIDARC);
        if (!wrapper) {
            archive = duvOpenFileRead(nullptr, remembered);
            ArchiveSize = archive != INVALID_HANDLE ? duvGetFileSize(archive) : 0;
            if (archive == INVALID_HANDLE) RaiseError(remembered, "", "", E_FOPEN);
        }
        // After a cancel RaiseError can return without raising, so the tests above may fall
        // through to here; then nothing is extracted.
        if (!GetCancel()) {
            if (OnActivate) OnActivate(this);
            Password.clear();
            fileName_.clear();
            CurrentPosition = static_cast<std::int32_t>(StartOffset);
            if (OnElapsedTime) Timer.Start();
            if (ArcType() != atMSGZ && ArcType() != atGZip) AsciiTranslation = false;
            // The inner handler stops the clock and reports the time of a failed run too. It then
            // rethrows, and the outer handler does the cleaning up.
            try {
                ExtractIT(archive, out);
            } catch (...) {
                Timer.Stop();
                if (OnElapsedTime) OnElapsedTime(this, Timer.Elapsed());
                throw;
            }
            Timer.Stop();
            if (OnElapsedTime) OnElapsedTime(this, Timer.Elapsed());
        }
    } catch (...) {
        // Cleans up before the exception leaves; the bare throw passes on the original one.
        finish();
        throw;
    }
    finish();
    return FileCount;
}

// Does nothing in this class, so a run ends with a FileCount of 0. Both handles are references: an
// output handle still open in the second one afterwards makes finish discard that file.
void TUnBase::ExtractIT(THandle &, THandle &) {}

// ---------------------------------------------------------------------------
// Per-entry steps

bool TUnBase::CheckWildcard(const std::string &storedName) {
    // A folder entry such as "docs\" has no file part and is never selected.
    if (storedName.empty() || FilePart(storedName).empty()) return false;
    const std::string entryDir = DirPart(storedName);
    bool matched = false;
    for (std::size_t i = 0; i < FileSpec.Count() && !matched; ++i) {
        const std::string &spec = FileSpec[i];
        // Selects names without a dot as well and needs no WildCard call.
        if (spec == "*.*") {
            matched = true;
            break;
        }
        // With RecurseDirs, the specification "docs\*.txt" and the entry "docs\sub\a.txt" give
        // "docs\sub\*.txt", which then matches. Without it the specification is compared as it
        // stands.
        std::string use = spec;
        const std::string specDir = DirPart(spec);
        // A specification for a folder also selects the entries of its subfolders.
        if (RecurseDirs && !entryDir.empty() && !specDir.empty() &&
            StartsWithNoCase(IncludeTrailingBackslash(entryDir), IncludeTrailingBackslash(specDir)))
            use = IncludeTrailingBackslash(entryDir) + FilePart(spec);
        matched = WildCard(storedName, use);
    }
    if (!matched) return false;
    // Exclusions are tested last and win over any match above.
    for (std::size_t i = 0; i < ExcludeSpec.Count(); ++i)
        if (ExcludeSpec[i] == "*.*" || WildCard(storedName, ExcludeSpec[i])) return false;
    return true;
}

void TUnBase::SetFilename(const std::string &storedName) {
    StoredName = storedName;
    if (storedName.empty()) {
        fileName_.clear();
        return;
    }
    if (!WriteToFile()) {
        // Nothing reaches the disk: the name only labels the entry.
        TZipCommon::SetFilename(storedName);
        return;
    }
    if (HasParentComponent(storedName)) {
        fileName_.clear();
        RaiseErrorStr(storedName, "", "", E_INVALIDNAME);
        return;
    }
    // Every leading drive and separator goes (also "\\server\share" and "C:\"
    // after each other), so the name always lands below ExtractDir.
    std::string name = storedName;
    // "C:\D:\a.txt" takes four rounds, one each for "C:", "\", "D:" and "\", and leaves "a.txt".
    for (;;) {
        if (name.size() >= 2 && name[1] == ':')
            name.erase(0, 2);
        else if (!name.empty() && (name[0] == '\\' || name[0] == '/'))
            name.erase(0, 1);
        else
            break;
    }
    // A name made only of drives and separators, such as "C:\", has nothing left to write to.
    if (name.empty() || (FilePart(name).empty() && DirPart(name).empty())) {
        // An empty fileName_ marks the entry as refused in case RaiseErrorStr returns: DoOnBegin
        // answers false for it, unless it was told to skip the questions.
        fileName_.clear();
        RaiseErrorStr(storedName, "", "", E_INVALIDNAME);
        return;
    }
    TZipCommon::SetFilename(name);
}

bool TUnBase::OutputPathSafe(const std::string &outName) {
    if (ExtractDir.empty()) return true;
    std::string root = IncludeTrailingBackslash(ExtractDir);
    // SetFilename roots a folder that names no drive, and so does this.
    if (root.find(':') == std::string::npos && root[0] != '\\') root = "\\" + root;
    if (!outName.starts_with(root)) return true;   // a name the application chose itself
    std::size_t pos = root.size();
    // Tests each longer prefix in turn. For the root "D:\out\" and "D:\out\a\b.txt" these are
    // "D:\out\a" and then the file itself. The root is not tested, so ExtractDir may itself be a
    // link.
    while (pos < outName.size()) {
        std::size_t end = outName.find('\\', pos);
        if (end == std::string::npos) end = outName.size();
        const std::string part = outName.substr(0, end);
        // end equals pos between doubled separators; such an empty component is passed over.
        if (end > pos && win32::IsSymbolicLink(part)) {
            RaiseErrorStr(StoredName.empty() ? outName : StoredName, part, "", E_INVALIDNAME);
            return false;
        }
        pos = end + 1;
    }
    return true;
}

// Tells whether the entry is to be extracted, and counts it in FileCount if so. With skipQuestions
// it returns before the events, the path test and the count.
bool TUnBase::DoOnBegin(bool skipQuestions) {
    if (skipQuestions) return true;
    TimerPause pause(Timer);
    bool extract = true;
    if (OverwriteMode == omOverwrite && OnBegin)
        OnBegin(this, WriteToFile() ? FileName() : StoredName, FileCount, extract);
    if (GetCancel() || !extract) return false;

    // Without confirmation an existing file is overwritten and OnFileExists is not asked.
    if (!ConfirmOverwrites) {
        if (OverwriteMode != omOverwrite || FileName().empty()) return false;
        if (WriteToFile() && !OutputPathSafe(FileName())) return false;
        ++FileCount;
        return true;
    }

    if (WriteToFile()) {
        if (!OnFileExists) {
            // Nobody to ask: an existing file is kept, this entry is skipped.
            if (!FileName().empty() && duvFileExists(FileName())) {
                RaiseErrorStr(FileName(), "OnFileExists", "", E_REQUIREDEVENT);
                return false;
            }
        } else {
            // Clears the answer given for an earlier entry, so one omSkip does not skip the files
            // after it.
            OverwriteMode = omOverwrite;
            // Asks again for each new name until it is free. The handler also ends the loop by
            // skipping, cancelling, or keeping the name, which means overwrite; an empty newName
            // counts as keeping it.
            while (!GetCancel() && OverwriteMode != omSkip && !FileName().empty() &&
                   duvFileExists(FileName())) {
                std::string newName;
                OnFileExists(this, FileName(), newName, OverwriteMode);
                if (newName.empty()) newName = FileName();
                if (OverwriteMode == omSkip) break;
                if (UpperCase(newName) == UpperCase(FileName())) break;
                fileName_ = newName;
            }
        }
    }

    if (GetCancel() || OverwriteMode != omOverwrite || FileName().empty()) return false;
    if (WriteToFile()) {
        // Tested after the questions, because the handler may have replaced fileName_.
        if (!OutputPathSafe(FileName())) return false;
        // A read-only file could not be opened for writing, so the attribute is lifted first.
        // System files and folders are left as they are.
        const std::uint32_t attr = win32::GetFileAttr(FileName());
        if (attr != win32::INVALID_FILE_ATTRIBUTES && (attr & win32::faReadOnly) &&
            !(attr & (win32::faSysFile | win32::faDirectory)))
            win32::SetFileAttr(FileName(), win32::faArchive);
    }
    ++FileCount;
    return true;
}

bool TUnBase::Open_OutFile(THandle &h, TStream *&stream, const std::string &storedName,
                           const std::string &outName) {
    // Must come before every return: a name left from the previous entry would let DoOnEnd delete
    // that finished file when this entry fails.
    createdName_.clear();
    // Reports success without opening anything, so h stays as the caller passed it.
    if (IsEncrypted && PassOverEncrypted) return true;
    if (outName.empty()) return false;
    switch (WriteAccess) {
    case faFile:
    case faAppend: {
        if (!OutputPathSafe(outName)) return false;
        try {
            const std::string dir = ExtractFilePath(outName);
            if (!dir.empty()) ForceDirectories(dir);
        } catch (const E_RAISE &) {
            return false;
        }
        // Looks again, because the folders on the path may have changed while ForceDirectories
        // ran.
        if (!OutputPathSafe(outName)) return false;
        const auto open = [&] {
            return WriteAccess == faAppend ? duvOpenFileAppend(nullptr, outName)
                                           : duvOpenFileWrite(nullptr, outName, true);
        };
        h = open();
        if (h == INVALID_HANDLE) {
            // The second attempt comes only after a read-only attribute was found and removed; the
            // other attributes are kept.
            const std::uint32_t attr = win32::GetFileAttr(outName);
            if (attr != win32::INVALID_FILE_ATTRIBUTES && (attr & win32::faReadOnly) &&
                !(attr & win32::faDirectory)) {
                win32::SetFileAttr(outName, attr & ~win32::faReadOnly);
                h = open();
            }
        }
        // Not set for faAppend: that file held data before this entry, and a failed CRC must not
        // delete it.
        if (h != INVALID_HANDLE && WriteAccess == faFile) createdName_ = outName;
        return h != INVALID_HANDLE;
    }
    case faMemoryStream: {
        if (!DecompStream) return false;
        TStreamHeader header;
        header.FileDate = EntryDosDate;
        header.FileSize = InflateRec.UnpackedSize;
        // Taken before ADDITEM, so it is the stream position at which this item begins.
        header.FileOffset = static_cast<std::uint32_t>(DecompStream->Position());
        // Longer names are cut to the header's fixed array; without the limit memcpy would write
        // past it.
        const std::size_t n = std::min<std::size_t>(storedName.size(), header.FileName.size());
        header.FileNameLen = static_cast<std::uint8_t>(n);
        std::memcpy(header.FileName.data(), storedName.data(), n);
        DecompStream->ADDITEM(header);
        return true;
    }
    case faFileStream:
        if (!OutputPathSafe(outName)) return false;
        try {
            const std::string dir = ExtractFilePath(outName);
            if (!dir.empty()) ForceDirectories(dir);
            delete OutStream;
            // Cleared before the new stream is made: if the constructor throws, the destructor
            // would otherwise delete the old stream a second time.
            OutStream = nullptr;
            OutStream = new TFileStream(outName, TFileStream::fmCreate);
        } catch (const E_RAISE &) {
            return false;
        }
        stream = OutStream;
        createdName_ = outName;
        return true;
    case faUserStream:
        return UserStream != nullptr;
    case faPointer:
        // The caller's memory takes one entry: the first that matches.
        if (!outPointer_ || outPointerUsed_) return false;
        outPointerUsed_ = true;
        // The limit that UnBaseWriteProc counts down while it copies.
        outPointerLeft_ = InflateRec.UnpackedSize;
        return true;
    default:
        return true;
    }
}

// Copies a stored entry and returns the number of bytes still missing, so 0 means complete. 70000
// bytes move as 32768, 32768 and 4464. Input that ends early or a cancel leaves a remainder for
// the caller to notice.
std::uint32_t TUnBase::Unstore(THandle &in, THandle &out, const TInflateRec &rec,
                               const std::string &, std::uint8_t crcWidth) {
    std::uint32_t remaining = rec.UnpackedSize;
    if (remaining == 0) return 0;
    std::vector<std::uint8_t> buf(std::min(remaining, kCopyBlock) + 1);
    // Decryption is asked for at one end only: while reading for the ARJ types, while writing for
    // the types under the ZIP cipher. Asking at both ends would decode the data twice.
    const bool arj = InArcSet(Arj_ArcType, ArcType());
    const bool zipCipher = InArcSet(ZipCipher_ArcType, ArcType());
    const bool encrypted = (rec.BitFlag & 1) != 0;
    while (remaining > 0) {
        const std::uint32_t want = std::min(remaining, kCopyBlock);
        const std::uint32_t got =
            ReadBlock(in, nullptr, buf.data(), arj && encrypted, 0, want, dtData);
        if (got == 0) break;
        // Both subtractions are capped, because the counters are unsigned and would wrap to huge
        // values below zero.
        remaining -= std::min(got, remaining);
        BytesToProcess -= std::min<std::uint64_t>(got, BytesToProcess);
        WriteBlock(out, OutStream, true, got, crcWidth, zipCipher && encrypted, buf.data());
        doBranchProgress(rec.UnpackedSize - remaining, rec.UnpackedSize, ArchiveTotal);
        if (GetCancel()) break;
    }
    return remaining;
}

void TUnBase::CloseAndSetDate(THandle &h, TStream *, std::uint32_t attr, std::uint32_t dosDateTime,
                              const std::string &outName) {
    if (!WriteToFile()) {
        // No file was written, so the name goes back to the plain stored one.
        fileName_ = StoredName;
        return;
    }
    // The order counts: the date needs the open handle, so it is set before the close, and the
    // attributes follow by name afterwards.
    if (WriteAccess == faFile && h != INVALID_HANDLE) {
        win32::TFileTime utc;
        if (DateAttribute == daSysDate) {
            utc = win32::FileTimeNow();
        } else {
            const std::uint32_t dos = DateAttribute == daMaxFileDate ? MaxFileDate : dosDateTime;
            // DOS dates are local time, while the file system call expects UTC.
            utc = win32::LocalFileTimeToFileTime(win32::DosDateTimeToFileTime(dos));
        }
        win32::SetFileTimes(h, nullptr, nullptr, &utc);   // a failure leaves the date as it is
    }
    if (!Close_OutFile(h, OutStream)) RaiseErrorStr(outName, "", "", E_CLOSEERROR);
    if (RestoreFileAttr && attr != kDosArchive) win32::SetFileAttr(outName, attr);
}

bool TUnBase::DoOnEnd(std::uint8_t crcWidth, std::uint32_t storedCrc) {
    const std::uint32_t running = crcWidth == 16 ? Crc16Val : Crc32Val;
    // The stored value may be the running CRC itself or its form flipped with CRC_MASK; either one
    // passes.
    const bool pass = running == storedCrc || storedCrc == (running ^ CRC_MASK);
    if (!pass && !createdName_.empty()) {
        // A damaged file must not look complete: it goes.
        win32::SetFileAttr(createdName_, kDosArchive);
        win32::DeleteFile(createdName_);
    }
    // From here on the file is finished, and a later failure can no longer remove it.
    createdName_.clear();
    const std::string &fn = WriteToFile() ? FileName() : StoredName;
    // With an OnEnd handler a bad CRC is told only through pass; without one it is raised as an
    // error.
    if (OnEnd)
        OnEnd(this, fn, pass);
    else if (!pass)
        RaiseErrorStr(fn, "", "", E_CRCERROR);
    return pass;
}

// Accounts for an entry that is not unpacked: its size leaves the outstanding total, and 1 of 1
// shows the file as complete.
void TUnBase::AdjustProgress(const TInflateRec &rec) {
    BytesToProcess -= std::min<std::uint64_t>(rec.UnpackedSize, BytesToProcess);
    doBranchProgress(1, 1, ArchiveTotal);
}

// Closes first and deletes afterwards, then resets the handle and the name so that nothing is
// closed or deleted twice.
void TUnBase::AbandonOutput(THandle &h) {
    if (WriteAccess == faFile && h != INVALID_HANDLE) {
        duvCloseFile(h);
    } else if (WriteAccess == faFileStream) {
        delete OutStream;
        OutStream = nullptr;
    }
    h = INVALID_HANDLE;
    if (!createdName_.empty()) {
        win32::SetFileAttr(createdName_, kDosArchive);
        win32::DeleteFile(createdName_);
        createdName_.clear();
    }
}
