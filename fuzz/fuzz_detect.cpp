// libFuzzer target of archive type detection (TRegisterVovOR::SetArchiveFile):
// the input is written to a file and detected under several names, since the
// extension changes the outcome (.jar, the volume numbers of .rar/.r00/.arj),
// once on a fixed drive and once on a removable disk of a spanned set. The
// scratch folder and its names are made once per process and reused; drive
// information comes from a small fixed source so that each run only does
// detection.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/duvRegister.h"
#include "platform/win32/Win32Drives.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Hooks.h"

namespace {

namespace fs = std::filesystem;

// Everything under `removable` is a removable disk labelled as disk 2 of a set.
class FuzzDrives : public win32::TDriveInfoSource {
public:
    explicit FuzzDrives(std::string removable) : removable_(std::move(removable)) {}
    std::string DriveOfPath(const std::string &path) override {
        return path.starts_with(removable_) ? removable_ : "\\";
    }
    std::uint32_t GetDriveType(const std::string &root) override {
        return root.starts_with(removable_) ? win32::DRIVE_REMOVABLE : win32::DRIVE_FIXED;
    }
    bool GetVolumeInformation(const std::string &root, win32::TVolumeInformation &info) override {
        info = {};
        if (root.starts_with(removable_)) info.label = "PKBACK# 002";
        return true;
    }
    bool GetDiskFreeSpace(const std::string &, win32::TDiskFreeSpace &space) override {
        space = {1, 512, 100, 2880};
        return true;
    }
    bool SetVolumeLabel(const std::string &, const std::string &) override { return false; }

private:
    std::string removable_;
};

struct Workspace {
    fs::path dir;
    fs::path data;                     // the file the input is written to
    std::vector<std::string> names;    // inside names detection runs on

    Workspace() {
        std::string templ = (fs::temp_directory_path() / "kvarn-fuzz-XXXXXX").string();
        if (!mkdtemp(templ.data())) std::abort();
        dir = templ;
        fs::create_directories(dir / "removable");
        data = dir / "input.zip";
        std::FILE *f = std::fopen(data.c_str(), "wb");
        if (!f) std::abort();
        std::fclose(f);
        for (const char *name : {"a.zip", "a.jar", "a.rar", "a.r00", "a.arj", "removable/a.zip"}) {
            fs::create_symlink(data, dir / name);
            names.push_back(win32::ToInsidePath((dir / name).string()));
        }
        win32::SetDriveInfoSource(
            std::make_shared<FuzzDrives>(win32::ToInsidePath((dir / "removable").string())));
        win32::SetMessageBoxHook(
            [](const std::string &, const std::string &, std::uint32_t) { return win32::IDCANCEL; });
    }
    ~Workspace() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Workspace &Ws() {
    static Workspace w;
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Workspace &w = Ws();
    std::FILE *f = std::fopen(w.data.c_str(), "wb");
    if (!f) std::abort();
    if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    for (const std::string &name : w.names) {
        TRegisterVovOR comp;
        comp.SetArchiveFile(name);
        if (comp.ArcType() >= ArcTypeCount) std::abort();
        // Detection of the same bytes must not depend on what ran before.
        const TArcType first = comp.ArcType();
        const std::int64_t start = comp.StartOffset;
        comp.SetArcType(atNA);
        if (comp.ArcType() != first || comp.StartOffset != start) std::abort();
    }
    return 0;
}
