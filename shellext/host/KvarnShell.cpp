// kvarn-shell: the host that file managers' actions run. It loads
// KvarnExt.so from its own folder as a shell loads a context-menu handler
// (dlopen, DllGetClassObject, IShellExtInit::Initialize with the selected
// files, IContextMenu::QueryContextMenu) and then shows the menu or runs one
// entry of it by offset or by verb, so what the file manager offers is the
// extension's own menu. It also registers and unregisters the extension and
// writes the service menu the package installs.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/com/ComDropFiles.h"
#include "platform/com/ComMenu.h"
#include "platform/com/ComTypes.h"
#include "shellext/KvarnExtModule.h"
#include "shellext/ShellActions.h"

using namespace com;

namespace {

// A command line is turned into one run against the extension. main hands registration and
// service-menu requests straight to their functions; otherwise it fills a TRequest, which RunMenu
// carries through the COM calls in a fixed order: class object, instance, Initialize,
// QueryContextMenu, then listing or InvokeCommand. TExtension holds the library throughout and
// must outlive the interface pointers taken from it. The exit status is 0 on success, 1 on an
// error reported here, 2 when no arguments are given, or with --wait the first failing program's
// status.
constexpr const char *kUsage =
    "Usage: kvarn-shell [--wait] --menu [--] FILE...\n"
    "       kvarn-shell [--wait] --offset N [--] FILE...\n"
    "       kvarn-shell [--wait] --verb VERB [--] FILE...\n"
    "       kvarn-shell --register | --unregister\n"
    "       kvarn-shell --write-service-menu FILE [LAUNCHER]\n"
    "Builds SorvaneZIP's context menu for the files and shows it (--menu) or runs\n"
    "one of its entries; --wait waits for the program it starts.\n";

int Fail(const std::string &text) {
    std::fprintf(stderr, "kvarn-shell: %s\n", text.c_str());
    return 1;
}

// The cast to unsigned prints a failure code, which is negative as an HRESULT, as plain
// eight-digit hex such as 0x80004005.
std::string Hex(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

std::string OwnFolder() {
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return ".";
        // readlink neither ends the text with a null nor reports that it was cut. A result that
        // fills the buffer may be incomplete, so it is read again with twice the room.
        if (static_cast<size_t>(n) < buf.size()) {
            std::string path(buf.data(), static_cast<size_t>(n));
            return path.substr(0, path.find_last_of('/'));
        }
        buf.resize(buf.size() * 2);
    }
}

// The name is only prefixed with the current folder; links and ".." stay as given and the file
// need not exist. The buffer getcwd allocates is freed here.
std::string Absolute(const std::string &path) {
    if (!path.empty() && path[0] == '/') return path;
    char *cwd = getcwd(nullptr, 0);
    std::string out = std::string(cwd ? cwd : ".") + "/" + path;
    std::free(cwd);
    return out;
}

// The library, loaded and unloaded as a host does.
class TExtension {
  public:
    bool Load(std::string &error) {
        const std::string file = OwnFolder() + "/KvarnExt.so";
        // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, and not at a
        // later call. RTLD_LOCAL keeps the library's symbols from serving others loaded
        // afterwards.
        handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            // dlerror clears its message when read, so it is called once and the pointer kept.
            const char *e = dlerror();
            error = e ? e : file + ": cannot be loaded";
            return false;
        }
        return true;
    }
    void *Symbol(const char *name) const { return handle_ ? dlsym(handle_, name) : nullptr; }
    // The library is closed only when it says nothing needs it any more; otherwise it stays mapped
    // until the process ends. After a failed Load, Symbol gives null and nothing is called.
    ~TExtension() {
        auto canUnload = reinterpret_cast<TDllCanUnloadNow>(Symbol("DllCanUnloadNow"));
        if (handle_ && canUnload && canUnload() == S_OK) dlclose(handle_);
    }

  private:
    void *handle_ = nullptr;
};

// GetCommandString into a buffer that grows until the text fits.
std::string CommandString(IContextMenu *menu, UINT offset, UINT type) {
    for (UINT size = 256; size <= 65536; size *= 2) {
        std::string buf(size, '\0');
        if (FAILED(menu->GetCommandString(offset, type, nullptr, buf.data(), size))) return "";
        const size_t len = std::strlen(buf.c_str());
        // A text reaching the last usable byte may have been cut: with 256 bytes, 254 characters
        // are accepted while 255 cause another try with 512. A text that does not fit in 65536
        // bytes gives "".
        if (len + 1 < size) return buf.substr(0, len);
    }
    return "";
}

// `function` is both the symbol looked up and the name shown in messages, so it must be the exact
// exported name.
int RunRegistration(const char *function) {
    TExtension ext;
    std::string error;
    if (!ext.Load(error)) return Fail(error);
    auto fn = reinterpret_cast<TDllRegisterServer>(ext.Symbol(function));
    if (!fn) return Fail(std::string("KvarnExt.so has no ") + function);
    const HRESULT hr = fn();
    if (FAILED(hr)) return Fail(std::string(function) + " failed (" + Hex(hr) + ")");
    return 0;
}

int WriteServiceMenu(const std::string &file, const std::string &launcher) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << shellactions::DolphinServiceMenu(launcher);
    // Closing writes out what is still buffered. Failures to open, write or close all stay in the
    // stream's state, so the one test below covers the three.
    out.close();
    if (!out) return Fail(file + ": " + std::strerror(errno));
    return 0;
}

// Waits for every program started; the first failure's status is the result.
int WaitForChildren() {
    int result = 0, status = 0;
    for (;;) {
        // The extension runs inside this process, so programs it spawns are this process's own
        // children and are found here. When none is left, wait fails and the loop ends; an
        // interrupted call is repeated.
        const pid_t pid = wait(&status);
        if (pid < 0) {
            if (errno == EINTR) continue;
            return result;
        }
        // A program ended by a signal is reported the way a shell does it: signal 9 gives 137.
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (result == 0) result = code;
    }
}

// RunMenu expects exactly one of Menu, Verb and Offset to be set, which main checks. An empty Verb
// and a negative Offset mean "not given", and Files holds absolute paths.
struct TRequest {
    bool Menu = false, Wait = false;
    std::string Verb;
    long Offset = -1;
    std::vector<std::string> Files;
};

int RunMenu(const TRequest &req) {
    for (const std::string &f : req.Files) {
        struct stat st {};
        // lstat looks at the link itself, so a dangling symbolic link can still be selected. One
        // missing file ends the run before the library is loaded.
        if (lstat(f.c_str(), &st) != 0) return Fail(f + ": " + std::strerror(errno));
    }
    // Declared before the menu below and so destroyed after it; each return path past this point
    // has released its interface pointers before the library is asked whether it can go.
    TExtension ext;
    std::string error;
    if (!ext.Load(error)) return Fail(error);
    auto getClass = reinterpret_cast<TDllGetClassObject>(ext.Symbol("DllGetClassObject"));
    if (!getClass) return Fail("KvarnExt.so has no DllGetClassObject");
    IClassFactory *factory = nullptr;
    HRESULT hr = getClass(kvarnext::CLSID_KvarnEx, IID_IClassFactory, reinterpret_cast<void **>(&factory));
    if (FAILED(hr)) return Fail("no class object (" + Hex(hr) + ")");
    IShellExtInit *init = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void **>(&init));
    // Released before the result is tested, so that success and failure both drop the factory.
    factory->Release();
    if (FAILED(hr)) return Fail("the context menu cannot be created (" + Hex(hr) + ")");

    auto *data = new TFileListDataObject(req.Files);
    hr = init->Initialize(nullptr, data, 0);
    // The result of Initialize is tested only further down, so the data object and `init` are
    // released on failure too.
    data->Release();
    IContextMenu *menu = nullptr;
    if (SUCCEEDED(hr)) hr = init->QueryInterface(IID_IContextMenu, reinterpret_cast<void **>(&menu));
    // `menu` holds its own reference to the same object, which therefore outlives this release.
    init->Release();
    if (FAILED(hr)) return Fail("the extension refused the selection (" + Hex(hr) + ")");

    constexpr UINT kFirstId = 1;
    TMenu items;
    // The menu is built even when an entry is run directly, because offsets count from the first
    // identifier given here: the item with id 3 is offset 2.
    hr = menu->QueryContextMenu(&items, 0, kFirstId, 0x7FFF, CMF_NORMAL);
    int rc = 0;
    if (FAILED(hr)) {
        rc = Fail("the extension built no menu (" + Hex(hr) + ")");
    } else if (req.Menu) {
        // One line per entry: offset, verb, text, help text; "-" for a separator.
        for (const TMenuItem &item : items.Items) {
            if (item.separator) {
                std::printf("-\n");
                continue;
            }
            const UINT offset = item.id - kFirstId;
            std::printf("%u\t%s\t%s\t%s\n", offset, CommandString(menu, offset, GCS_VERBA).c_str(),
                        StripAccelerators(item.text).c_str(),
                        CommandString(menu, offset, GCS_HELPTEXTA).c_str());
        }
    } else {
        CMINVOKECOMMANDINFO info;
        // This field carries either a pointer to a verb or a small number in a pointer's place.
        // The handler tells them apart by size, which is why main refuses offsets above 0xFFFF.
        // The verb's text belongs to `req` and lasts through the call.
        info.lpVerb = req.Verb.empty() ? MAKEINTRESOURCE(static_cast<unsigned>(req.Offset))
                                       : req.Verb.c_str();
        hr = menu->InvokeCommand(&info);
        if (FAILED(hr))
            rc = Fail((req.Verb.empty() ? "entry " + std::to_string(req.Offset) : "\"" + req.Verb + "\"") +
                      " could not be run for this selection (" + Hex(hr) + ")");
    }
    menu->Release();
    // Waiting happens only after a successful run, so an error reported above keeps its own
    // status.
    if (rc == 0 && req.Wait) rc = WaitForChildren();
    return rc;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    // These three options are recognised only as the first argument; after another option they are
    // refused as unknown.
    if (args[0] == "--register") return RunRegistration("DllRegisterServer");
    if (args[0] == "--unregister") return RunRegistration("DllUnregisterServer");
    if (args[0] == "--write-service-menu") {
        if (args.size() < 2) return Fail("--write-service-menu needs a file");
        return WriteServiceMenu(args[1], args.size() > 2 ? args[2] : OwnFolder() + "/kvarn-shell");
    }
    TRequest req;
    size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "--wait") {
            req.Wait = true;
        } else if (a == "--menu") {
            req.Menu = true;
        } else if ((a == "--verb" || a == "--offset") && i + 1 < args.size()) {
            // The value is taken whatever it looks like, even with leading dashes. An option
            // standing last, without a value, falls through to the unknown-option message.
            const std::string &v = args[++i];
            if (a == "--verb") {
                req.Verb = v;
            } else {
                char *end = nullptr;
                req.Offset = std::strtol(v.c_str(), &end, 10);
                // Trailing characters as in "3x" leave *end set. An empty value needs its own test
                // because strtol would give 0 for it with nothing left over, and a number too
                // large for long comes back as the limit and fails the range test.
                if (v.empty() || *end || req.Offset < 0 || req.Offset > 0xFFFF)
                    return Fail("not an entry offset: " + v);
            }
        } else if (a.rfind("--", 0) == 0) {
            return Fail("unknown option " + a + "\n" + kUsage);
        } else {
            // The first plain name ends the options, so in "a.zip --menu" the second word is a
            // file name too.
            break;
        }
    }
    for (; i < args.size(); ++i) req.Files.push_back(Absolute(args[i]));
    // Modes are counted, not occurrences: a repeated --offset counts once and the last value
    // holds, while --verb with an empty text counts as not given.
    const int modes = int(req.Menu) + int(!req.Verb.empty()) + int(req.Offset >= 0);
    if (modes != 1) return Fail("give one of --menu, --offset and --verb\n" + std::string(kUsage));
    if (req.Files.empty()) return Fail("no files given");
    return RunMenu(req);
}
