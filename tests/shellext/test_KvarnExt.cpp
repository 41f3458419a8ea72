// KvarnExt.so loaded with dlopen as a host loads it: the menu's entries and
// conditions, the command strings, the commands starting a stand-in Kvarn
// through a selection file, the reference counts, and registration.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "ShellExtHost.h"
#include "platform/win32/Win32Registry.h"
#include "shellext/KvarnExtModule.h"

namespace fs = std::filesystem;
using namespace com;
using namespace shellexttest;

namespace {

// Reaps the stand-in started by InvokeCommand.
void WaitForChild() {
    int status = 0;
    while (waitpid(-1, &status, 0) < 0 && errno == EINTR) {
    }
}

class ShellExt : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(lib.Loaded()) << ExtensionPath();
        env.SetInstallDir(StandinPath());
        fs::create_directories(env.Dir().file("photos"));
        // A folder with an archive's name, for the case that must not be taken as an archive.
        fs::create_directories(env.Dir().file("backup.zip"));
        // Each file holds a single "x", so whether it counts as an archive can follow from its
        // name but not from its contents.
        for (const char *name : {"photos.zip", "PHOTOS.ZIP", "setup.exe", "a.b.tar", "notes.txt",
                                 "noext", "Tom & Jerry.zip", "b.gz", "my report.txt"})
            testsupport::WriteText(env.Dir().file(name), "x");
    }
    void TearDown() override {
        // Every object, factory and lock of the test was given back.
        EXPECT_EQ(lib.CanUnloadNow(), S_OK);
    }
    // Full path of a name in the scratch folder.
    std::string F(const std::string &name) const { return env.Dir().file(name); }

    // Declared before lib: the environment is in place when the library loads, and the library is
    // unloaded before the environment is restored, since members are destroyed in reverse order.
    TScratchEnv env;
    TLibrary lib{ExtensionPath()};
};

// One selection and the menu it must give. The flag archive chooses the wording of the first and
// third entries, while the second is spelled out because it carries a name.
struct TMenuCase {
    std::vector<std::string> files; // names in the scratch folder; "/" for the root folder
    bool archive;
    std::string second;             // the second entry, {dir} standing for the scratch folder
};

// Fills in the scratch folder's path, which changes from run to run, so the table can hold fixed
// texts. Texts without {dir} come back unchanged.
std::string Expand(std::string text, const std::string &dir) {
    const size_t at = text.find("{dir}");
    if (at != std::string::npos) text.replace(at, 5, dir);
    return text;
}

TEST_F(ShellExt, MenuEntriesFollowTheSelection) {
    // Only a single file with an archive's extension gets the extracting entries. Several files
    // are offered for adding even when archives are among them, and the new archive is named after
    // the first. The root folder has no name to use, so it gets "Archive.zip".
    const TMenuCase cases[] = {
        {{"photos.zip"}, true, "&Extract to \"{dir}/photos/\""},
        {{"PHOTOS.ZIP"}, true, "&Extract to \"{dir}/PHOTOS/\""},
        {{"setup.exe"}, true, "&Extract to \"{dir}/setup/\""},
        {{"b.gz"}, true, "&Extract to \"{dir}/b/\""},
        // Only the last extension counts, and only it is dropped.
        {{"a.b.tar"}, true, "&Extract to \"{dir}/a.b/\""},
        // A '&' of the name is shown, not taken as an accelerator.
        {{"Tom & Jerry.zip"}, true, "&Extract to \"{dir}/Tom && Jerry/\""},
        {{"notes.txt"}, false, "&Add to \"notes.zip\""},
        {{"noext"}, false, "&Add to \"noext.zip\""},
        {{"photos"}, false, "&Add to \"photos.zip\""},
        // A folder is never an archive, whatever its name.
        {{"backup.zip"}, false, "&Add to \"backup.zip\""},
        {{"photos.zip", "setup.exe"}, false, "&Add to \"photos.zip\""},
        {{"notes.txt", "photos", "photos.zip"}, false, "&Add to \"notes.zip\""},
        {{"/"}, false, "&Add to \"Archive.zip\""},
    };
    for (const TMenuCase &c : cases) {
        std::vector<std::string> files;
        for (const std::string &n : c.files) files.push_back(n == "/" ? "/" : F(n));
        SCOPED_TRACE(c.files[0] + (files.size() > 1 ? " and more" : ""));
        IContextMenu *menu = MakeMenu(lib, files);
        ASSERT_NE(menu, nullptr);
        // The host's own items stay around the inserted ones.
        TMenu host;
        InsertMenu(&host, 0, MF_BYPOSITION, 1, "Cut");
        InsertMenu(&host, 1, MF_BYPOSITION, 2, "Paste");
        // Inserts at position 1, between Cut and Paste, with identifiers from 100 to 200 at its
        // disposal.
        const HRESULT hr = menu->QueryContextMenu(&host, 1, 100, 200, CMF_NORMAL);
        EXPECT_TRUE(SUCCEEDED(hr));
        // Five items went in: a separator, three entries and another separator. With the host's
        // two that makes the seven checked next.
        EXPECT_EQ(HRESULT_CODE(hr), 5u);
        ASSERT_EQ(host.Items.size(), 7u);
        EXPECT_EQ(host.Items[0].text, "Cut");
        EXPECT_TRUE(host.Items[1].separator);
        EXPECT_TRUE(host.Items[5].separator);
        EXPECT_EQ(host.Items[6].text, "Paste");
        const std::string first = c.archive ? "&Open with SorvaneZIP" : "&Try to open";
        const std::string third = c.archive ? "E&xtract to..." : "A&dd to...";
        EXPECT_EQ(host.Items[2].text, first);
        EXPECT_EQ(host.Items[3].text, Expand(c.second, env.Dir().path()));
        EXPECT_EQ(host.Items[4].text, third);
        for (int i = 0; i < 3; ++i) {
            // The entries take 100, 101 and 102 in menu order. The distance from the first
            // identifier is the offset by which InvokeCommand and GetCommandString later know a
            // command.
            EXPECT_EQ(host.Items[2 + i].id, 100u + static_cast<UINT>(i));
            EXPECT_EQ(host.Items[2 + i].icon, "sorvanezip");
        }
        // Nothing but the reference from MakeMenu is left, so filling the menu kept none.
        EXPECT_EQ(menu->Release(), 0u);
    }
}

TEST_F(ShellExt, NoIdentifiersOutsideTheHostsRange) {
    IContextMenu *menu = MakeMenu(lib, {F("photos.zip")});
    ASSERT_NE(menu, nullptr);
    TMenu host;
    // Two identifiers left: the three entries would take one of the host's.
    EXPECT_EQ(menu->QueryContextMenu(&host, 0, 10, 11, CMF_NORMAL), S_OK);
    // Too small a range is no error: the call returns S_OK with a code of 0 and leaves the menu as
    // it was, not partly filled.
    EXPECT_TRUE(host.Items.empty());
    // The range includes its last value, so 10 to 12 is just enough for three entries. The code is
    // 5 although the range has three identifiers, so the separators need none of them.
    EXPECT_EQ(menu->QueryContextMenu(&host, 0, 10, 12, CMF_NORMAL), MakeResult(0, 0, 5));
    EXPECT_EQ(host.Items.size(), 5u);
    menu->Release();
}

TEST_F(ShellExt, CommandStringsInBothForms) {
    // Help texts and verbs by command offset, for an archive and for another file. The verbs
    // differ between the two kinds, which UnknownCommandsStartNothing relies on.
    struct TCase {
        std::string file;
        const char *help[3];
        const char *verb[3];
    } cases[] = {
        {"photos.zip",
         {"Open with SorvaneZIP...", "Extract to this folder...", "Specify a folder to extract..."},
         {"open", "extract", "extractto"}},
        {"notes.txt",
         {"Try to open this file with SorvaneZIP...", "Add to this archive...", "Specify an archive to add..."},
         {"tryopen", "add", "addto"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.file);
        IContextMenu *menu = MakeMenu(lib, {F(c.file)});
        ASSERT_NE(menu, nullptr);
        for (UINT i = 0; i < 3; ++i) {
            char narrow[64];
            ASSERT_EQ(menu->GetCommandString(i, GCS_HELPTEXTA, nullptr, narrow, sizeof narrow), S_OK);
            EXPECT_STREQ(narrow, c.help[i]);
            char16_t wide[64];
            // The wide forms take the same char pointer, but the size counts UTF-16 units: 64
            // here, not the 128 bytes of the buffer.
            ASSERT_EQ(menu->GetCommandString(i, GCS_HELPTEXTW, nullptr, reinterpret_cast<char *>(wide), 64), S_OK);
            EXPECT_EQ(std::u16string(wide), Utf8ToUtf16(c.help[i]));
            ASSERT_EQ(menu->GetCommandString(i, GCS_VERBA, nullptr, narrow, sizeof narrow), S_OK);
            EXPECT_STREQ(narrow, c.verb[i]);
            ASSERT_EQ(menu->GetCommandString(i, GCS_VERBW, nullptr, reinterpret_cast<char *>(wide), 64), S_OK);
            EXPECT_EQ(std::u16string(wide), Utf8ToUtf16(c.verb[i]));
            // Validation only asks whether the command exists, so it has to work without a buffer.
            EXPECT_EQ(menu->GetCommandString(i, GCS_VALIDATEA, nullptr, nullptr, 0), S_OK);
        }
        // Cut to the buffer, terminated.
        char small[5];
        // Five bytes hold four characters and the terminator: "Extract to this folder..." becomes
        // "Extr".
        ASSERT_EQ(menu->GetCommandString(1, GCS_HELPTEXTA, nullptr, small, sizeof small), S_OK);
        EXPECT_EQ(std::string(small), std::string(c.help[1]).substr(0, 4));
        char16_t wsmall[3];
        // Three units hold two characters and the terminator. A size taken as bytes would give a
        // shorter text here.
        ASSERT_EQ(menu->GetCommandString(1, GCS_HELPTEXTW, nullptr, reinterpret_cast<char *>(wsmall), 3), S_OK);
        EXPECT_EQ(std::u16string(wsmall), Utf8ToUtf16(std::string(c.help[1]).substr(0, 2)));
        char buf[64];
        // Offsets run from 0 to 2, so 3 is the first one that names no command.
        EXPECT_EQ(menu->GetCommandString(3, GCS_HELPTEXTA, nullptr, buf, sizeof buf), E_INVALIDARG);
        // A buffer of size 0 has no room even for the terminator, so the call is refused and not
        // answered with an empty text.
        EXPECT_EQ(menu->GetCommandString(0, GCS_HELPTEXTA, nullptr, buf, 0), E_INVALIDARG);
        menu->Release();
    }
}

TEST_F(ShellExt, InitializeRefusesAnEmptyOrMissingList) {
    IClassFactory *factory = nullptr;
    ASSERT_EQ(lib.GetClassObject(kvarnext::CLSID_KvarnEx, IID_IClassFactory, reinterpret_cast<void **>(&factory)), S_OK);
    IShellExtInit *init = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void **>(&init)), S_OK);
    factory->Release();
    // The same object goes through all the refusals below, so each must leave it fit for another
    // call.
    EXPECT_EQ(init->Initialize(nullptr, nullptr, 0), E_INVALIDARG);
    for (auto *data : {new TFileListDataObject({}), new TFileListDataObject({F("notes.txt")}, false),
                       new TFileListDataObject({F("notes.txt"), ""})}) {
        EXPECT_EQ(init->Initialize(nullptr, data, 0), E_INVALIDARG);
        // Every medium the extension took was given back.
        EXPECT_EQ(data->Release(), 0u);
    }
    // After a refused selection there is no menu and no command.
    IContextMenu *menu = nullptr;
    // The interface is still handed out without a selection; it is the calls on it that fail.
    ASSERT_EQ(init->QueryInterface(IID_IContextMenu, reinterpret_cast<void **>(&menu)), S_OK);
    TMenu host;
    // A failure this time, unlike the S_OK for a range that is too small: without a selection
    // there is nothing to make entries from.
    EXPECT_TRUE(FAILED(menu->QueryContextMenu(&host, 0, 1, 100, CMF_NORMAL)));
    EXPECT_TRUE(host.Items.empty());
    CMINVOKECOMMANDINFO info;
    // Offset 0 is a valid command for any accepted selection, so the refusal can come only from
    // the missing one.
    info.lpVerb = MAKEINTRESOURCE(0);
    EXPECT_TRUE(FAILED(menu->InvokeCommand(&info)));
    menu->Release();
    // menu and init are two interfaces of one object with one count, so the last release of either
    // brings it to 0.
    EXPECT_EQ(init->Release(), 0u);
}

TEST_F(ShellExt, CommandsStartKvarnWithTheSelection) {
    // The path has 1307 characters, and its parts are longer than the 255 bytes Linux file systems
    // usually allow, so no such file exists. The command has to work from the name alone.
    const std::string longPath = "/" + std::string(300, 'd') + "/" + std::string(300, 'e') + "/" +
                                 std::string(700, 'f') + ".txt";
    // Commands are asked for by offset or by verb; beside a verb the offset is there for the
    // reader and is not passed on. "Extract" with a capital shows that case does not matter.
    // Opening passes the file itself as the one argument, while the other commands pass a switch
    // and a selection file: /e and /ea for an archive, /a and /aa otherwise.
    struct TCase {
        std::vector<std::string> files;
        const char *verb; // null: by offset
        unsigned offset;
        std::vector<std::string> args; // "{sel}" for the selection file
    } cases[] = {
        {{F("photos.zip")}, nullptr, 0, {F("photos.zip")}},
        {{F("photos.zip")}, nullptr, 1, {"/e", "{sel}"}},
        {{F("photos.zip")}, nullptr, 2, {"/ea", "{sel}"}},
        {{F("photos.zip")}, "Extract", 1, {"/e", "{sel}"}},
        {{F("my report.txt")}, nullptr, 0, {F("my report.txt")}},
        {{F("my report.txt"), F("photos"), F("photos.zip")}, nullptr, 1, {"/a", "{sel}"}},
        {{F("my report.txt"), F("photos.zip")}, "addto", 2, {"/aa", "{sel}"}},
        {{F("photos")}, "tryopen", 0, {F("photos")}},
        // Names of any length.
        {{longPath}, nullptr, 1, {"/a", "{sel}"}},
        // A file that is named like one of Kvarn's switches stays a file.
        {{"/e"}, nullptr, 0, {"/./e"}},
        {{"/Uninstall"}, nullptr, 0, {"/./Uninstall"}},
    };
    std::string lastSelection;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.files[0].substr(0, 80) + " " + (c.verb ? c.verb : std::to_string(c.offset)));
        IContextMenu *menu = MakeMenu(lib, c.files);
        ASSERT_NE(menu, nullptr);
        TMenu host;
        // The menu is filled before a command is invoked, in the order a host works.
        ASSERT_TRUE(SUCCEEDED(menu->QueryContextMenu(&host, 0, 1, 100, CMF_NORMAL)));
        CMINVOKECOMMANDINFO info;
        // lpVerb carries either a string or a small number in the place of the pointer;
        // MAKEINTRESOURCE makes the second form.
        info.lpVerb = c.verb ? c.verb : MAKEINTRESOURCE(c.offset);
        ASSERT_EQ(menu->InvokeCommand(&info), S_OK);
        menu->Release();
        // Once the child has ended its record is already in place, and TakeRecord need not wait.
        WaitForChild();
        const auto rec = TakeRecord(env.Record());
        ASSERT_TRUE(rec);
        // The message after << is evaluated only when the check fails, so Errors[0] is not touched
        // while the list is empty.
        EXPECT_TRUE(rec->Errors.empty()) << rec->Errors[0];
        ASSERT_EQ(rec->Args.size(), c.args.size());
        // Picks out the cases with a switch and a selection file. The count is needed as well,
        // because "/./e" and the plain paths also start with a slash.
        if (c.args[0][0] == '/' && c.args.size() == 2) {
            EXPECT_EQ(rec->Args[0], c.args[0]);
            // A new file in the private folder per command, and Kvarn's to delete.
            EXPECT_EQ(fs::path(rec->Args[1]).parent_path(), fs::path(env.SelectionFolder()));
            // Each command must get a fresh name, or two commands started close together could
            // read each other's selection.
            EXPECT_NE(rec->Args[1], lastSelection);
            EXPECT_FALSE(fs::exists(rec->Args[1]));
            lastSelection = rec->Args[1];
            // The paths arrive complete and in the order of the selection.
            EXPECT_EQ(rec->Selection, c.files);
        } else {
            EXPECT_EQ(rec->Args, c.args);
            EXPECT_TRUE(rec->Selection.empty());
        }
    }
    // Each selection file was deleted by the program that read it, so none is left over after the
    // whole table.
    EXPECT_TRUE(fs::is_empty(env.SelectionFolder()));
}

TEST_F(ShellExt, UnknownCommandsStartNothing) {
    // An offset past the last command, and verbs that belong to the other kind of file: "add" on
    // an archive, "extract" and "open" on a text file, whose own first verb is "tryopen".
    const struct {
        std::string file;
        const char *verb;
        unsigned offset;
    } cases[] = {
        {"photos.zip", nullptr, 3}, {"photos.zip", "add", 0}, {"notes.txt", "extract", 0},
        {"notes.txt", "", 0},       {"notes.txt", "open", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file + " " + (c.verb ? c.verb : std::to_string(c.offset)));
        IContextMenu *menu = MakeMenu(lib, {F(c.file)});
        ASSERT_NE(menu, nullptr);
        CMINVOKECOMMANDINFO info;
        info.lpVerb = c.verb ? c.verb : MAKEINTRESOURCE(c.offset);
        EXPECT_EQ(menu->InvokeCommand(&info), E_INVALIDARG);
        // A missing command structure must be refused before it is read.
        EXPECT_EQ(menu->InvokeCommand(nullptr), E_INVALIDARG);
        menu->Release();
    }
    EXPECT_FALSE(fs::exists(env.Record()));
}

// Kvarn is looked for beside the library when InstallDir names nothing to run,
// and a start that fails is reported and leaves no selection file behind.
TEST_F(ShellExt, KvarnBesideTheLibraryAndAFailedStart) {
    // The copy has a folder of its own, so the test decides what lies beside the library. At first
    // that is nothing.
    const std::string dir = env.Dir().file("lib");
    fs::create_directories(dir);
    fs::copy_file(ExtensionPath(), dir + "/KvarnExt.so");
    // A file at another path is loaded as a library of its own, with counts apart from those of
    // the fixture's lib.
    TLibrary copy(dir + "/KvarnExt.so");
    ASSERT_TRUE(copy.Loaded());
    // Makes a menu on the copy, invokes one command and gives the menu back before returning the
    // result, so no reference is left over whether the start worked or not.
    auto invoke = [&](unsigned offset) {
        IContextMenu *menu = MakeMenu(copy, {F("photos.zip")});
        CMINVOKECOMMANDINFO info;
        info.lpVerb = MAKEINTRESOURCE(offset);
        const HRESULT hr = menu->InvokeCommand(&info);
        menu->Release();
        return hr;
    };
    // Neither an empty InstallDir nor one naming a program that does not exist gives anything to
    // start, and no Kvarn lies beside the library yet.
    for (const std::string &installDir : {std::string(), env.Dir().file("gone/Kvarn")}) {
        env.SetInstallDir(installDir);
        // 2 is the Windows error for a file not found. Offset 1 is used because that command
        // writes a selection file, which the next check expects to be gone.
        EXPECT_EQ(invoke(1), HRESULT_FROM_WIN32(2));
        EXPECT_TRUE(fs::is_empty(env.SelectionFolder()));
        EXPECT_FALSE(fs::exists(env.Record()));
    }
    // InstallDir still names the missing program from the last round, so only the new file beside
    // the library can be what gets started.
    fs::copy_file(StandinPath(), dir + "/Kvarn");
    ASSERT_EQ(invoke(0), S_OK);
    WaitForChild();
    auto rec = TakeRecord(env.Record());
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->Args, std::vector<std::string>{F("photos.zip")});
    // InstallDir naming the folder that holds Kvarn.
    env.SetInstallDir(dir);
    // Offset 2 brings the selection file into play again; on an archive it has to arrive as /ea.
    ASSERT_EQ(invoke(2), S_OK);
    WaitForChild();
    rec = TakeRecord(env.Record());
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->Args.at(0), "/ea");
    // TearDown asks only the fixture's library, so the copy's counts are checked here, before it
    // goes out of scope and is unloaded.
    EXPECT_EQ(copy.CanUnloadNow(), S_OK);
}

TEST_F(ShellExt, ReferenceCountsAndUnloading) {
    IClassFactory *factory = nullptr;
    // The library makes one class. Any other class id is refused, and the pointer must stay null
    // so that a host does not use it.
    EXPECT_EQ(lib.GetClassObject(IID_IUnknown, IID_IClassFactory, reinterpret_cast<void **>(&factory)),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(factory, nullptr);
    ASSERT_EQ(lib.GetClassObject(kvarnext::CLSID_KvarnEx, IID_IClassFactory, reinterpret_cast<void **>(&factory)), S_OK);
    EXPECT_EQ(lib.CanUnloadNow(), S_FALSE); // the factory lives
    void *object = nullptr;
    // A non-null first argument asks for aggregation, which the factory refuses before it looks at
    // the interface.
    EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown *>(factory), IID_IContextMenu, &object),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDataObject, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // The lock counts for the library and not for the factory: it stays after this factory is gone
    // and is taken back through another one below.
    EXPECT_EQ(factory->LockServer(1), S_OK);
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(lib.CanUnloadNow(), S_FALSE); // locked
    ASSERT_EQ(lib.GetClassObject(kvarnext::CLSID_KvarnEx, IID_IClassFactory, reinterpret_cast<void **>(&factory)), S_OK);
    EXPECT_EQ(factory->LockServer(0), S_OK);

    IShellExtInit *init = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void **>(&init)), S_OK);
    // The factory is gone after this, so the S_FALSE that follows can come only from the menu
    // object.
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(lib.CanUnloadNow(), S_FALSE); // the menu object lives
    auto *data = new TFileListDataObject({F("photos.zip")});
    ASSERT_EQ(init->Initialize(nullptr, data, 0), S_OK);
    // Initialize copies what it needs, so the host may free its data object while the menu is
    // still in use.
    EXPECT_EQ(data->RefCount(), 1u); // the extension kept nothing of the host's
    IContextMenu *menu = nullptr;
    ASSERT_EQ(init->QueryInterface(IID_IContextMenu, reinterpret_cast<void **>(&menu)), S_OK);
    // init holds the first reference and menu the second, so this one makes three.
    EXPECT_EQ(menu->AddRef(), 3u);
    EXPECT_EQ(menu->Release(), 2u);
    // COM requires that asking any interface of an object for IUnknown gives the same pointer,
    // since that is how two pointers are recognised as one object. The two queries raise the count
    // from 2 to 4, and the releases bring it back to 2.
    IUnknown *a = nullptr, *b = nullptr;
    ASSERT_EQ(menu->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&a)), S_OK);
    ASSERT_EQ(init->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&b)), S_OK);
    EXPECT_EQ(a, b); // one identity
    EXPECT_EQ(a->Release(), 3u);
    EXPECT_EQ(b->Release(), 2u);
    EXPECT_EQ(init->Release(), 1u);
    // One interface of the object is still held, and that is enough to keep the library loaded.
    EXPECT_EQ(lib.CanUnloadNow(), S_FALSE);
    EXPECT_EQ(menu->Release(), 0u);
    EXPECT_EQ(data->Release(), 0u);
    EXPECT_EQ(lib.CanUnloadNow(), S_OK);
}

// What registration adds to the store and the user's folders, and that
// unregistration takes exactly that away again.
TEST_F(ShellExt, RegistrationLeavesStoreAndFoldersAsBefore) {
    const std::string thunar = env.Home() + "/.config/Thunar";
    // An action the user made in Thunar. Its exact text matters, because the file must be the same
    // byte for byte after unregistration.
    const std::string userUca =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action>\n\t<icon>utilities-terminal</icon>\n"
        "\t<name>Open Terminal Here</name>\n\t<unique-id>1700000000000000-1</unique-id>\n"
        "\t<command>exo-open --working-directory %f --launch TerminalEmulator</command>\n"
        "\t<description>Example</description>\n\t<patterns>*</patterns>\n\t<directories/>\n</action>\n</actions>\n";
    // The empty home comes first, while nothing has been put there yet. The second round adds the
    // user's own files, which registration has to work around.
    for (bool withUserFiles : {false, true}) {
        SCOPED_TRACE(withUserFiles ? "with the user's own actions" : "in an empty home");
        if (withUserFiles) {
            fs::create_directories(thunar);
            testsupport::WriteText(thunar + "/uca.xml", userUca);
            fs::create_directories(env.Home() + "/.local/share/kio/servicemenus");
            testsupport::WriteText(env.Home() + "/.local/share/kio/servicemenus/mine.desktop", "[Desktop Entry]\n");
        }
        {
            // Keys of other programs next to those the library writes; they must survive
            // unregistration. The block closes them before the snapshot is taken.
            win32::TRegistry reg(win32::HKEY_CLASSES_ROOT);
            reg.OpenKey(".zip", true);
            reg.WriteString("", "Tessam");
            reg.OpenKey("CLSID\\{00000000-1111-2222-3333-444444444444}", true);
            reg.WriteString("", "Another class");
        }
        // Taken after the preparations of the round, so the comparison at the end covers the
        // user's data as well.
        const auto storeBefore = RegistryDump(win32::HKEY_CLASSES_ROOT);
        const auto homeBefore = Tree(env.Home());

        // Twice: registering again changes nothing.
        ASSERT_EQ(lib.RegisterServer(), S_OK);
        ASSERT_EQ(lib.RegisterServer(), S_OK);
        // Reads the store again, so the checks below see what the library saved and not what this
        // side had in memory.
        win32::RegReloadStore();
        win32::TRegistry reg(win32::HKEY_CLASSES_ROOT);
        const std::string clsid = "CLSID\\{5B3E2F70-8C41-4D9A-B6E2-0F7A91C3D258}";
        ASSERT_TRUE(reg.OpenKey(clsid, false));
        EXPECT_EQ(reg.ReadString(""), "KvarnEx Class");
        ASSERT_TRUE(reg.OpenKey(clsid + "\\InprocServer32", false));
        // The path is stored absolute and with links resolved, so that a host can load the library
        // from any working folder.
        EXPECT_EQ(reg.ReadString(""), fs::canonical(ExtensionPath()).string());
        EXPECT_EQ(reg.ReadString("ThreadingModel"), "Apartment");
        ASSERT_TRUE(reg.OpenKey(clsid + "\\ProgID", false));
        EXPECT_EQ(reg.ReadString(""), "KvarnExt.KvarnEx.1");
        ASSERT_TRUE(reg.OpenKey(clsid + "\\VersionIndependentProgID", false));
        EXPECT_EQ(reg.ReadString(""), "KvarnExt.KvarnEx");
        EXPECT_TRUE(reg.KeyExists(clsid + "\\Programmable"));
        ASSERT_TRUE(reg.OpenKey(clsid + "\\TypeLib", false));
        EXPECT_EQ(reg.ReadString(""), "{C2D84A16-7E95-4F3B-A0C8-61B5E9D7F342}");
        ASSERT_TRUE(reg.OpenKey("KvarnExt.KvarnEx\\CurVer", false));
        EXPECT_EQ(reg.ReadString(""), "KvarnExt.KvarnEx.1");
        ASSERT_TRUE(reg.OpenKey("KvarnExt.KvarnEx.1\\CLSID", false));
        EXPECT_EQ(reg.ReadString(""), "{5B3E2F70-8C41-4D9A-B6E2-0F7A91C3D258}");
        ASSERT_TRUE(reg.OpenKey("Interface\\{9D41C7A2-35E8-4B6F-8A03-D27E5C16B94F}", false));
        EXPECT_EQ(reg.ReadString(""), "IKvarnEx Interface");
        // Closes the last key opened before unregistration deletes the tree it belongs to.
        reg.CloseKey();

        const std::string dolphin = env.Home() + "/.local/share/kio/servicemenus/sorvanezip-servicemenu.desktop";
        const std::string scripts = env.Home() + "/.local/share/nautilus/scripts/SorvaneZIP";
        // The Nautilus scripts match the three commands of the menu: open, extract or add at once,
        // and extract or add after asking.
        for (const std::string &f : {dolphin, scripts + "/Open with SorvaneZIP",
                                     scripts + "/Extract here or add to ZIP", scripts + "/Extract or add to..."}) {
            struct stat st {};
            ASSERT_EQ(stat(f.c_str(), &st), 0) << f;
            EXPECT_TRUE(st.st_mode & S_IXUSR) << f; // Dolphin and Nautilus run only executable ones
        }
        std::ifstream in(thunar + "/uca.xml");
        // The extra parentheses around the first argument are needed: without them the line would
        // declare a function and not a string.
        const std::string uca((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(uca.find("<unique-id>sorvanezip-open</unique-id>") != std::string::npos, true);
        // The user's action must still be there when there was one, and must not turn up when
        // there was none.
        EXPECT_EQ(uca.find("Open Terminal Here") != std::string::npos, withUserFiles);
        size_t count = 0;
        // Each of the three added actions carries the prefix once. Registering twice without
        // replacing the earlier actions would give 6.
        for (size_t at = uca.find("sorvanezip-"); at != std::string::npos; at = uca.find("sorvanezip-", at + 1))
            ++count;
        EXPECT_EQ(count, 3u); // not added twice

        ASSERT_EQ(lib.UnregisterServer(), S_OK);
        // The maps hold keys as well as values, so a key left behind empty would be noticed too.
        EXPECT_EQ(RegistryDump(win32::HKEY_CLASSES_ROOT), storeBefore);
        // Tree lists folders, so in the empty home the folders made by registration must be gone
        // as well, not just the files in them. In the second round uca.xml must have its old
        // contents again.
        EXPECT_EQ(Tree(env.Home()), homeBefore);
    }
}

} // namespace
