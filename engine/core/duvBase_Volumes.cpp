// TZipCommon: the volumes of ACE, ARJ, RAR and cabinet sets, and the disks of
// spanned ZIP sets.
//
// Every question to the user repeats until the answer is usable or the user
// cancels; the component's cancel flag ends a loop too, so an application
// that cancels from elsewhere is never stuck behind a question.
#include "engine/core/Err_msgs.h"
#include "engine/core/duvBase.h"
#include "engine/core/duvSysUtils.h"

// ---------------------------------------------------------------------------
// Volume sets

namespace {

// RAR sets made since version 3 are named x.part1.rar, x.part2.rar ... (or
// part01, part001): the number before ".rar" counts on in the same width.
// "" for a name not of that form.
std::string NextRarPartName(const std::string &name) {
    const std::string upper = UpperCase(name);
    if (upper.size() < 10 || upper.compare(upper.size() - 4, 4, ".RAR") != 0) return {};
    const std::size_t end = upper.size() - 4;
    std::size_t start = end;
    while (start > 0 && upper[start - 1] >= '0' && upper[start - 1] <= '9') --start;
    if (start == end || end - start > 6 || start < 5 || upper.compare(start - 5, 5, ".PART") != 0) return {};
    std::string next = IntToStr(StrToIntDef(name.substr(start, end - start), 0) + 1);
    if (next.size() < end - start) next.insert(0, end - start - next.size(), '0');
    return name.substr(0, start) + next + name.substr(end);
}

} // namespace

std::string TZipCommon::GetNextVolumeName(const std::string &name, std::int32_t volumeNumber) {
    if (volumeNumber < 0) return {};
    std::int32_t n = volumeNumber;
    if (InArcSet(Rar_ArcType, ArcType())) {
        if (std::string part = NextRarPartName(name); !part.empty()) return part;
        // .r00 ... .r99 continue with .s00: the letter carries the hundreds.
        n %= 100;
        if (n == 0) ++VolumeLetter;
    }
    const std::string file = ExtractFileName(name);
    std::string result = ExtractFilePath(name) + file.substr(0, file.find('.')) + ".";
    if (n < 10)
        result += std::string(1, VolumeLetter) + "0" + IntToStr(n);
    else if (n < 100)
        result += std::string(1, VolumeLetter) + IntToStr(n);
    else
        result += IntToStr(n);
    return result;
}

bool TZipCommon::GetNextVolume(std::string &volumeName, std::int32_t volumeId) {
    return GetNextVolume(volumeName, IntToStr(volumeId));
}

bool TZipCommon::GetNextVolume(std::string &volumeName, const std::string &volumeId) {
    const auto refuse = [this] {
        OnVolumeRefused();
        return false;
    };
    if (IsNumeric(volumeId) && StrToIntDef(volumeId, 1000) > 999) {
        RaiseErrorStr(volumeName, "", volumeId, E_MAXVOLUMES);
        return refuse();
    }
    if (volumeName.empty()) {
        RaiseErrorStr(volumeName, "", volumeId, E_INVALIDNAME);
        return refuse();
    }
    if (!OnNextVolume) {
        RaiseErrorStr(volumeName, "OnNextVolumeFile", volumeId, E_REQUIREDEVENT);
        return refuse();
    }
    if (ExtractFilePath(volumeName).empty())
        volumeName = IncludeTrailingBackslash(win32::GetCurrentDir()) + volumeName;
    for (;;) {
        bool cancel = true;
        PauseTimers();
        OnNextVolume(this, volumeName, volumeId, duvFileExists(volumeName), cancel);
        ResumeTimers();
        if (cancel || GetCancel()) return refuse();
        if (duvFileExists(volumeName)) break;
    }
    ++VolumeNumber;
    return true;
}

bool TZipCommon::doGetNextVolume(THandle &h, std::string &volumeName) {
    if (!OnNextVolume) return false;
    const std::string id = IntToStr(VolumeNumber);
    volumeName = GetNextVolumeName(volumeName, VolumeNumber);
    if (!GetNextVolume(volumeName, id)) return false;
    if (h != INVALID_HANDLE) {
        if (!CloseArchive(h)) {
            RaiseError(volumeName, "", id, E_CLOSEERROR);
            return false;   // reached after a cancel only
        }
        h = INVALID_HANDLE;
    }
    if (OpenArchive(h, volumeName)) return true;
    OpenArchive(h, ArchiveFile());
    RaiseError(volumeName, "", id, E_FREAD);
    return false;
}

// ---------------------------------------------------------------------------
// Spanned ZIP disks

namespace {

// Whether the file begins with the spanning marker or a local header: the
// first disk of a set whose label carries no disk number.
bool StartsLikeFirstDisk(const std::string &name) {
    const THandle h = duvOpenFileRead(nullptr, name);
    if (h == INVALID_HANDLE) return false;
    std::uint8_t sig[4] = {};
    const bool ok = duvReadFile(h, sig, 4) == 4;
    duvCloseFile(h);
    if (!ok) return false;
    const std::uint32_t v = sig[0] | (sig[1] << 8) | (sig[2] << 16) | (std::uint32_t{sig[3]} << 24);
    return v == 0x08074B50u || v == LOCAL_FILE_HEADER_SIGNATURE;
}

} // namespace

bool TZipCommon::ZipDiskGetLast(THandle &h) {
    if (!OnGetZipLastDisk) {
        RaiseErrorStr(ArchiveFile(), "OnGetZipLastDisk", "", E_REQUIREDEVENT);
        return false;
    }
    if (h != INVALID_HANDLE) CloseArchive(h);
    h = INVALID_HANDLE;
    bool cancelled = false;
    while ((HeaderStatus & HS_END_FOUND) == 0) {
        bool cancel = true;
        PauseTimers();
        OnGetZipLastDisk(this, cancel);
        ResumeTimers();
        if (cancel || GetCancel()) {
            cancelled = true;
            break;
        }
        SetArchiveFile(ArchiveFile());   // detection on the disk now in the drive
    }
    const bool result = !cancelled && IsArcValid(ArcType());
    if (!OpenArchive(h, ArchiveFile())) {
        RaiseError(ArchiveFile(), "", "", E_FREAD);
        return false;
    }
    if (result) {
        HeaderStatus |= HS_END_FOUND;
        GetArchiveDriveInfo();
        VolumeNumber = DiskMan().ZipDiskNumber();
        VolumeName = DiskMan().VolumeLabel();
    }
    return result;
}

bool TZipCommon::ZipDiskGetNext(THandle &h, std::int32_t diskNumber) {
    GetArchiveDriveInfo();
    if (DiskMan().ZipDiskNumber() == diskNumber) return true;

    const std::int32_t lastDisk = EndRec.DiskNumber + 1;
    const bool first = diskNumber == 1, last = !first && diskNumber == lastDisk;
    const char *handlerName = first  ? "OnGetZipFirstDisk"
                              : last ? "OnGetZipLastDisk"
                                     : "OnGetZipNextDisk";
    const bool haveHandler = first ? static_cast<bool>(OnGetZipFirstDisk)
                             : last ? static_cast<bool>(OnGetZipLastDisk)
                                    : static_cast<bool>(OnGetZipNextDisk);

    if (h != INVALID_HANDLE) CloseArchive(h);
    h = INVALID_HANDLE;

    // Is the disk in the drive the one wanted? Disks without a number in
    // their label are recognised by their contents.
    const auto rightDisk = [&] {
        const std::int32_t inDrive = DiskMan().ZipDiskNumber();
        if (inDrive == diskNumber) return true;
        if (inDrive != 0) return false;
        if (first) return StartsLikeFirstDisk(ArchiveFile());
        if (last) {
            SetArchiveFile(ArchiveFile());
            return (HeaderStatus & HS_END_FOUND) != 0;
        }
        return false;
    };

    bool result = false;
    for (;;) {
        if (rightDisk()) {
            result = true;
            break;
        }
        if (!haveHandler) {
            RaiseErrorStr(ArchiveFile(), handlerName, "", E_REQUIREDEVENT);
            break;
        }
        bool cancel = true;
        PauseTimers();
        if (first)
            OnGetZipFirstDisk(this, cancel);
        else if (last)
            OnGetZipLastDisk(this, cancel);
        else
            OnGetZipNextDisk(this, IntToStr(diskNumber), cancel);
        ResumeTimers();
        if (cancel || GetCancel()) break;
        GetArchiveDriveInfo();
    }
    if (!OpenArchive(h, ArchiveFile())) {
        RaiseError(ArchiveFile(), "", "", E_FREAD);
        return false;
    }
    return result;
}
