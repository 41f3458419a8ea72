// Loading libraries by name.
#include "platform/win32/Win32Modules.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <link.h>
#include <unistd.h>

#include "platform/win32/Win32Files.h"
#include "support/TestSupport.h"

using namespace win32;
namespace fs = std::filesystem;

namespace {

// A file placed in the program's folder for one test, removed afterwards.
class TProgramDirFile {
  public:
    // Only works out the name and path; the test creates the file. The process id keeps parallel
    // runs apart, and the name can be appended directly because the program folder ends in a
    // separator.
    explicit TProgramDirFile(const std::string &stem)
        : name_(stem + "-" + std::to_string(getpid())),
          path_(ToOutsidePath(GetProgramDir()) + name_ + ".so") {}
    // Removing a file that was not created is no error, so a test may stop before writing it.
    ~TProgramDirFile() { fs::remove(path_); }
    const std::string &dllStem() const { return name_; }
    const std::string &path() const { return path_; }

  private:
    // The order matters: path_ is initialised from name_, and members are initialised in
    // declaration order.
    std::string name_, path_;
};

// Where the system's zlib is: a real shared library to load in the tests.
std::string SystemZlibPath() {
    void *h = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!h)
        return {};
    link_map *map = nullptr;
    std::string path;
    // The path is copied before dlclose, because l_name belongs to the loader.
    if (dlinfo(h, RTLD_DI_LINKMAP, &map) == 0 && map)
        path = map->l_name;
    dlclose(h);
    return path;
}

} // namespace

// A .dll ending in any mix of cases becomes .so and the stem keeps its case. Names without that
// exact ending, or with nothing before it, pass unchanged.
TEST(Win32Modules, DllNamesMapToSharedObjects) {
    const struct {
        const char *dll, *so;
    } cases[] = {
        {"cabinet.dll", "cabinet.so"}, {"UNRAR.DLL", "UNRAR.so"}, {"KvarnExt.Dll", "KvarnExt.so"},
        {"libz.so.1", "libz.so.1"},    {".dll", ".dll"},          {"x.dllx", "x.dllx"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ModuleFileName(c.dll), c.so) << c.dll;
}

TEST(Win32Modules, TheProgramFolderComesFirst) {
    const std::string zlib = SystemZlibPath();
    ASSERT_FALSE(zlib.empty()) << "libz.so.1 is needed by the build and must be present";
    TProgramDirFile copy("kvarn-test-zlib");
    // The stem exists nowhere but in the program's folder, so a successful load must have looked
    // there.
    fs::copy_file(zlib, copy.path());

    HMODULE h = LoadLibrary(copy.dllStem() + ".dll");
    ASSERT_NE(h, nullptr) << SysErrorMessage(GetLastError());
    auto version = reinterpret_cast<const char *(*)()>(GetProcAddress(h, "zlibVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(std::string(version()).substr(0, 2), "1.");
    // dladdr finds the file that the function's address was loaded from, which tells the copy from
    // the system's own library.
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void *>(version), &info), 0);
    EXPECT_EQ(fs::canonical(info.dli_fname), fs::canonical(copy.path())); // the copy answered

    EXPECT_EQ(GetProcAddress(h, "no_such_function"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(h));
}

TEST(Win32Modules, TheSystemSearchPathFollows) {
    // No such file is placed in the program's folder here, so the name falls through to the
    // loader's search.
    HMODULE h = LoadLibrary("libz.so.1");
    ASSERT_NE(h, nullptr) << SysErrorMessage(GetLastError());
    EXPECT_NE(GetProcAddress(h, "crc32"), nullptr);
    EXPECT_TRUE(FreeLibrary(h));

    h = LoadLibrary(ToInsidePath(SystemZlibPath())); // a full path: that file
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(FreeLibrary(h));
}

TEST(Win32Modules, FailuresAreReportedWithTheReason) {
    EXPECT_EQ(LoadLibrary("kvarn-no-such-module.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // The text names the mapped .so file, not the .dll name that was asked for.
    EXPECT_NE(SysErrorMessage(GetLastError()).find("kvarn-no-such-module.so"), std::string::npos);
    EXPECT_EQ(LoadLibrary("\\no\\such\\dir\\x.so"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

    // A broken copy in the program's folder is reported, not a later miss.
    TProgramDirFile broken("kvarn-test-broken");
    // The file exists but can't be loaded. Its full path in the message shows that this failure
    // was kept, not one from the search that would follow.
    testsupport::WriteText(broken.path(), "not an ELF file at all");
    EXPECT_EQ(LoadLibrary(broken.dllStem() + ".dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_NE(SysErrorMessage(GetLastError()).find(broken.path()), std::string::npos)
        << SysErrorMessage(GetLastError());

    // To dlsym a null handle can mean a search through everything loaded, so null has to be caught
    // before it gets there.
    EXPECT_EQ(GetProcAddress(nullptr, "crc32"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}
