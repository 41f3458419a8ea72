// A scripted drive-information source and message-box hook for the disk
// manager and detection tests: drives with labels, kinds and free space, and
// failures on demand, so that the retry prompt and removable disks are
// tested without hardware.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/Win32Drives.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Hooks.h"

namespace testdrives {

struct FakeDrive {
    std::uint32_t type = win32::DRIVE_FIXED;
    win32::TVolumeInformation volume;
    win32::TDiskFreeSpace space;
    int volumeFailures = 0;   // the next n volume queries fail (-1: always)
    int spaceFailures = 0;    // the same for the free-space query
    bool labelWritable = true;
};

class FakeDriveSource : public win32::TDriveInfoSource {
public:
    std::map<std::string, FakeDrive> drives;   // by drive (mount point, no trailing '\')
    std::vector<std::string> volumeQueries, spaceQueries, typeQueries;
    std::vector<std::pair<std::string, std::string>> labelWrites;   // root, label

    std::string DriveOfPath(const std::string &path) override {
        std::string best = "\\";
        for (const auto &[d, _] : drives)
            if (d.size() > best.size() && path.starts_with(d) &&
                (path.size() == d.size() || path[d.size()] == '\\'))
                best = d;
        return best;
    }
    std::uint32_t GetDriveType(const std::string &root) override {
        typeQueries.push_back(root);
        FakeDrive *d = Find(root);
        return d ? d->type : win32::DRIVE_NO_ROOT_DIR;
    }
    bool GetVolumeInformation(const std::string &root, win32::TVolumeInformation &info) override {
        volumeQueries.push_back(root);
        FakeDrive *d = Find(root);
        if (!d || Fails(d->volumeFailures)) return Fail();
        info = d->volume;
        return true;
    }
    bool GetDiskFreeSpace(const std::string &root, win32::TDiskFreeSpace &space) override {
        spaceQueries.push_back(root);
        FakeDrive *d = Find(root);
        if (!d || Fails(d->spaceFailures)) return Fail();
        space = d->space;
        return true;
    }
    bool SetVolumeLabel(const std::string &root, const std::string &label) override {
        labelWrites.emplace_back(root, label);
        FakeDrive *d = Find(root);
        if (!d || !d->labelWritable) return Fail();
        d->volume.label = label;
        return true;
    }

private:
    static bool Fails(int &n) {
        if (n == 0) return false;
        if (n > 0) --n;
        return true;
    }
    static bool Fail() {
        win32::SetLastError(win32::ERROR_NOT_READY);
        return false;
    }
    FakeDrive *Find(const std::string &root) {
        std::string d = root;
        if (d.size() > 1 && d.back() == '\\') d.pop_back();
        auto it = drives.find(d);
        return it == drives.end() ? nullptr : &it->second;
    }
};

// Installs the fake for the lifetime of the object.
class ScopedDrives {
public:
    ScopedDrives() : fake_(std::make_shared<FakeDriveSource>()) {
        old_ = win32::SetDriveInfoSource(fake_);
    }
    ~ScopedDrives() { win32::SetDriveInfoSource(old_); }
    FakeDriveSource &operator*() { return *fake_; }
    FakeDriveSource *operator->() { return fake_.get(); }

private:
    std::shared_ptr<FakeDriveSource> fake_;
    std::shared_ptr<win32::TDriveInfoSource> old_;
};

struct Box {
    std::string text, caption;
    std::uint32_t flags = 0;
};

// Records every box and answers from a script (then with the last answer).
class ScopedBoxes {
public:
    explicit ScopedBoxes(std::vector<int> answers = {win32::IDCANCEL})
        : answers_(std::move(answers)) {
        old_ = win32::SetMessageBoxHook(
            [this](const std::string &text, const std::string &caption, std::uint32_t flags) {
                boxes.push_back({text, caption, flags});
                const std::size_t i = std::min(boxes.size() - 1, answers_.size() - 1);
                return answers_[i];
            });
    }
    ~ScopedBoxes() { win32::SetMessageBoxHook(old_); }
    std::vector<Box> boxes;

private:
    std::vector<int> answers_;
    win32::TMessageBoxHook old_;
};

} // namespace testdrives
