// TRegisterVovOR: state, property writers, error reporting and volume sets.
// Detection itself is in duvRegister_Detect.cpp and duvRegister_Zip.cpp.
#include "engine/core/duvRegister.h"

#include <algorithm>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvSysUtils.h"
#include "platform/win32/Win32Drives.h"
#include "platform/win32/Win32Files.h"

TRegisterVovOR::TRegisterVovOR() = default;
TRegisterVovOR::~TRegisterVovOR() = default;

void TRegisterVovOR::SetArchiveFile(const std::string &name) {
    if (loading_ && !duvFileExists(name)) return;
    archiveFile_ = UnixToDosFilename(name);
    if (archiveFile_.empty()) {
        arcType_ = atNA;
        return;
    }
    FileCount = 0;
    CurrentPosition = 1;
    GetArcType();
    if (IsArcValid(arcType_)) InitializeVolumeSet();
}

void TRegisterVovOR::SetArcType(TArcType) { GetArcType(); }

void TRegisterVovOR::SetZipCmntBufSize(std::int32_t value) {
    zipCmntBufSize_ = std::clamp<std::int32_t>(value, 2000, 32767);
}

void TRegisterVovOR::RaiseErrorStr(const std::string &FileName, const std::string &ExtendedMsg,
                                   const std::string &VolumeID, std::int32_t ECode) {
    PauseTimers();
    if (OnError) OnError(this, FileName, ExtendedMsg, VolumeID, Cancel() ? E_USERCANCEL : ECode);
    ResumeTimers();
}

void TRegisterVovOR::RaiseError(const std::string &FileName, const std::string &ExtendedMsg,
                                const std::string &VolumeID, std::int32_t ECode) {
    RaiseErrorStr(FileName, ExtendedMsg, VolumeID, ECode);
    if (!Cancel()) throw E_RAISE(ECode);
}

bool TRegisterVovOR::OpenArchive(THandle &h, const std::string &name) {
    h = duvOpenFileRead(this, name);
    ArchiveSize = h != INVALID_HANDLE ? duvGetFileSize(h) : 0;
    return h != INVALID_HANDLE;
}

bool TRegisterVovOR::CloseArchive(THandle h) { return h != INVALID_HANDLE && duvCloseFile(h); }

bool TRegisterVovOR::GetArchiveDriveInfo() {
    const std::string &name = archiveFile_;
    std::string drive;
    if ((name.size() > 1 && name[1] == ':') || name.starts_with("\\\\")) {
        drive = ExtractFileDrive(name);
    } else {
        // No drive letters here: the drive is the mount point holding the file
        // (a relative name counts from the current folder).
        drive = win32::DriveOfPath(ExpandFileName(name));
    }
    diskMan_.SetDrive(drive);
    return diskMan_.Ready();
}

void TRegisterVovOR::InitializeVolumeSet() {
    VolumeNumber = 0;
    const char *fallback = nullptr;
    switch (arcType_) {
    case atAce:
        VolumeLetter = 'C';
        fallback = "Ace";
        break;
    case atArj:
        VolumeLetter = 'a';
        fallback = "Arj";
        break;
    case atRar:
    case atRarExe:
        VolumeLetter = 'q';
        fallback = "Rar";
        break;
    default:
        return;
    }
    std::string ext = ExtractFileExt(archiveFile_);
    ext = ext.empty() ? fallback : ext.substr(1);

    // Only the run of digits that ends the extension counts: a digit followed
    // by other characters ("r5x") forms no number (converting it would throw),
    // and digits that would overflow 32 bits end the run.
    VolumeNumber = -1;
    std::int64_t number = 0, scale = 1;
    for (std::size_t i = ext.size(); i-- > 0;) {
        const char c = ext[i];
        if (c < '0' || c > '9') break;
        number += (c - '0') * scale;
        if (number > INT32_MAX - 1) break;
        scale = std::min<std::int64_t>(scale * 10, std::int64_t{1} << 40);
        VolumeNumber = static_cast<std::int32_t>(number);
        if (i == ext.size() - 1) VolumeLetter = ext[0];
    }
    if (VolumeNumber == -1)
        VolumeNumber = arcType_ == atArj ? 1 : 0;
    else
        ++VolumeNumber;
}
