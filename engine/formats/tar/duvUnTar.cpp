// TUnTar: the selected entries of a TAR archive, then each one copied out.
//
// TAR stores no data checksum; what is checked is the header checksum, and
// that every entry's data lie inside the file. A damaged header ends the walk
// with error 25110 and the entries before it still come out.
#include "engine/formats/tar/duvUnTar.h"
#include "engine/core/duvTimerPause.h"

#include <new>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvSysUtils.h"
#include "platform/win32/Win32Files.h"

namespace {

constexpr std::size_t kModeOffset = 100;   // the header's octal mode field

constexpr std::uint32_t kDosArchive = 0x20;

bool IsFolder(const TTarEntry &e) { return e.Type == '5' || e.Type == 'D'; }

// Whether an inside name ends in a file name at all ("a\b", not "", "\", "..\", "..").
bool NameableFile(const std::string &name) {
    const std::size_t slash = name.find_last_of('\\');
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    return !last.empty() && last != "..";
}

// Symbolic links (made at the end, see MakeSymbolicLinks), devices, FIFOs,
// volume labels and multi-volume pieces are not written as files.
bool NotWritten(const TTarEntry &e) {
    return e.Type == '2' || e.Type == '3' || e.Type == '4' || e.Type == '6' || e.Type == 'V' ||
           e.Type == 'M' || e.Type == 'N';
}

std::uint32_t DosDate(std::int64_t unixSeconds) {
    return DateTimeToDosDateTime(UnixDateToDos(unixSeconds));
}

} // namespace

TUnTar::TUnTar() = default;

void TUnTar::ExtractIT(THandle &archive, THandle &out) {
    items_.clear();
    regular_.clear();
    links_.clear();
    linkNames_.clear();
    try {
        if (BuildHeadArray(archive) > 0) ProcessHeaders(archive, out);
        MakeSymbolicLinks();
    } catch (const E_RAISE &) {
        // reported where it was raised
    } catch (const std::bad_alloc &) {
        RaiseErrorStr(ArchiveFile(), "", "", E_MEMERR);
    }
    items_.clear();
    regular_.clear();
}

std::int32_t TUnTar::BuildHeadArray(THandle &archive) {
    TimerPause pause(Timer);
    const std::uint64_t size = duvGetFileSize(archive);
    std::int64_t pos = 0;
    TTarEntry e;
    for (;;) {
        if (GetCancel()) break;
        const TTarStep step = ReadTarEntry(archive, pos, size, e);
        if (step == TTarStep::End) break;
        if (step != TTarStep::Entry) {
            RaiseErrorStr(ArchiveFile(), "", "", E_BADFILEHEADER);
            break;
        }
        pos = e.Next;
        if (!NotWritten(e) && !IsFolder(e) && e.Type != '1') regular_.push_back(e);
        if (e.Type == '2') linkNames_.insert(TarInsideName(e.Name));
        if (NotWritten(e)) {
            if (e.Type == '2' && WriteToFile() && CheckWildcard(TarInsideName(e.Name))) links_.push_back(e);
            continue;
        }
        if (!IsFolder(e) && !NameableFile(TarInsideName(e.Name))) {
            // "../", "/" or "." holding data: no file can be made of it.
            RaiseErrorStr(e.Name, "", "", E_INVALIDNAME);
            continue;
        }
        if (!IsFolder(e) && !CheckWildcard(TarInsideName(e.Name))) continue;
        items_.push_back(e);
        if (!IsFolder(e)) {
            ArchiveTotal += e.Size;
            const std::uint32_t date = DosDate(e.MTime);
            if (date > MaxFileDate) MaxFileDate = date;
        }
    }
    return static_cast<std::int32_t>(items_.size());
}

const TTarEntry *TUnTar::LinkTarget(std::size_t index) const {
    const TTarEntry &link = items_[index];
    const TTarEntry *found = nullptr;
    for (const TTarEntry &r : regular_) {
        if (r.Header >= link.Header) break;
        if (r.Name == link.LinkName) found = &r;
    }
    return found;
}

void TUnTar::ProcessHeaders(THandle &archive, THandle &out) {
    BytesToProcess = ArchiveTotal;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (GetCancel()) break;
        TTarEntry e = items_[i];
        const std::string name = TarInsideName(e.Name);
        if (e.Type == '1' && e.Size == 0) {
            // A hard link: the data of the earlier entry it names, read from
            // the archive; never a link on the disk.
            const TTarEntry *target = LinkTarget(i);
            if (!target) {
                RaiseErrorStr(name, "link target not in the archive: " + TarInsideName(e.LinkName), "",
                              E_INVALIDNAME);
                continue;
            }
            e.Data = target->Data;
            e.Size = target->Size;
            e.Sparse = target->Sparse;
            ArchiveTotal += e.Size;
            BytesToProcess += e.Size;
        }
        InflateRec = TInflateRec{};
        InflateRec.PackedSize = InflateRec.UnpackedSize = static_cast<std::uint32_t>(e.Size);
        EntryDosDate = DosDate(e.MTime);
        SetFilename(name);
        OpenAndExtractFile(archive, out, e);
    }
}

bool TUnTar::OpenAndExtractFile(THandle &archive, THandle &out, const TTarEntry &e) {
    bool pass = false;
    IsEncrypted = PassOverEncrypted = false;
    try {
        const bool folder = IsFolder(e);
        if (!DoOnBegin(folder)) {
            AdjustProgress(InflateRec);
            return false;
        }
        if (folder) {
            if (StoredName.empty()) return true;   // "./": the destination itself
            if (CreateStoredDirs && WriteToFile() && !FileName().empty()) {
                const std::string dir = IncludeTrailingBackslash(FileName());
                if (OutputPathSafe(dir) && !ForceDirectories(dir)) RaiseErrorStr(dir, "", "", E_CREATEDIR);
            }
            return true;   // a folder is no entry of its own: no end is reported
        }
        if (e.Sparse || e.Size > 0xFFFFFFFFu) {
            // The stored bytes are not the file: decoding them as they are would be wrong.
            RaiseErrorStr(FileName().empty() ? StoredName : FileName(), "", "", E_UNKNMETH);
            --FileCount;
            AdjustProgress(InflateRec);
            return false;
        }
        if (!Open_OutFile(out, OutStream, StoredName, FileName())) {
            RaiseErrorStr(FileName().empty() ? StoredName : FileName(), "", "", E_FOPEN);
            AdjustProgress(InflateRec);
            return false;
        }
        Crc32Val = CRC_MASK;
        std::uint32_t left = InflateRec.UnpackedSize;
        if (duvSetFilePointer(archive, e.Data, win32::FILE_BEGIN))
            left = Unstore(archive, out, InflateRec, StoredName, 32);
        CloseAndSetDate(out, OutStream, kDosArchive, EntryDosDate, FileName());
        // The stored permissions: read-only stays read-only, a script stays
        // runnable. A mode of 0 is taken as none stored.
        const auto mode = static_cast<std::uint32_t>(
            OctStrToInt(reinterpret_cast<const char *>(e.Block.data() + kModeOffset), 8));
        if (RestoreFileAttr && WriteToFile() && !FileName().empty() && (mode & 0777) != 0)
            win32::SetFileUnixMode(FileName(), mode);
        // No data checksum in TAR: the entry passes when all its bytes came out.
        pass = DoOnEnd(32, left == 0 ? Crc32Val : Crc32Val ^ 1u);
    } catch (const E_RAISE &) {
        AbandonOutput(out);   // reported where it was raised
    } catch (const std::bad_alloc &) {
        AbandonOutput(out);
        RaiseErrorStr(StoredName, "", "", E_MEMERR);
    }
    return pass;
}

std::string TUnTar::LinkRefusal(const std::string &name, const std::string &target) const {
    if (!UseStoredDirs) return "the archive's folders are not kept";
    if (target.empty() || target[0] == '/') return "its target is absolute or empty";
    // The link's folder, then the target's steps from there: never above the
    // destination, never through another link of the archive.
    std::vector<std::string> at;
    std::string path;
    const auto through = [&](const std::string &step) {
        path = path.empty() ? step : path + "\\" + step;
        return linkNames_.count(path) != 0;
    };
    std::size_t start = 0;
    for (std::size_t slash; (slash = name.find('\\', start)) != std::string::npos; start = slash + 1) {
        at.push_back(name.substr(start, slash - start));
        if (through(at.back())) return "its folder is another link";
    }
    start = 0;
    for (;;) {
        const std::size_t slash = target.find('/', start);
        const std::string step = target.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (step == "..") {
            if (at.empty()) return "it leads outside the destination";
            at.pop_back();
        } else if (!step.empty() && step != ".") {
            at.push_back(step);
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    path.clear();
    for (const std::string &step : at)
        if (through(step)) return "it leads through another link";
    return {};
}

void TUnTar::MakeSymbolicLinks() {
    for (const TTarEntry &e : links_) {
        if (GetCancel()) break;
        const std::string name = TarInsideName(e.Name);
        InflateRec = TInflateRec{};
        EntryDosDate = DosDate(e.MTime);
        SetFilename(name);
        const std::string refused = LinkRefusal(name, e.LinkName);
        if (!refused.empty()) {
            // Not made, and said so: a user must not miss a link.
            RaiseErrorStr(name, "symbolic link to " + e.LinkName + " not created: " + refused, "",
                          E_INVALIDNAME);
            continue;
        }
        if (FileName().empty() || !DoOnBegin(false)) continue;   // an unsafe name is reported by SetFilename
        const std::string link = FileName();
        const std::string dir = ExtractFilePath(link);
        if (!dir.empty() && !DirExists(dir) && !ForceDirectories(dir)) RaiseErrorStr(dir, "", "", E_CREATEDIR);
        const std::uint32_t attr = win32::GetFileAttr(link);
        if (attr != win32::INVALID_FILE_ATTRIBUTES && !(attr & win32::faDirectory) && !win32::IsSymbolicLink(link))
            win32::DeleteFile(link);   // the answer to the overwrite question was yes
        const bool made = win32::CreateSymbolicLink(link, e.LinkName);
        if (!made) RaiseErrorStr(link, "", "", E_FOPEN);
        Crc32Val = CRC_MASK;
        DoOnEnd(32, made ? Crc32Val : Crc32Val ^ 1u);
    }
}
