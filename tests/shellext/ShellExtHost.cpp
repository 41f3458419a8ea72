// The shell extension tests' environment, host and record reader.
#include "ShellExtHost.h"

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "platform/win32/Win32Registry.h"
#include "shellext/KvarnExtModule.h"

namespace fs = std::filesystem;
using namespace com;

namespace shellexttest {

TScratchEnv::TScratchEnv() {
    fs::create_directories(dir_.file("home"));
    fs::create_directories(dir_.file("run"));
    // The XDG rules ask for a runtime folder that only its owner can enter.
    chmod(dir_.file("run").c_str(), 0700);
    Set("KVARN_REGISTRY_DIR", dir_.file("registry"));
    Set("XDG_RUNTIME_DIR", dir_.file("run"));
    Set("HOME", Home());
    // With these three unset, programs that follow the XDG rules fall back to folders below HOME,
    // which is the scratch one.
    Set("XDG_DATA_HOME", std::nullopt);
    Set("XDG_CONFIG_HOME", std::nullopt);
    Set("XDG_CACHE_HOME", std::nullopt);
    Set("KVARN_STANDIN_RECORD", Record());
    win32::RegReloadStore();
}

TScratchEnv::~TScratchEnv() {
    for (const auto &[name, value] : saved_) {
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
    // Runs while dir_ still exists, since members are destroyed after this body, and makes the
    // store follow the restored variables.
    win32::RegReloadStore();
}

void TScratchEnv::Set(const std::string &name, const std::optional<std::string> &value) {
    // Only the first change of a name saves the old value, so a second Set cannot replace the
    // original with the test's own. An empty optional means the variable was not set, which
    // differs from set but empty.
    if (!saved_.count(name)) {
        const char *old = std::getenv(name.c_str());
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
}

void TScratchEnv::SetInstallDir(const std::string &program) const {
    win32::RegReloadStore();
    win32::TRegistry reg(win32::HKEY_CURRENT_USER);
    // The flag true creates the key when it is not there yet.
    reg.OpenKey("Software\\Qorvel\\SorvaneZIP\\InstallDir", true);
    reg.WriteString("", program);
}

TLibrary::TLibrary(const std::string &path) {
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test; RTLD_LOCAL
    // keeps the library's symbols from serving others loaded later. After a failed load the four
    // pointers stay null, so callers ask Loaded() first.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) return;
    GetClassObject = reinterpret_cast<TDllGetClassObject>(dlsym(handle_, "DllGetClassObject"));
    CanUnloadNow = reinterpret_cast<TDllCanUnloadNow>(dlsym(handle_, "DllCanUnloadNow"));
    RegisterServer = reinterpret_cast<TDllRegisterServer>(dlsym(handle_, "DllRegisterServer"));
    UnregisterServer = reinterpret_cast<TDllUnregisterServer>(dlsym(handle_, "DllUnregisterServer"));
}

TLibrary::~TLibrary() {
    // As a host does: only when the library says nothing of it is in use.
    if (handle_ && CanUnloadNow && CanUnloadNow() == S_OK) dlclose(handle_);
}

std::string ExtensionPath() { return testsupport::BinDir() + "/KvarnExt.so"; }
std::string StandinPath() { return testsupport::BinDir() + "/kvarn_standin"; }

IContextMenu *MakeMenu(TLibrary &lib, const std::vector<std::string> &files, HRESULT *hr) {
    HRESULT dummy = S_OK;
    // Lets the steps below store their result in one place whether or not the caller asked for it.
    HRESULT &r = hr ? *hr : dummy;
    IClassFactory *factory = nullptr;
    r = lib.GetClassObject(kvarnext::CLSID_KvarnEx, IID_IClassFactory, reinterpret_cast<void **>(&factory));
    if (FAILED(r)) return nullptr;
    IShellExtInit *init = nullptr;
    r = factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void **>(&init));
    // The factory is not needed once the object exists, and is given back on the failing path too.
    factory->Release();
    if (FAILED(r)) return nullptr;
    auto *data = new TFileListDataObject(files);
    r = init->Initialize(nullptr, data, 0);
    // Drops the reference that new gave. An extension that wants the data object longer has to
    // hold its own.
    data->Release();
    IContextMenu *menu = nullptr;
    if (SUCCEEDED(r)) r = init->QueryInterface(IID_IContextMenu, reinterpret_cast<void **>(&menu));
    // Released on success and failure alike. On success the reference behind menu keeps the object
    // alive, and the caller must release it; on failure the object goes away here.
    init->Release();
    return SUCCEEDED(r) ? menu : nullptr;
}

std::optional<TRecord> TakeRecord(const std::string &file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(file)) {
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(file);
    TRecord rec;
    std::string line;
    while (std::getline(in, line)) {
        // A line without a tab gives npos, and npos + 1 wraps to 0: kind and value are then both
        // the whole line, which lands in Errors.
        const size_t tab = line.find('\t');
        const std::string kind = line.substr(0, tab), value = line.substr(tab + 1);
        (kind == "arg" ? rec.Args : kind == "sel" ? rec.Selection : rec.Errors).push_back(value);
    }
    // Removed so that the next call waits for the next run and does not read this record again.
    fs::remove(file);
    return rec;
}

std::map<std::string, std::string> Tree(const std::string &root) {
    std::map<std::string, std::string> tree;
    if (!fs::exists(root)) return tree;
    for (const auto &e : fs::recursive_directory_iterator(root)) {
        // The root is cut off but the slash after it stays: /tmp/x/a/b below /tmp/x becomes /a/b.
        // Folders get a slash at the end, which keeps empty ones in the map.
        const std::string rel = e.path().string().substr(root.size());
        if (e.is_directory()) {
            tree[rel + "/"] = "";
        } else {
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            tree[rel] = s.str();
        }
    }
    return tree;
}

namespace {

// Walks the key depth first. A key is entered as its path with a closing backslash and a value as
// \@ and its name, so the default value of .zip is found under \.zip\@ and cannot be mixed up with
// a subkey.
void DumpKey(win32::HKEY key, const std::string &path, std::map<std::string, std::string> &out) {
    out[path + "\\"] = "";
    std::string name;
    for (std::uint32_t i = 0; win32::RegEnumValue(key, i, name) == win32::ERROR_SUCCESS; ++i) {
        std::string data;
        win32::RegQueryValueEx(key, name, data);
        out[path + "\\@" + name] = data;
    }
    for (std::uint32_t i = 0; win32::RegEnumKeyEx(key, i, name) == win32::ERROR_SUCCESS; ++i) {
        win32::HKEY sub = 0;
        if (win32::RegOpenKeyEx(key, name, sub) == win32::ERROR_SUCCESS) {
            DumpKey(sub, path + "\\" + name, out);
            win32::RegCloseKey(sub);
        }
    }
}

} // namespace

std::map<std::string, std::string> RegistryDump(long root) {
    // Reads the store again first, so that the dump shows what the library wrote.
    win32::RegReloadStore();
    std::map<std::string, std::string> out;
    DumpKey(static_cast<win32::HKEY>(root), "", out);
    return out;
}

} // namespace shellexttest
