// TCompBase: gathering the files of FileSpec, the decision per file (new,
// replacing, renaming, unchanged), writing the update list into the
// temporary archive, raw copies, source files and the per-file questions.
#include <algorithm>
#include <vector>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvTimerPause.h"
#include "engine/core/duvBase.h"
#include "engine/core/duvSysUtils.h"
#include "engine/core/duvTypes.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Hooks.h"

namespace {

constexpr std::uint32_t kCopyBlock = 32768;

std::string DirOf(const std::string &s) {
    const std::size_t pos = s.find_last_of("\\:");
    return pos == std::string::npos ? std::string() : s.substr(0, pos + 1);
}

std::string FileOf(const std::string &s) {
    const std::size_t pos = s.find_last_of("\\:");
    return pos == std::string::npos ? s : s.substr(pos + 1);
}

} // namespace

// ---------------------------------------------------------------------------
// Gathering

void TCompBase::GetFileList(int index) {
    std::string spec = FileSpec[index];
    if (spec.size() >= 2 && spec[0] == '\\' && spec[1] != '\\')
        spec = ExtractFileDrive(win32::GetCurrentDir()) + spec;
    else if (DirOf(spec).empty())
        spec = GetDefaultDir() + spec;
    else if (spec.size() >= 3 && spec[1] == ':' && spec[2] != '\\')
        spec = spec.substr(0, 2) + std::string(1, '\\') + spec.substr(2);
    FileSpec.SetStrings(index, spec);
    BaseDir = DirOf(spec);
    SearchRecAction = [this](int i, const std::string &dir, const win32::TFindData &data) {
        SearchRecProc(i, dir, data);
    };
    ReportDirChange = [this](const std::string &dir) {
        if (OnRecurseDir) OnRecurseDir(this, dir);
    };
    ownFiles_.clear();
    for (const std::string &own : {ArchiveFile(), TempArchiveName}) {
        std::uint64_t device = 0, inode = 0;
        if (!own.empty() && win32::FileIdentity(own, device, inode)) ownFiles_.insert({device, inode});
    }
    SearchTree(index, FileOf(spec), BaseDir);
}

void TCompBase::SearchRecProc(int index, const std::string &dir, const win32::TFindData &data) {
    if (!CheckAttributes(data.attributes)) return;
    if (ownFiles_.count({data.device, data.inode})) return;
    const std::string full = dir + data.name;
    SetFilename(full);
    const std::string stored = FileName();
    if (ArchiveReplaced) {
        // After the replacement the search only deletes sources.
        if (!VerifyBeforeDelete || (HeadList && HeadList->IndexOf(stored) >= 0))
            EraseFile(full, DeleteOptions);
        return;
    }
    if (FileInExcludeList(stored, GetDefaultDir())) return;
    // The entry sizes are 32-bit: a larger file would be stored with a size
    // cut short, and its entry would be corrupt.
    if (data.size > 0xFFFFFFFFu) {
        RaiseErrorStr(full, "", "", E_FILETOOLARGE);
        return;
    }
    const std::uint32_t date = TFileTimeToInt(data.lastWriteTime);
    if (date > MaxFileDate) MaxFileDate = date;
    const auto size = static_cast<std::uint32_t>(data.size);
    currentSpec_ = index;
    const int found = FileInArchive(full, size, date, data.attributes, true);
    if (found == -1) ArchiveTotal += size;
}

// ---------------------------------------------------------------------------
// Decision per file

int TCompBase::FileInArchive(const std::string &fullName, std::uint32_t size,
                             std::uint32_t dosDate, std::uint32_t attr, bool add) {
    int found = -1;
    if (!ArchiveIsNew) {
        SetFilename(fullName);
        found = HeadList->IndexOf(FileName());
    }
    if (found < 0) found = HeadList->IndexOf(fullName);
    bool addNew = found < 0;
    if (found >= 0) {
        TCompBaseHeaderItem &obj = HeadObj(found);
        if (obj.Status == pNew) return found;   // the same file named twice is added once
        const bool tar = InArcSet(Tar_ArcType, ArcType());
        const std::uint32_t oldAttr = tar ? attr : obj.FileInfo.FileAttr;
        const bool same = obj.FileInfo.UnpackedSize == size && obj.FileInfo.FileDate == dosDate &&
                          oldAttr == attr;
        bool replaced = false;
        if (!same && obj.Status == pCopy) {
            if (!OnReplaceFile) {
                RaiseErrorStr(fullName, "OnReplaceFile", "", E_REQUIREDEVENT);
            } else {
                bool replace = false;
                {
                    TimerPause pause(Timer);
                    OnReplaceFile(this, (*HeadList)[found], fullName,
                                  duvConvertDate(obj.FileInfo.FileDate), duvConvertDate(dosDate),
                                  obj.FileInfo.UnpackedSize, size,
                                  static_cast<std::int32_t>(obj.FileInfo.FileAttr),
                                  static_cast<std::int32_t>(attr), replace);
                }
                if (replace) {
                    // The old entry is remembered: should packing fail, it is copied instead.
                    obj.HasOldEntry = true;
                    obj.OldName = (*HeadList)[found];
                    obj.OldInfo = obj.FileInfo;
                    ArchiveTotal += size;
                    ArchiveTotal -= std::min<std::uint64_t>(ArchiveTotal, obj.FileInfo.UnpackedSize);
                    obj.FileInfo.UnpackedSize = obj.FileInfo.PackedSize = size;
                    obj.FileInfo.FileDate = GetDateTime(dosDate);
                    obj.FileInfo.FileAttr = attr;
                    obj.Status = pReplace;
                    obj.SpecIndex = currentSpec_ + 1;
                    HeadList->SetStrings(found, fullName);
                    replaced = true;
                }
            }
        }
        if (!replaced && OnRenameDupFile && obj.Status == pCopy) {
            const std::string oldName = (*HeadList)[found];
            for (;;) {
                std::string answer = oldName;
                {
                    TimerPause pause(Timer);
                    OnRenameDupFile(this, oldName, answer);
                }
                const std::string part = FileOf(answer);
                if (part.empty() || UpperCase(part) == UpperCase(FileOf(oldName))) break;
                const std::string renamed = DirOf(oldName) + part;
                if (HeadList->IndexOf(renamed) >= 0 && !GetCancel()) continue;   // taken: ask again
                if (GetCancel()) break;
                obj.Status = pRename;
                HeadList->SetStrings(found, renamed);
                addNew = true;
                break;
            }
        }
    }
    if (!addNew || !add) return found;
    const std::uint32_t headSize = GetHeadSize();
    if (headSize == 0) return found;
    auto item = std::make_unique<TCompBaseHeaderItem>();
    item->HeaderBuffer.assign(headSize, 0);
    item->FileInfo.UnpackedSize = item->FileInfo.PackedSize = size;
    item->FileInfo.FileDate = GetDateTime(dosDate);
    item->FileInfo.FileAttr = attr;
    item->FileInfo.HeaderOffset = 0;
    item->Status = pNew;
    item->SpecIndex = currentSpec_ + 1;
    HeadList->Add(fullName, std::move(item));
    UnpackedSize += size;
    return found;
}

// ---------------------------------------------------------------------------
// Writing the new archive

void TCompBase::ExecuteCompression(THandle &archive, THandle &temp) {
    if (Switch != swDelete) {
        for (std::size_t i = 0; i < FileSpec.Count(); ++i) {
            win32::ProcessMessages();
            if (GetCancel()) break;
            GetFileList(static_cast<int>(i));
        }
    }
    BytesToProcess = ArchiveTotal;
    if (OnElapsedTime) Timer.Start();
    struct StopTimer {
        TduvTimer &t;
        ~StopTimer() { t.Stop(); }
    } stop{Timer};
    std::int32_t previousSpec = -1;
    for (std::size_t i = 0; i < HeadList->Count(); ++i) {
        const int index = static_cast<int>(i);
        FileCount = index + 1;
        TCompBaseHeaderItem &obj = HeadObj(i);
        if (GetCancel()) obj.Status = pSkip;
        if (Switch != swDelete && obj.SpecIndex != previousSpec) {
            previousSpec = obj.SpecIndex;
            if (obj.SpecIndex > 0 && static_cast<std::size_t>(obj.SpecIndex) <= FileSpec.Count())
                BaseDir = DirOf(FileSpec[obj.SpecIndex - 1]);
        }
        switch (obj.Status) {
        case pCopy:
            CopyEntry(archive, temp, index);
            break;
        case pRename:
            HeadList->SetStrings(i, doCharToOem((*HeadList)[i], TranslateOemChar));
            duvSetFilePointer(archive, obj.FileInfo.HeaderOffset, win32::FILE_BEGIN);
            doPCopy(archive, temp, index);
            break;
        case pNew:
        case pAdd:
        case pReplace: {
            const std::int64_t mark = duvGetFilePos(temp);
            const std::string source = (*HeadList)[i];
            if (PackFile(temp, index, obj.FileInfo)) {
                ++FilesPacked;
                if (Switch == swMove && obj.FileInfo.FileAttr != win32::faDirectory)
                    MovedList->Add(source);
                HeadList->SetStrings(i, FileName());
            } else {
                // What the failed entry may have written goes again.
                duvSetFilePointer(temp, mark, win32::FILE_BEGIN);
                win32::SetEndOfFile(temp);
                obj.Status = pSkip;
                // A replaced entry whose new file could not be packed keeps its old data.
                if (obj.HasOldEntry && !GetCancel()) RestoreOldEntry(archive, temp, index);
            }
            break;
        }
        case pSkip:
            break;
        }
    }
}

void TCompBase::RestoreOldEntry(THandle &archive, THandle &temp, int index) {
    TCompBaseHeaderItem &obj = HeadObj(index);
    obj.FileInfo = obj.OldInfo;
    obj.HasOldEntry = false;
    obj.Status = pCopy;
    HeadList->SetStrings(index, obj.OldName);
    CopyEntry(archive, temp, index);
}

void TCompBase::CopyEntry(THandle &archive, THandle &temp, int index) {
    TCompBaseHeaderItem &obj = HeadObj(index);
    const std::string name = doCharToOem((*HeadList)[index], TranslateOemChar);
    HeadList->SetStrings(index, name);
    std::uint64_t headerSize = GetHeaderSize(index);
    duvSetFilePointer(archive, obj.FileInfo.HeaderOffset, win32::FILE_BEGIN);
    std::uint64_t length;
    if (InArcSet(Zip_ArcType, ArcType())) {
        std::uint8_t raw[TLocal::Size];
        TLocal local;
        if (duvReadFile(archive, raw, TLocal::Size) != TLocal::Size || !local.Read(raw, sizeof raw))
            RaiseError(ArchiveFile(), "", "", E_BADFILEHEADER);
        headerSize += local.ExtraLen;
        TCentral central;
        if (obj.HeaderBuffer.size() >= TCentral::Size &&
            central.Read(obj.HeaderBuffer.data(), obj.HeaderBuffer.size())) {
            central.LocalOffset = static_cast<std::uint32_t>(duvGetFilePos(temp));
            central.Write(obj.HeaderBuffer.data(), obj.HeaderBuffer.size());
        }
        // The stored name's own length: the list name may be in another form.
        length = headerSize + local.FilenameLen + obj.FileInfo.PackedSize + KeptEntryTrailer(index);
    } else if (InArcSet(Tar_ArcType, ArcType())) {
        length = (obj.FileInfo.PackedSize + 511) / 512 * 512 + headerSize;
    } else {
        length = headerSize + name.size() + obj.FileInfo.PackedSize;
    }
    duvSetFilePointer(archive, obj.FileInfo.HeaderOffset, win32::FILE_BEGIN);
    if (length > 0xFFFFFFFFu ||
        StoreFile(archive, temp, static_cast<std::uint32_t>(length), 0) != length)
        RaiseError(ArchiveFile(), name, "", E_WRITEERROR);
}

std::uint32_t TCompBase::StoreFile(THandle &archive, THandle &temp, std::uint32_t count,
                                   std::uint8_t crcWidth) {
    std::vector<std::uint8_t> buf(std::min(count, kCopyBlock));
    std::uint32_t written = 0;
    try {
        while (written < count) {
            const std::uint32_t n = std::min(count - written, kCopyBlock);
            if (ReadProc(archive, nullptr, buf.data(), false, crcWidth, n, dtData) != n) break;
            // Raw bytes: no line-end translation, no cipher.
            const std::uint32_t w = WriteRaw(temp, buf.data(), n, nullptr);
            written += w;
            if (w != n) break;
            BytesToProcess -= std::min<std::uint64_t>(BytesToProcess, n);
            doBranchProgress(written, count, ArchiveTotal);
        }
    } catch (...) {
        // The caller compares the count.
    }
    return written;
}

// ---------------------------------------------------------------------------
// Source files and per-file questions

bool TCompBase::OpenDataFile(int index, THandle &h) {
    h = duvOpenFileRead(this, (*HeadList)[index]);
    if (h != INVALID_HANDLE) return true;
    TCompBaseHeaderItem &obj = HeadObj(index);
    obj.Status = pSkip;
    BytesToProcess -= std::min<std::uint64_t>(BytesToProcess, obj.FileInfo.UnpackedSize);
    --FileCount;
    return false;
}

std::uint64_t TCompBase::StoreSourceData(THandle &src, THandle &temp, std::uint64_t size,
                                         std::uint8_t crcWidth, bool crcOnWrite, bool encrypt) {
    constexpr std::uint32_t kBlock = 32768;
    std::vector<std::uint8_t> buf(kBlock);
    std::uint64_t done = 0;
    while (done < size) {
        const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(size - done, kBlock));
        const std::uint32_t got = ReadProc(src, nullptr, buf.data(), false, crcWidth, want, dtData);
        if (got == 0) break;   // the source shrank: what was read is the entry
        if (CompressWriteProc(temp, nullptr, crcOnWrite, got, 0, encrypt, buf.data()) != got)
            RaiseError(ArchiveFile(), FileName(), "", E_WRITEERROR);
        done += got;
        BytesToProcess -= std::min<std::uint64_t>(BytesToProcess, got);
        doBranchProgress(done, size, ArchiveTotal);
        if (GetCancel()) break;
    }
    return done;
}

bool TCompBase::TakeEmptyDirectory(int index) {
    if (StoreEmptySubDirs && win32::IsEmptyDirectory((*HeadList)[index]) && DoOnBegin(index)) return true;
    HeadObj(static_cast<std::size_t>(index)).Status = pSkip;
    return false;
}

bool TCompBase::DoOnBegin(int index) {
    const std::string full = (*HeadList)[index];
    bool extract = true;
    if (OnBegin) {
        TimerPause pause(Timer);
        OnBegin(this, full, FileCount, extract);
    }
    SetFilename(full);
    const THeaderStatus status = HeadObj(index).Status;
    if (extract && status != pRename && status != pReplace) doRenameFile(index);
    return extract;
}

void TCompBase::doRenameFile(int index) {
    if (!OnRenameFile) return;
    const std::string stored = FileName();
    for (;;) {
        std::string answer = stored;
        {
            TimerPause pause(Timer);
            OnRenameFile(this, stored, answer);
        }
        const std::string part = FileOf(answer);
        if (part.empty()) return;
        const std::string renamed = DirOf(stored) + part;
        if (UpperCase(renamed) == UpperCase(stored)) return;
        if (HeadList->IndexOf(renamed) >= 0) {
            if (GetCancel()) return;
            continue;   // taken: ask again
        }
        HeadObj(index).Status = pRename;
        fileName_ = renamed;
        return;
    }
}
