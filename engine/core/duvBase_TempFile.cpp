// TTempFile: see duvTempFile.h.
#include "engine/core/duvTempFile.h"

#include "engine/core/duvGbls.h"
#include "engine/core/duvSysUtils.h"
#include "platform/win32/Win32Files.h"

TTempFile::TTempFile(const std::string &target) : target_(win32::ReplaceTarget(target)) {
    name_ = win32::GetTempFileName(ExtractFilePath(target_), "duv");
    // A folder that takes no new file: the temporary folder still lets the
    // update be written (the move then copies).
    if (name_.empty()) name_ = win32::GetTempFileName(win32::GetTempPath(), "duv");
    if (!name_.empty()) win32::RegisterTempFile(name_);
}

TTempFile::~TTempFile() {
    if (name_.empty()) return;
    if (duvFileExists(name_)) {
        // Commit may have given it a read-only archive's mode before the move failed.
        win32::SetFileAttr(name_, win32::faArchive);
        win32::DeleteFile(name_);
    }
    win32::ReleaseTempFile(name_);
}

bool TTempFile::Commit() {
    if (name_.empty()) return false;
    if (duvFileExists(target_) && !win32::KeepFileMode(target_, name_)) return false;
    if (!win32::MoveFile(name_, target_, true)) return false;
    win32::ReleaseTempFile(name_);
    name_.clear();
    return true;
}
