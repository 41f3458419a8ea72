// TUnAce: the run through the library, its callbacks and the count of the
// selected entries.
//
// The library reaches the component through one process-wide current
// component (one ACE run at a time, as the engine runs one operation at a
// time). Callbacks never let an exception cross the library's C frames:
// an engine error inside one is kept and the callback answers "stop".
#include "engine/formats/ace/duvUnAce.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvFileIO.h"
#include "engine/core/duvLoadLib.h"
#include "engine/core/duvSysUtils.h"
#include "engine/formats/ace/duvAceHeaders.h"
#include "platform/unace/UnAceApi.h"
#include "platform/win32/Win32CodePage.h"
#include "platform/win32/Win32Files.h"

namespace {

constexpr std::uint32_t kDosArchive = 0x20;

struct TAceProcs {
    TACEOpenArchive open = nullptr;
    TACEReadHeader readHeader = nullptr;
    TACEProcessFile process = nullptr;
    TACECloseArchive close = nullptr;
    TACESetPassword setPassword = nullptr;
};

// The library, bound once per name for the program's run.
TLibraryBinding &Binding(const std::string &name) {
    static std::map<std::string, std::unique_ptr<TLibraryBinding>> bindings;
    auto &b = bindings[name];
    if (!b) b = std::make_unique<TLibraryBinding>(name);
    return *b;
}

bool BindProcs(TLibraryBinding &lib, TAceProcs &p) {
    if (!lib.Load()) return false;
    p.open = lib.Proc<TACEOpenArchive>("ACEOpenArchive");
    p.readHeader = lib.Proc<TACEReadHeader>("ACEReadHeader");
    p.process = lib.Proc<TACEProcessFile>("ACEProcessFile");
    p.close = lib.Proc<TACECloseArchive>("ACECloseArchive");
    p.setPassword = lib.Proc<TACESetPassword>("ACESetPassword");
    return p.open && p.readHeader && p.process && p.close && p.setPassword;
}

TUnAce *current = nullptr;   // the component the library's callbacks reach

int DataTrampoline(unsigned char *data, std::size_t size, void *) {
    return current ? current->OnLibraryData(data, size) : 0;
}
int VolumeTrampoline(char *chosen, std::size_t chosenSize, int mode, void *) {
    return current ? current->OnLibraryVolume(chosen, chosenSize, mode) : 0;
}

// The inside form of a stored name: UTF-8 as it is, anything else from the
// OEM code page when translate is set; '\' separators.
std::string AceNameToInside(const std::string &raw, bool translate) {
    std::string s = win32::IsValidUtf8(raw) ? raw : doOemToChar(raw, translate);
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// A name beside target that no file has yet.
std::string TempNameBeside(const std::string &target) {
    for (int i = 0;; ++i) {
        const std::string name = target + ".kvarn-" + std::to_string(i) + ".tmp";
        if (!duvFileExists(name)) return name;
    }
}

} // namespace

TUnAce::TUnAce() = default;

std::int32_t TUnAce::OutProcessFileError(int code) {
    switch (code) {
    case ACE_ERR_MEMORY: return E_MEMERR;
    case ACE_ERR_FILES: return E_FILENOTFOUND;
    case ACE_ERR_DISKFULL: return E_DISKFULL;
    case ACE_ERR_OPEN: return E_FOPEN;
    case ACE_ERR_READ: return E_FREAD;
    case ACE_ERR_WRITE: return E_WRITEERROR;
    case ACE_ERR_CRC: return E_CRCERROR;
    case ACE_ERR_ARCHIVE:
    case ACE_ERR_METHOD: return E_INVALIDARC;
    case ACE_ERR_PASSWORD: return E_INVALIDPASSWORD;
    case ACE_ERR_ENCRYPTION: return E_PASSWORD;
    case ACE_ERR_HEADER: return E_BADFILEHEADER;
    case ACE_ERR_VOLUME: return E_BROKENCHAIN;
    case ACE_ERR_CANCEL: return E_USERCANCEL;
    default: return 0;
    }
}

void TUnAce::ExtractIT(THandle &, THandle &out) {
    TLibraryBinding &lib = Binding(libraryName_);
    TAceProcs procs;
    try {
        if (!BindProcs(lib, procs)) RaiseError(ArchiveFile(), lib.Reason(), "", E_ACEDLL);
        out_ = &out;
        ExtractFile(ArchiveFile(), WriteAccess != faFile);
    } catch (const E_RAISE &) {
        // reported where it was raised
    } catch (const std::bad_alloc &) {
        RaiseErrorStr(ArchiveFile(), "", "", E_MEMERR);
    }
    out_ = nullptr;
    current = nullptr;
}

std::int32_t TUnAce::GetTotalSize(const std::string &archiveName) {
    std::int32_t count = 0;
    ArchiveTotal = 0;
    std::string volume = archiveName;
    bool first = true;
    for (;;) {
        THandle h = duvOpenFileRead(nullptr, volume);
        if (h == INVALID_HANDLE) {
            if (first) RaiseError(volume, "", "", E_FOPEN);
            break;
        }
        const std::uint64_t size = static_cast<std::uint64_t>(std::max<std::int64_t>(win32::GetFileSize(h), 0));
        const TAceReadAt readAt = [&](std::uint64_t at, void *buf, std::uint32_t n) {
            return duvReadAt(h, static_cast<std::int64_t>(at), buf, n) == n;
        };
        TAceMainInfo main;
        bool goesOn = false;
        if (FindAceMainHeader(readAt, size, main)) {
            TAceBlockInfo b;
            for (std::uint64_t pos = main.Next;
                 !GetCancel() && ReadAceBlock(readAt, pos, size, b) == TAceRead::arOk; pos = b.Next) {
                // Recovery records and unknown blocks are stepped over; a file
                // continued from the previous volume was counted there.
                if (!b.IsFile || (b.Flags & ACE_HF_SPLIT_BEFORE)) continue;
                goesOn = (b.Flags & ACE_HF_SPLIT_AFTER) != 0;
                if (b.IsDirectory() || (b.Flags & ACE_HF_PASSWORD)) continue;
                if (!CheckWildcard(AceNameToInside(b.Name, TranslateOemChar))) continue;
                ++count;
                ArchiveTotal += b.OrigSize;
                MaxFileDate = std::max(MaxFileDate, b.FileTime);
            }
        }
        duvCloseFile(h);
        first = false;
        if (!goesOn || !(main.Flags & ACE_MF_MULTIVOLUME)) break;
        volume = AceNextVolumeName(volume);
        if (!duvFileExists(volume)) break;   // the library asks for it when it gets there
    }
    BytesToProcess = ArchiveTotal;
    return count;
}

void TUnAce::ExtractFile(const std::string &archiveName, bool test) {
    TAceProcs procs;
    BindProcs(Binding(libraryName_), procs);
    GetTotalSize(archiveName);
    libraryWrites_ = !test;
    volumeNumber_ = 0;

    const std::string outside = win32::ToOutsidePath(archiveName);
    TAceOpenArchiveData open{};
    open.ArcName = outside.c_str();
    open.OpenMode = ACE_OPEN_EXTRACT;
    open.ChangeVolProc = VolumeTrampoline;
    open.ProcessDataProc = DataTrampoline;
    current = this;
    void *handle = procs.open(&open);
    if (!handle) {
        const std::int32_t code = OutProcessFileError(open.OpenResult);
        RaiseError(archiveName, "", "", code != 0 ? code : E_FOPEN);
        return;
    }
    struct TCloser {
        TACECloseArchive close;
        void *handle;
        ~TCloser() { close(handle); }
    } closer{procs.close, handle};

    TAceHeaderData header{};
    while (!GetCancel()) {
        const int r = procs.readHeader(handle, &header);
        if (r == ACE_END_ARCHIVE) break;
        if (r != ACE_OK) {
            RaiseErrorStr(VolumeName, "", "", OutProcessFileError(r));
            break;
        }
        const std::string name =
            AceNameToInside(std::string(header.FileName, header.FileNameLen), TranslateOemChar);
        const bool directory = (header.FileAttr & ACE_ATTR_DIRECTORY) != 0;
        SetFilename(name);
        const bool selected = CheckWildcard(directory && name.ends_with('\\') ? name.substr(0, name.size() - 1) : name);
        if (!selected || (directory && !CreateStoredDirs)) {
            procs.process(handle, ACE_SKIP, nullptr);
            continue;
        }
        InflateRec = TInflateRec{};
        InflateRec.CompressType = header.Method;
        InflateRec.PackedSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(header.PackSize, UINT32_MAX));
        InflateRec.UnpackedSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(header.UnpSize, UINT32_MAX));
        EntryDosDate = header.FileTime;
        if (directory) {
            procs.process(handle, ACE_SKIP, nullptr);
            if (WriteToFile() && !FileName().empty()) {
                const std::string dir = IncludeTrailingBackslash(FileName());
                if (OutputPathSafe(dir) && !ForceDirectories(dir)) RaiseErrorStr(dir, "", "", E_CREATEDIR);
            }
            continue;
        }
        if (header.Flags & ACE_HF_PASSWORD) {
            // Decryption is not built in: say so for the entry and go on.
            procs.process(handle, ACE_SKIP, nullptr);
            RaiseErrorStr(name, "encrypted entries are not supported", "", E_PASSWORD);
            continue;
        }
        if (!DoOnBegin(false) || (WriteToFile() && FileName().empty())) {
            procs.process(handle, ACE_SKIP, nullptr);
            AdjustProgress(InflateRec);
            continue;
        }
        entryDone_ = 0;
        entrySize_ = header.UnpSize;
        Crc32Val = CRC_MASK;
        callbackErrorCode_ = 0;
        int result = ACE_OK;
        if (libraryWrites_) {
            const std::string temp = TempNameBeside(FileName());
            const std::string dir = ExtractFilePath(FileName());
            bool ready = true;
            try {
                if (!dir.empty()) ForceDirectories(dir);
            } catch (const E_RAISE &) {
                ready = false;
            }
            if (!ready || !OutputPathSafe(FileName())) {
                procs.process(handle, ACE_SKIP, nullptr);
                RaiseErrorStr(FileName(), "", "", E_FOPEN);
                --FileCount;
                continue;
            }
            result = procs.process(handle, ACE_EXTRACT, win32::ToOutsidePath(temp).c_str());
            if (result == ACE_OK) {
                // The finished file takes the place of an existing one only now.
                if (DateAttribute != daSysDate) {
                    const std::uint32_t dos = DateAttribute == daMaxFileDate ? MaxFileDate : header.FileTime;
                    const win32::TFileTime utc = win32::LocalFileTimeToFileTime(win32::DosDateTimeToFileTime(dos));
                    win32::SetFileTimesByName(temp, nullptr, &utc);
                }
                if (!win32::MoveFile(temp, FileName(), true)) {
                    RaiseErrorStr(FileName(), "", "", E_WRITEERROR);
                    result = ACE_ERR_WRITE;
                } else if (RestoreFileAttr && (header.FileAttr & 0x27u) != kDosArchive &&
                           (header.FileAttr & 0x27u) != 0) {
                    win32::SetFileAttr(FileName(), header.FileAttr & 0x27u);
                }
            }
            if (duvFileExists(temp)) win32::DeleteFile(temp);
        } else {
            if (!Open_OutFile(*out_, OutStream, StoredName, FileName())) {
                procs.process(handle, ACE_SKIP, nullptr);
                RaiseErrorStr(FileName().empty() ? StoredName : FileName(), "", "", E_FOPEN);
                AdjustProgress(InflateRec);
                continue;
            }
            result = procs.process(handle, ACE_TEST, nullptr);
            try {
                CloseAndSetDate(*out_, OutStream, header.FileAttr & 0x27u, header.FileTime, FileName());
            } catch (const E_RAISE &) {
                result = ACE_ERR_WRITE;
            }
        }
        if (!LocalOnEnd(result, header.FileCRC)) --FileCount;
        if (result == ACE_ERR_CANCEL || GetCancel()) break;
    }
}

bool TUnAce::LocalOnEnd(int libraryResult, std::uint32_t storedCrc) {
    if (libraryResult != ACE_OK) {
        const std::int32_t code = callbackErrorCode_ != 0 ? callbackErrorCode_ : OutProcessFileError(libraryResult);
        // A damaged stream shows as the failed CRC check below; any other
        // failure is reported with its own number.
        if (libraryResult != ACE_ERR_CRC && code != 0 && callbackErrorCode_ == 0)
            RaiseErrorStr(WriteToFile() ? FileName() : StoredName, "", "", code);
        Crc32Val = storedCrc ^ 1u;   // neither the CRC nor its complement: the entry fails
    }
    return DoOnEnd(32, storedCrc);
}

int TUnAce::OnLibraryData(unsigned char *data, std::size_t size) {
    try {
        if (GetCancel()) return 0;
        const auto n = static_cast<std::uint32_t>(size);
        if (libraryWrites_)
            UpdateCrcBuffer(32, data, n);
        else
            WriteBlock(*out_, OutStream, true, n, 32, false, data);
        entryDone_ += size;
        BytesToProcess -= std::min<std::uint64_t>(size, BytesToProcess);
        doBranchProgress(entryDone_, entrySize_, ArchiveTotal);
        return GetCancel() ? 0 : 1;
    } catch (const E_RAISE &e) {
        callbackErrorCode_ = e.Code();   // already reported
    } catch (...) {
        callbackErrorCode_ = E_MEMERR;
        RaiseErrorStr(StoredName, "", "", E_MEMERR);
    }
    return 0;
}

int TUnAce::OnLibraryVolume(char *chosen, std::size_t chosenSize, int mode) {
    if (mode != ACE_VOL_ASK) return 1;
    try {
        std::string name = win32::ToInsidePath(chosen);
        if (!GetNextVolume(name, ++volumeNumber_)) return 0;
        const std::string outside = win32::ToOutsidePath(name);
        if (outside.size() + 1 > chosenSize) {
            RaiseErrorStr(name, "", "", E_INVALIDNAME);
            return 0;
        }
        std::memcpy(chosen, outside.c_str(), outside.size() + 1);
        VolumeName = name;
        return 1;
    } catch (...) {
        return 0;
    }
}
