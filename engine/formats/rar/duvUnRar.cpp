// TUnRar: binds unrar.so, counts the selected entries with the RAR block
// reader, and runs the library's open / read header / process loop.
//
// The library's callbacks come back through plain C frames (libarchive),
// so nothing may be thrown across them: an engine error inside a callback is
// caught there and stops the library instead.
#include "engine/formats/rar/duvUnRar.h"

#include <algorithm>
#include <new>
#include <vector>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvFileIO.h"
#include "engine/core/duvLoadLib.h"
#include "engine/core/duvSysUtils.h"
#include "engine/formats/rar/duvRarWalk.h"
#include "platform/unrar/unrar.h"
#include "platform/win32/Win32CodePage.h"
#include "platform/win32/Win32Files.h"

namespace {

constexpr std::uint32_t kDosArchive = 0x20;
constexpr std::uint8_t kHostUnix = 3;
const char *const kEncryptedText = "encrypted RAR is not supported";

// The functions of unrar.dll, looked up once, when first needed.
struct TRarLibrary {
    // The handle and the pointers below live as long as the process, since Library keeps the one
    // instance in a static. Bind must have succeeded before a pointer is called.
    TLibraryBinding lib{"unrar.dll"};
    bool tried = false, ok = false;
    RAROpenArchiveFn Open = nullptr;
    RARCloseArchiveFn Close = nullptr;
    RARReadHeaderFn ReadHeader = nullptr;
    RARProcessFileFn ProcessFile = nullptr;
    RARSetProcessDataProcFn SetProcessDataProc = nullptr;
    RARSetChangeVolProcFn SetChangeVolProc = nullptr;
    RARSetPasswordFn SetPassword = nullptr;
    RARSetVolumeNameFn SetVolumeName = nullptr;
    RARLastErrorFn LastError = nullptr;

    bool Bind() {
        // The outcome of the first attempt is kept, failure included, so a library that could not
        // be bound is not looked up again for each archive.
        if (tried) return ok;
        tried = true;
        Open = lib.Proc<RAROpenArchiveFn>("RAROpenArchive");
        Close = lib.Proc<RARCloseArchiveFn>("RARCloseArchive");
        ReadHeader = lib.Proc<RARReadHeaderFn>("RARReadHeader");
        ProcessFile = lib.Proc<RARProcessFileFn>("RARProcessFile");
        SetProcessDataProc = lib.Proc<RARSetProcessDataProcFn>("RARSetProcessDataProc");
        SetChangeVolProc = lib.Proc<RARSetChangeVolProcFn>("RARSetChangeVolProc");
        SetPassword = lib.Proc<RARSetPasswordFn>("RARSetPassword");
        SetVolumeName = lib.Proc<RARSetVolumeNameFn>("RARSetVolumeName");
        LastError = lib.Proc<RARLastErrorFn>("RARLastError");
        // One missing function fails the whole binding. The code below calls the pointers without
        // testing them, so they must be there together.
        ok = Open && Close && ReadHeader && ProcessFile && SetProcessDataProc && SetChangeVolProc &&
             SetPassword && SetVolumeName && LastError;
        return ok;
    }
};

TRarLibrary &Library() {
    static TRarLibrary library;
    return library;
}

int DataProc(const unsigned char *block, std::size_t size, void *user) {
    // The user pointer is the object that ExtractFile registered together with this callback. The
    // result goes back to the library: 0 stops it, 1 lets it go on.
    return static_cast<TUnRar *>(user)->OnData(block, size);
}

int VolumeProc(RARHANDLE h, const char *name, int mode, void *user) {
    return static_cast<TUnRar *>(user)->OnVolume(h, name, mode);
}

// The inside form of a stored name: UTF-8 as it is, anything else from the
// OEM code page when translate is set; '\' between folders.
std::string NameToInside(const std::string &raw, bool translate) {
    // Valid UTF-8 is recognised from the bytes, not from a header flag. The count and the
    // extraction both use this function, so a name compares equal in both passes.
    std::string s = win32::IsValidUtf8(raw) ? raw : doOemToChar(raw, translate);
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

std::uint32_t EntryDate(const RARHeaderData &hd) {
    return hd.HasUnixTime ? DateTimeToDosDateTime(UnixDateToDos(hd.UnixTime)) : hd.FileTime;
}

// A path's components with "." dropped and ".." applied; false when ".."
// would climb above the path's start.
bool Normalize(const std::string &path, std::vector<std::string> &parts) {
    // Empty parts are dropped too, so doubled or trailing backslashes do not matter: "a\b\..\\c"
    // gives "a" and "c". New parts are appended to what the caller passes in.
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return true;
}

struct THandleCloser {
    RARHANDLE h;
    ~THandleCloser() {
        if (h) Library().Close(h);
    }
};

} // namespace

TUnRar::TUnRar() = default;

std::int32_t TUnRar::OutProcessFileError(int code) {
    // Codes without an entry give 0, which is no error number of its own. The callers test for it
    // and put a code that fits their step in its place.
    switch (code) {
    case ERAR_END_ARCHIVE: return E_EOFNOTFOUND;
    case ERAR_NO_MEMORY: return E_MEMERR;
    case ERAR_BAD_DATA: return E_BADFILEHEADER;
    case ERAR_BAD_ARCHIVE:
    case ERAR_UNKNOWN_FORMAT: return E_INVALIDARC;
    case ERAR_EOPEN: return E_FOPEN;
    case ERAR_ECREATE:
    case ERAR_EWRITE: return E_WRITEERROR;
    case ERAR_ECLOSE: return E_CLOSEERROR;
    case ERAR_EREAD: return E_FREAD;
    case ERAR_UNKNOWN: return E_BROKENCHAIN;
    case ERAR_MISSING_PASSWORD: return E_INVALIDPASSWORD;
    case ERAR_UNSUPPORTED_METHOD: return E_UNKNMETH;
    case ERAR_ENCRYPTED: return E_PASSWORD;
    default: return 0;
    }
}

bool TUnRar::LinkTargetInside(const std::string &outName, const std::string &target) const {
    std::string t = target;
    std::replace(t.begin(), t.end(), '/', '\\');
    // Absolute targets, drive-letter targets and empty ones are refused at once, because the
    // comparison below makes sense only for a path relative to the link's folder.
    if (t.empty() || t[0] == '\\' || (t.size() >= 2 && t[1] == ':')) return false;
    std::vector<std::string> root, link;
    if (!Normalize(ExcludeTrailingBackslash(ExtractDir), root)) return false;
    if (!Normalize(ExtractFilePath(outName) + t, link)) return false;
    // With the destination C:\out and a link in C:\out\a, the target "..\b" gives three parts
    // against two and passes. "..\..\x" leaves only C: and x, and is refused.
    if (link.size() <= root.size()) return false;   // the destination itself, or above it
    return std::equal(root.begin(), root.end(), link.begin());
}

void TUnRar::ExtractIT(THandle &, THandle &out) {
    TRarLibrary &lib = Library();
    if (!lib.Bind()) {
        // The system's reason names the file it looked for; a missing function is named alone.
        const std::string file = win32::ModuleFileName(lib.lib.DllName());
        const std::string &why = lib.lib.Reason();
        RaiseErrorStr(ArchiveFile(), why.find(file) != std::string::npos ? why : file + ": " + why, "", E_UNRARDLL);
        return;
    }
    out_ = &out;
    try {
        // Any access mode other than faFile runs as a test: the library then writes no files, and
        // the data goes through OnData to the output stream.
        ExtractFile(WriteAccess != faFile);
    } catch (const E_RAISE &) {
        // reported where it was raised
    } catch (const std::bad_alloc &) {
        RaiseErrorStr(ArchiveFile(), "", "", E_MEMERR);
    }
    out_ = nullptr;
}

// This walks the headers alone, volume by volume, to get the count and total size before
// extraction. It sets complete only when the last volume was reached; on damage or a missing
// volume it returns what it has so far.
std::int32_t TUnRar::GetTotalSize(const std::string &archiveName, bool &complete) {
    complete = false;
    ArchiveTotal = 0;
    std::int32_t count = 0;
    std::string volume = archiveName;
    bool first = true;
    // The limit on volumes ends the loop even if the volumes on disk keep announcing a next one.
    for (int guard = 0; guard < 1000; ++guard) {
        THandle h = duvOpenFileRead(nullptr, volume);
        if (h == INVALID_HANDLE) {
            if (first) RaiseError(archiveName, "", "", E_FOPEN);
            return count;
        }
        struct TClose {
            THandle h;
            ~TClose() { duvCloseFile(h); }
        } close{h};
        const std::int64_t sz = win32::GetFileSize(h);
        const std::uint64_t size = sz > 0 ? static_cast<std::uint64_t>(sz) : 0;
        // The function captures the handle by reference, so it must not outlive this turn of the
        // loop; the closer above releases the handle on every way out.
        const rarwalk::TReadAt readAt = [&](std::uint64_t at, void *buf, std::uint32_t n) {
            return duvSetFilePointer(h, static_cast<std::int64_t>(at), win32::FILE_BEGIN) &&
                   duvReadFile(h, buf, n) == n;
        };
        std::uint64_t marker = 0;
        rarwalk::TRarVolume v;
        // Only the first volume is scanned for its marker, since a self-extractor may stand in
        // front of it. Later volumes must begin with the marker.
        if (!rarwalk::FindMarker(readAt, size, 0, first, marker) ||
            rarwalk::ReadVolume(readAt, size, marker, v) != rarwalk::TWalk::Ok)
            return count;
        first = false;
        bool more = false, pieceOpen = false;
        for (std::uint64_t pos = v.FirstBlock;;) {
            rarwalk::TRarBlock b;
            const rarwalk::TWalk r = rarwalk::ReadBlock(readAt, size, v, pos, b);
            if (r == rarwalk::TWalk::End) break;
            if (r != rarwalk::TWalk::Ok) return count;
            if (b.IsEnd) {
                more = b.MoreVolumes;
                break;
            }
            pos = b.Next;
            if (!b.IsFile) continue;
            // This remembers whether the last file entry goes on in another volume. It is needed
            // because an archive may have no end block to say so.
            pieceOpen = b.SplitAfter;
            if (b.SplitBefore) continue;   // a continuation only supplies its CRC
            const std::string name = NameToInside(b.Name, TranslateOemChar);
            // The choice must stay the same as the one in ExtractFile. Otherwise the count would
            // not match, and the loop there would stop too early or run on to the end.
            const bool selected = b.Directory ? CreateStoredDirs && CheckWildcard(name) : CheckWildcard(name);
            if (!selected) continue;
            ++count;
            ArchiveTotal += b.UnpackedSize;
            const std::uint32_t dos = b.HasUnixTime ? DateTimeToDosDateTime(UnixDateToDos(b.UnixTime)) : b.DosTime;
            MaxFileDate = std::max(MaxFileDate, dos);
        }
        // An archive that is no volume is done after one file. In a set, either an end block that
        // announces more or an open piece leads to the next name.
        if (!v.IsVolume || !(more || pieceOpen)) {
            complete = true;
            return count;
        }
        volume = rarwalk::NextVolumeName(volume);
        if (!duvFileExists(volume)) return count;   // the rest is asked for while extracting
    }
    return count;
}

void TUnRar::ExtractFile(bool test) {
    TRarLibrary &lib = Library();
    bool complete = false;
    const std::int32_t count = GetTotalSize(ArchiveFile(), complete);
    BytesToProcess = ArchiveTotal;
    toFile_ = !test;
    written_.clear();

    const std::string outside = win32::ToOutsidePath(ArchiveFile());
    // The structure only points into the string above, so that string has to stay alive while the
    // archive is opened.
    RAROpenArchiveData od{outside.c_str(), RAR_OM_EXTRACT, 0};
    // The handle sits in a closing object, so the archive is closed on every return and when an
    // error is thrown in the loop.
    THandleCloser handle{lib.Open(&od)};
    if (!handle.h) {
        const int code = static_cast<int>(od.OpenResult);
        RaiseError(ArchiveFile(), code == ERAR_ENCRYPTED ? kEncryptedText : "", "",
                   OutProcessFileError(code) ? OutProcessFileError(code) : E_INVALIDARC);
        return;
    }
    // Both callbacks are set before the loop, so they are in place for the first entry. They
    // receive this object, which therefore must stay alive until the handle is closed.
    lib.SetProcessDataProc(handle.h, DataProc, this);
    lib.SetChangeVolProc(handle.h, VolumeProc, this);

    std::int32_t processed = 0;
    RARHeaderData hd{};
    while (!GetCancel()) {
        const int r = lib.ReadHeader(handle.h, &hd);
        if (r == ERAR_END_ARCHIVE) break;
        if (r != ERAR_SUCCESS) {
            const std::string why = r == ERAR_ENCRYPTED ? kEncryptedText : lib.LastError(handle.h);
            RaiseErrorStr(ArchiveFile(), why, "", OutProcessFileError(r) ? OutProcessFileError(r) : E_BADFILEHEADER);
            break;
        }
        const std::string name = NameToInside(hd.FileName, TranslateOemChar);
        StoredName = name;
        const bool dir = (hd.Flags & RHDF_DIRECTORY) != 0;
        const bool selected = dir ? CreateStoredDirs && CheckWildcard(name) : CheckWildcard(name);
        if (!selected) {
            // Each header read has to be followed by one ProcessFile call, skipped entries
            // included, because that call moves the library on to the next header.
            lib.ProcessFile(handle.h, RAR_SKIP, nullptr);
            continue;
        }
        ProcessEntry(handle.h, hd, *out_);
        // Every selected entry counts, done or not: the walk above counted them all.
        if (complete && ++processed >= count) break;
    }
}

// Each path through here calls ProcessFile exactly once, be it to skip, test or extract. A new
// early return must do the same, or the library would not be moved past this entry.
bool TUnRar::ProcessEntry(void *handle, const RARHeaderData &hd, THandle &out) {
    TRarLibrary &lib = Library();
    const auto skip = [&] { lib.ProcessFile(handle, RAR_SKIP, nullptr); };
    const auto fail = [&](const std::string &why, std::int32_t code) {
        AdjustProgress(InflateRec);
        return FailEntry(why, code, hd);
    };
    const std::uint32_t dos = EntryDate(hd);
    InflateRec = TInflateRec{};
    // The shared record has 32-bit sizes, so larger values are held at the maximum instead of
    // wrapping to small ones. The full size is kept in entrySize_ for the progress.
    InflateRec.PackedSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(hd.PackSize, 0xFFFFFFFFu));
    InflateRec.UnpackedSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(hd.UnpSize, 0xFFFFFFFFu));
    IsEncrypted = (hd.Flags & RHDF_ENCRYPTED) != 0;
    EntryDosDate = dos;
    const bool dir = (hd.Flags & RHDF_DIRECTORY) != 0;

    SetFilename(StoredName);
    if (!DoOnBegin(dir)) {
        skip();
        AdjustProgress(InflateRec);
        return false;
    }
    // The running checksum starts anew before any data of this entry arrives through OnData.
    Crc32Val = CRC_MASK;
    if (WriteToFile() && FileName().empty()) {
        skip();   // an unsafe name, reported by SetFilename
        AdjustProgress(InflateRec);
        return false;
    }
    if (dir) {
        skip();
        if (toFile_) {
            const std::string folder = IncludeTrailingBackslash(FileName());
            if (OutputPathSafe(folder) && !ForceDirectories(folder)) RaiseErrorStr(folder, "", "", E_CREATEDIR);
        }
        // A folder has no data to check, so the running value is passed as the expected one as
        // well.
        return DoOnEnd(32, Crc32Val);
    }
    if (IsEncrypted) {
        skip();
        return fail(kEncryptedText, E_PASSWORD);
    }
    if (!hd.Supported) {
        skip();
        // The version is stored as tens and units, so 20 is reported as "RAR 2.0 compression".
        return fail("RAR " + std::to_string(hd.UnpVer / 10) + "." + std::to_string(hd.UnpVer % 10) +
                        " compression",
                    E_UNKNMETH);
    }
    // The target is checked before the library creates anything, and only when files are written,
    // since a test run makes no link.
    if (hd.LinkType == RAR_LINK_SYMLINK && toFile_ && !LinkTargetInside(FileName(), hd.LinkTarget)) {
        skip();
        return fail(std::string("symbolic link to ") + hd.LinkTarget + " leaves the destination", E_INVALIDNAME);
    }
    entryDone_ = 0;
    entrySize_ = hd.UnpSize;
    if (toFile_) return ExtractToDisk(handle, hd, dos);

    if (!Open_OutFile(out, OutStream, StoredName, FileName())) {
        skip();
        RaiseErrorStr(FileName().empty() ? StoredName : FileName(), "", "", E_FOPEN);
        AdjustProgress(InflateRec);
        return false;
    }
    const int r = lib.ProcessFile(handle, RAR_TEST, nullptr);
    // The text is fetched right after the call it belongs to, before the output is closed. The
    // output is closed whatever the result was.
    const std::string why = lib.LastError(handle);
    CloseAndSetDate(out, OutStream, kDosArchive, dos, FileName());
    return LocalOnEnd(r, hd, why);
}

// The library writes a temporary file beside the output; it replaces an
// existing file only once it is complete and has passed its check.
bool TUnRar::ExtractToDisk(void *handle, const RARHeaderData &hd, std::uint32_t dosDate) {
    TRarLibrary &lib = Library();
    const std::string target = FileName();
    const std::string folder = ExtractFilePath(target);
    bool made = OutputPathSafe(target);
    if (made) {
        try {
            if (!folder.empty()) ForceDirectories(folder);
        } catch (const E_RAISE &) {
            made = false;
        }
    }
    // The temporary file is made in the target's own folder, so putting it in place is a rename
    // rather than a copy between drives.
    const std::string temp = made ? win32::GetTempFileName(folder, "kvr") : std::string();
    if (temp.empty()) {
        lib.ProcessFile(handle, RAR_SKIP, nullptr);
        RaiseErrorStr(target, "", "", E_WRITEERROR);
        AdjustProgress(InflateRec);
        --FileCount;
        return false;
    }
    int r = ERAR_SUCCESS;
    std::string why;
    if (hd.LinkType == RAR_LINK_HARDLINK || hd.LinkType == RAR_LINK_COPY) {
        // Written as a copy of the file extracted for the target.
        lib.ProcessFile(handle, RAR_SKIP, nullptr);
        // Targets are looked up under the same inside form in which StoredName was recorded. Only
        // files already written in this run are found, so a link to an unselected entry ends as a
        // failure.
        const auto it = written_.find(NameToInside(hd.LinkTarget, TranslateOemChar));
        if (it == written_.end() || !win32::CopyFile(it->second, temp, false)) {
            win32::DeleteFile(temp);
            return FailEntry(std::string("link target ") + hd.LinkTarget + " was not extracted", E_FILENOTFOUND, hd);
        }
    } else {
        if (hd.LinkType == RAR_LINK_SYMLINK) win32::DeleteFile(temp);   // the link takes the name itself
        r = lib.ProcessFile(handle, RAR_EXTRACT, win32::ToOutsidePath(temp).c_str());
        why = lib.LastError(handle);
    }
    // The running checksum is accepted in plain or inverted form. Without a stored one, the
    // library's result alone decides.
    const bool pass = r == ERAR_SUCCESS && (!hd.HasCRC || Crc32Val == hd.FileCRC || (Crc32Val ^ CRC_MASK) == hd.FileCRC);
    if (pass) {
        if (hd.LinkType != RAR_LINK_SYMLINK) {
            const win32::TFileTime utc =
                DateAttribute == daSysDate
                    ? win32::FileTimeNow()
                    : win32::LocalFileTimeToFileTime(
                          win32::DosDateTimeToFileTime(DateAttribute == daMaxFileDate ? MaxFileDate : dosDate));
            // The date is set while the file still has its temporary name, so the file appears at
            // its target already dated.
            win32::SetFileTimesByName(temp, nullptr, &utc);   // a failure leaves the date as it is
        }
        if (!win32::MoveFile(temp, target, true)) {
            RaiseErrorStr(target, win32::SysErrorMessage(win32::GetLastError()), "", E_WRITEERROR);
            win32::DeleteFile(temp);
            --FileCount;
            // Changing one bit makes the value differ from the stored checksum in both plain and
            // inverted form, so the check that follows cannot pass by chance.
            Crc32Val = hd.FileCRC ^ 1u;   // the entry fails: its file could not take its place
            return DoOnEnd(32, hd.FileCRC);
        }
        // The entry is recorded only after the move, so a later hard link or copy finds a finished
        // file at that path.
        written_[StoredName] = target;
        // The mask 0x27 keeps read-only, hidden, system and archive. Nothing is set when only
        // archive or none of them is present: 0x21 is applied, 0x20 is not. Unix hosts are left
        // out because their field holds mode bits.
        if (RestoreFileAttr && hd.HostOS != kHostUnix && hd.LinkType == RAR_LINK_NONE &&
                   (hd.FileAttr & 0x27u) != kDosArchive && (hd.FileAttr & 0x27u) != 0) {
            win32::SetFileAttr(target, hd.FileAttr & 0x27u);
        }
    }
    if (!pass) win32::DeleteFile(temp);   // the existing file, if any, stays as it was
    return LocalOnEnd(r, hd, why);
}

// A failure the library or the decoders found: reported, counted off, and
// ended as a failed entry (OnEnd false).
bool TUnRar::FailEntry(const std::string &why, std::int32_t code, const RARHeaderData &hd) {
    RaiseErrorStr(toFile_ && !FileName().empty() ? FileName() : StoredName, why, "", code);
    --FileCount;
    Crc32Val = hd.FileCRC ^ 1u;   // the entry fails
    return DoOnEnd(32, hd.FileCRC);
}

bool TUnRar::LocalOnEnd(int result, const RARHeaderData &hd, const std::string &why) {
    if (result != ERAR_SUCCESS) {
        // A cancel also makes the library stop with an error. It is the user's choice, so it is
        // not reported as a damaged entry.
        if (GetCancel()) return false;
        return FailEntry(result == ERAR_ENCRYPTED ? kEncryptedText : why, 
                         OutProcessFileError(result) ? OutProcessFileError(result) : E_BADFILEHEADER, hd);
    }
    // Without a CRC (BLAKE2, links and copies) the library's verdict stands.
    if (!hd.HasCRC) Crc32Val = hd.FileCRC;
    const bool pass = DoOnEnd(32, hd.FileCRC);
    if (!pass) --FileCount;
    return pass;
}

int TUnRar::OnData(const unsigned char *block, std::size_t size) {
    try {
        if (GetCancel()) return 0;
        if (toFile_) {
            // When extracting to disk the library writes the file itself, so only the checksum is
            // kept here. ExtractToDisk compares it afterwards.
            UpdateCrcBuffer(32, block, static_cast<std::uint32_t>(size));
        } else {
            // The library's block is read-only while WriteBlock is handed a writable buffer, so it
            // gets a copy of its own.
            std::vector<unsigned char> copy(block, block + size);
            WriteBlock(*out_, OutStream, true, static_cast<std::uint32_t>(size), 32, false, copy.data());
        }
        entryDone_ += size;
        // The amount taken off is limited to what is left. Entries of unknown size added nothing
        // to the total, and an unsigned value would wrap below zero.
        BytesToProcess -= std::min<std::uint64_t>(size, BytesToProcess);
        // The entry size is raised to at least 1, so an entry of size 0 or unknown size does not
        // pass a zero total.
        doBranchProgress(entryDone_, std::max<std::uint64_t>(entrySize_, 1), ArchiveTotal);
        return GetCancel() ? 0 : 1;
    } catch (...) {
        return 0;   // reported where it was raised
    }
}

int TUnRar::OnVolume(void *handle, const char *volumeName, int mode) {
    try {
        // A notification only says which volume is now in use. In the other mode the library needs
        // a file it does not have, and 0 makes it give up.
        if (mode == RAR_VOL_NOTIFY) {
            VolumeName = win32::ToInsidePath(volumeName);
            return 1;
        }
        if (!OnNextVolume) return 0;
        std::string volume = win32::ToInsidePath(volumeName);
        // The suggested name goes in, and the variable is used again afterwards for both the
        // library and VolumeName, so the two agree on the volume.
        if (!GetNextVolume(volume, VolumeNumber + 1)) return 0;
        Library().SetVolumeName(handle, win32::ToOutsidePath(volume).c_str());
        VolumeName = volume;
        return 1;
    } catch (...) {
        return 0;
    }
}
