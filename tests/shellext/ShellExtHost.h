// What the shell extension's tests share: a scratch environment (registry
// store, selection folder, HOME and XDG folders, the stand-in's record), a
// host that loads KvarnExt.so with dlopen as a file manager's host does,
// and the stand-in Kvarn's record.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/ComDropFiles.h"
#include "platform/com/ComMenu.h"
#include "platform/com/ComTypes.h"
#include "support/TestSupport.h"

namespace shellexttest {

// Sets the environment variables for the test's lifetime and restores them.
class TScratchEnv {
  public:
    TScratchEnv();
    ~TScratchEnv();
    TScratchEnv(const TScratchEnv &) = delete;
    TScratchEnv &operator=(const TScratchEnv &) = delete;

    const testsupport::TempDir &Dir() const { return dir_; }
    std::string Home() const { return dir_.file("home"); }
    std::string Record() const { return dir_.file("record"); }
    std::string SelectionFolder() const { return dir_.file("run/sorvanezip"); }
    // Points InstallDir at `program` (written through the test's own store).
    void SetInstallDir(const std::string &program) const;
    void Set(const std::string &name, const std::optional<std::string> &value);

  private:
    testsupport::TempDir dir_;
    std::map<std::string, std::optional<std::string>> saved_;
};

// The library loaded by path, with its four functions.
class TLibrary {
  public:
    explicit TLibrary(const std::string &path);
    ~TLibrary();
    bool Loaded() const { return handle_ != nullptr; }
    com::TDllGetClassObject GetClassObject = nullptr;
    com::TDllCanUnloadNow CanUnloadNow = nullptr;
    com::TDllRegisterServer RegisterServer = nullptr;
    com::TDllUnregisterServer UnregisterServer = nullptr;

  private:
    void *handle_ = nullptr;
};

std::string ExtensionPath(); // build/bin/KvarnExt.so
std::string StandinPath();   // build/bin/kvarn_standin

// A context menu object initialised with `files`, as a host makes one.
// Null when any step fails (the step's result in *hr).
com::IContextMenu *MakeMenu(TLibrary &lib, const std::vector<std::string> &files,
                            com::HRESULT *hr = nullptr);

struct TRecord {
    std::vector<std::string> Args, Selection, Errors;
};
// Waits up to 10 s for the stand-in's record and takes it (removes it).
std::optional<TRecord> TakeRecord(const std::string &file);

// Every regular file and folder below `root` with its contents ("" for folders).
std::map<std::string, std::string> Tree(const std::string &root);
// Every key and value of one root of the registry store, read afresh.
std::map<std::string, std::string> RegistryDump(long root);

} // namespace shellexttest
