// Associations on a real desktop (xdg-mime in a private HOME), registration
// of the shell extension through a stand-in KvarnExt whose answer the test
// chooses, and uninstallation putting back what the user had before.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCheckBox>
#include <QPushButton>
#include <algorithm>
#include <gtest/gtest.h>

#include "app/KvarnSrc.h"
#include "app/OptionsSrc.h"
#include "app/ShellRegistration.h"
#include "platform/win32/Win32Registry.h"
#include "tests/app/AppTestUtil.h"
#include "tests/app/DesktopEnv.h"

using apptest::BoxRecorder;
using win32::TRegistry;

namespace {

// The handler key for files of every type; the tests look at it to see whether the extension is
// registered.
const std::string kHandler = "*\\ShellEx\\ContextMenuHandlers\\SorvaneZIP";

// Gives the key's default value when no name is passed. A missing key gives "<no key>", which
// differs from the empty text of a key that exists without that value; the uninstall checks need
// to tell the two apart. Looking does not create the key.
std::string Value(win32::HKEY root, const std::string &key, const std::string &name = "") {
    TRegistry reg(root);
    return reg.OpenKey(key, false) ? reg.ReadString(name) : "<no key>";
}

// Creates the key when needed and sets its default value. A failed ASSERT here leaves this helper,
// while the calling test is marked as failed and goes on.
void SetValue(win32::HKEY root, const std::string &key, const std::string &value) {
    TRegistry reg(root);
    ASSERT_TRUE(reg.OpenKey(key, true));
    ASSERT_TRUE(reg.WriteString("", value));
}

// The program's folder: the real Kvarn (the desktop entry must name a
// program that exists) beside the stand-in KvarnExt.
class ShellRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears what an earlier test or run may have left, so that "<no key>" in a test means
        // that this test wrote nothing there.
        for (const char *k : {"*", "Directory", "Folder", "Tessam", "SorvaneZIP.MimeDefaults"})
            win32::RegDeleteTree(win32::HKEY_CLASSES_ROOT, k);
        for (const std::string &ext : kvarn::ArchiveExtensions())
            win32::RegDeleteTree(win32::HKEY_CLASSES_ROOT, ext);
        win32::RegDeleteTree(win32::HKEY_CURRENT_USER, "Software\\Qorvel");
        prog = env.Scratch("prog");
        QDir().mkpath(QString::fromStdString(prog));
        QDir::setCurrent(QString::fromStdString(env.Home()));
        ASSERT_TRUE(QFile::link(QString::fromStdString(testsupport::BinDir() + "/Kvarn"),
                                QString::fromStdString(prog + "/Kvarn")));
        // Needs `prog`, since the link is made in that folder.
        UseExtension(std::string(KVARN_FAKE_EXT_DIR) + "/KvarnExt.so");
        kvarn::SetProgramDir(QString::fromStdString(prog));
        log = env.Scratch("ext.log");
        ::setenv("KVARN_FAKE_EXT_LOG", log.c_str(), 1);
        ::unsetenv("KVARN_FAKE_EXT_RESULT");
    }
    void TearDown() override {
        ::unsetenv("KVARN_FAKE_EXT_LOG");
        ::unsetenv("KVARN_FAKE_EXT_RESULT");
        // The program folder and the registry are shared by the process, so both are left as if no
        // test had run.
        kvarn::SetProgramDir(QString());
        for (const std::string &ext : kvarn::ArchiveExtensions())
            win32::RegDeleteTree(win32::HKEY_CLASSES_ROOT, ext);
        for (const char *k : {"*", "Directory", "Folder", "Tessam", "SorvaneZIP.MimeDefaults", ".VLG"})
            win32::RegDeleteTree(win32::HKEY_CLASSES_ROOT, k);
    }
    // KvarnExt.so in the program's folder becomes `target` (empty: none).
    void UseExtension(const std::string &target) {
        const QString ext = QString::fromStdString(prog + "/KvarnExt.so");
        // QFile::link does not replace an existing file, so the old link has to go first.
        QFile::remove(ext);
        if (!target.empty()) {
            ASSERT_TRUE(QFile::link(QString::fromStdString(target), ext));
        }
    }
    std::string Calls() const {
        if (!QFileInfo::exists(QString::fromStdString(log))) return "";
        const auto bytes = testsupport::ReadBytes(log);
        return std::string(bytes.begin(), bytes.end());
    }

    apptest::TDesktopEnv env;
    std::string prog, log;
};

TEST_F(ShellRegistrationTest, RegistrationReportsEveryFailureAndNeverSuccessAfterOne) {
    const std::string notLibrary = env.Scratch("text.so");
    testsupport::WriteText(notLibrary, "not a library\n");
    // The rows go one step further each time: no file, a file that is no library, a library
    // without the entry point, and an entry point that answers with an error. `first` must begin
    // the message; `detail` may stand anywhere in it.
    const struct {
        std::string library;   // what KvarnExt.so is; empty: missing
        const char *result;    // what the stand-in answers
        const char *first, *detail;
    } cases[] = {
        {"", nullptr, "KvarnExt.dll not found!", "KvarnExt.so"},
        {notLibrary, nullptr, "KvarnExt.dll load error!", "KvarnExt.so: "},
        {"/lib/x86_64-linux-gnu/libz.so.1", nullptr, "Register Shell Extension error!",
         "DllRegisterServer is missing"},
        {std::string(KVARN_FAKE_EXT_DIR) + "/KvarnExt.so", "0x80004005", "Register Shell Extension error!",
         "DllRegisterServer failed (0x80004005)"},
    };
    int n = 0;
    for (const auto &c : cases) {
        // A folder per case: the loader knows a library it has loaded by its path.
        prog = env.Scratch("prog" + std::to_string(++n));
        QDir().mkpath(QString::fromStdString(prog));
        kvarn::SetProgramDir(QString::fromStdString(prog));
        UseExtension(c.library);
        // Set by the last row alone; it stays set after the loop, so it is removed before the
        // successful try.
        if (c.result) ::setenv("KVARN_FAKE_EXT_RESULT", c.result, 1);
        BoxRecorder boxes;
        EXPECT_FALSE(kvarn::RegisterShellExtension()) << c.first;
        ASSERT_EQ(boxes.boxes.size(), 1u) << c.first;
        // rfind with position 0 looks at the start and nowhere else, so this asks whether the text
        // begins with `first`.
        EXPECT_EQ(boxes.boxes[0].text.rfind(c.first, 0), 0u) << boxes.boxes[0].text;
        EXPECT_NE(boxes.boxes[0].text.find(c.detail), std::string::npos) << boxes.boxes[0].text;
        // A failed registration must not leave the handler behind, whichever step failed.
        EXPECT_EQ(Value(win32::HKEY_CLASSES_ROOT, kHandler), "<no key>") << c.first;
    }
    // All four cases share one log, and the last one alone gets as far as the call.
    EXPECT_EQ(Calls(), "DllRegisterServer\n");

    ::unsetenv("KVARN_FAKE_EXT_RESULT");
    BoxRecorder boxes;
    EXPECT_TRUE(kvarn::RegisterShellExtension());
    EXPECT_TRUE(boxes.boxes.empty());
    // Files, directories and folders each need their own entry, all naming the same class.
    for (const char *parent : {"*", "Directory", "Folder"})
        EXPECT_EQ(Value(win32::HKEY_CLASSES_ROOT, std::string(parent) + "\\ShellEx\\ContextMenuHandlers\\SorvaneZIP"),
                  "{5B3E2F70-8C41-4D9A-B6E2-0F7A91C3D258}");
}

// The user had chosen another program for ZIP archives, and the extension's
// key named another type; nothing was set for ARC archives.
TEST_F(ShellRegistrationTest, AssociateThenUninstallPutsBackWhatTheUserHad) {
    env.AddOtherApp("other-zip.desktop");
    // The desktop's earlier choice is set and checked first; without it the uninstallation would
    // have nothing to put back.
    ASSERT_EQ(apptest::TDesktopEnv::SetDefault("other-zip.desktop", "application/zip"), 0);
    ASSERT_EQ(apptest::TDesktopEnv::Query("application/zip"), "other-zip.desktop");
    // ZIP had a type before and RAR had none, which gives both ways back: the old value returns,
    // or the key goes.
    SetValue(win32::HKEY_CLASSES_ROOT, ".ZIP", "OtherZip");
    // A neighbour under the same vendor key, to show that uninstalling takes away no more than the
    // program's own part.
    SetValue(win32::HKEY_CURRENT_USER, "Software\\Qorvel\\OtherProduct", "kept");
    // Noted and not assumed, since the answer depends on what is installed on the machine.
    const std::string lhaBefore = apptest::TDesktopEnv::Query("application/x-lha");

    {
        BoxRecorder boxes(win32::IDYES);
        kvarn::FileAssociationSet1Click();
        // The question first, then the report of success.
        ASSERT_EQ(boxes.boxes.size(), 2u);
        EXPECT_EQ(boxes.boxes[0].text, "Will you associate all the archive types with SorvaneZIP?");
        EXPECT_EQ(boxes.boxes[1].text, "Successful! Now all archives are associated with SorvaneZIP.\n\n"
                                       "Now SorvaneZIP will automatically open an archive when you double click it.");
    }
    // The desktop opens every archive type with us, those of our own MIME
    // package (.arc, .bh, .ha) too.
    for (const char *type : {"application/zip", "application/x-lha", "application/x-arc", "application/x-bh",
                             "application/x-ha", "application/gzip", "application/x-compress"})
        EXPECT_EQ(apptest::TDesktopEnv::Query(type), "sorvanezip.desktop") << type;
    const std::vector<bool> state = kvarn::ReadAssociationState();
    // Every extension must show as associated, not just the types asked about above.
    EXPECT_EQ(std::count(state.begin(), state.end(), true), static_cast<long>(state.size()));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(env.Applications() + "/sorvanezip.desktop")));
    EXPECT_EQ(testsupport::Run("desktop-file-validate " + testsupport::ShellQuote(env.Applications() + "/sorvanezip.desktop")), 0);
    // The chain a double click follows: the extension names the type "Tessam", and the type's Open
    // command names the program, with %1 standing for the file.
    EXPECT_EQ(Value(win32::HKEY_CLASSES_ROOT, ".ZIP"), "Tessam");
    EXPECT_EQ(Value(win32::HKEY_CLASSES_ROOT, ".RAR"), "Tessam");
    EXPECT_EQ(Value(win32::HKEY_CLASSES_ROOT, "Tessam"), "SorvaneZIP File");
    EXPECT_EQ(Value(win32::HKEY_CLASSES_ROOT, "Tessam\\Shell\\Open\\Command"), prog + "/Kvarn %1");
    // Despite its name this key holds the full path of the program, not its folder.
    EXPECT_EQ(Value(win32::HKEY_CURRENT_USER, "Software\\Qorvel\\SorvaneZIP\\InstallDir"), prog + "/Kvarn");
    EXPECT_EQ(Value(win32::HKEY_CLASSES_ROOT, kHandler), "{5B3E2F70-8C41-4D9A-B6E2-0F7A91C3D258}");

    // A second association changes nothing of what is remembered.
    {
        BoxRecorder boxes(win32::IDYES);
        // At this point .ZIP already reads "Tessam". If that were now remembered as the earlier
        // value, the uninstallation would bring back our own type instead of "OtherZip".
        EXPECT_TRUE(kvarn::AssociateArchives());
    }
    {
        BoxRecorder boxes;
        // 0 means success; the box is a notice that comes with a good run too.
        EXPECT_EQ(kvarn::UninstallRegistration(), 0);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "Please close all the \"Explorer\" windows, or the uninstallation will fail.");
    }
    // Each of the two associations registers the extension again, and one uninstallation takes it
    // away.
    EXPECT_EQ(Calls(), "DllRegisterServer\nDllRegisterServer\nDllUnregisterServer\n");
    EXPECT_EQ(apptest::TDesktopEnv::Query("application/zip"), "other-zip.desktop");
    EXPECT_EQ(apptest::TDesktopEnv::Query("application/x-lha"), lhaBefore);
    const auto text = testsupport::ReadBytes(env.MimeAppsList());
    // The whole list is searched, so an entry of ours for any type would be found, not just the
    // two asked for.
    EXPECT_EQ(std::string(text.begin(), text.end()).find("sorvanezip"), std::string::npos);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(env.Applications() + "/sorvanezip.desktop")));
    EXPECT_EQ(Value(win32::HKEY_CLASSES_ROOT, ".ZIP"), "OtherZip");
    // The remembered value sat beside the default one and has to go with the association. The key
    // itself is still there, hence the empty text and not "<no key>".
    EXPECT_EQ(Value(win32::HKEY_CLASSES_ROOT, ".ZIP", "SorvaneZIP.Before"), "");
    // There was no such key before, so it is removed and not left empty.
    EXPECT_EQ(Value(win32::HKEY_CLASSES_ROOT, ".RAR"), "<no key>");
    EXPECT_EQ(Value(win32::HKEY_CLASSES_ROOT, "Tessam"), "<no key>");
    EXPECT_EQ(Value(win32::HKEY_CLASSES_ROOT, kHandler), "<no key>");
    EXPECT_FALSE(TRegistry(win32::HKEY_CURRENT_USER).KeyExists("Software\\Qorvel\\SorvaneZIP"));
    EXPECT_EQ(Value(win32::HKEY_CURRENT_USER, "Software\\Qorvel\\OtherProduct"), "kept");

    // With nothing else of the vendor left, its key goes too.
    win32::RegDeleteTree(win32::HKEY_CURRENT_USER, "Software\\Qorvel\\OtherProduct");
    kvarn::OpenSettingsKey();
    BoxRecorder boxes;
    // The second uninstallation succeeds as well, with the archive types long given back. The
    // vendor key goes this time because OtherProduct no longer holds it.
    EXPECT_EQ(kvarn::UninstallRegistration(), 0);
    EXPECT_FALSE(TRegistry(win32::HKEY_CURRENT_USER).KeyExists("Software\\Qorvel"));
}

TEST_F(ShellRegistrationTest, AssociationDeclinedChangesNothing) {
    BoxRecorder boxes(win32::IDNO);
    kvarn::FileAssociationSet1Click();
    // The question and nothing after it: no report of success follows a No.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // The private home starts without this file, so its absence shows that no default was written.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(env.MimeAppsList())));
    EXPECT_EQ(Value(win32::HKEY_CLASSES_ROOT, ".ZIP"), "<no key>");
    // The extension is not registered either; the answer comes before all the work.
    EXPECT_EQ(Calls(), "");
}

TEST_F(ShellRegistrationTest, UninstallStopsWhenTheExtensionRefuses) {
    {
        BoxRecorder boxes(win32::IDYES);
        ASSERT_TRUE(kvarn::AssociateArchives());
    }
    ::setenv("KVARN_FAKE_EXT_RESULT", "0x80070005", 1);
    BoxRecorder boxes;
    // The extension is asked first, and its refusal ends the uninstallation with 1 before
    // associations or settings are touched.
    EXPECT_EQ(kvarn::UninstallRegistration(), 1);
    // The notice about open windows comes first, the error second, with the extension's own code
    // in its text.
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text.rfind("Unregister Shell Extension error!", 0), 0u);
    EXPECT_NE(boxes.boxes[1].text.find("0x80070005"), std::string::npos) << boxes.boxes[1].text;
    // Nothing was taken away: the state is whole for another try.
    EXPECT_EQ(apptest::TDesktopEnv::Query("application/zip"), "sorvanezip.desktop");
    EXPECT_EQ(Value(win32::HKEY_CLASSES_ROOT, ".ZIP"), "Tessam");
    EXPECT_TRUE(TRegistry(win32::HKEY_CURRENT_USER).KeyExists("Software\\Qorvel\\SorvaneZIP"));

    UseExtension("");
    BoxRecorder missing;
    EXPECT_EQ(kvarn::UninstallRegistration(), 1);
    // One box, not two: a missing library is found before the notice is shown.
    ASSERT_EQ(missing.boxes.size(), 1u);
    EXPECT_EQ(missing.boxes[0].text, "KvarnExt.dll not found!\n\n" + prog + "/KvarnExt.so");
}

// Gives the place of an extension in the program's list, which is also its place in the state
// vectors and among the check boxes. An unknown one gives the size of the list, one past the end,
// so pass extensions that are in it.
int IndexOf(const char *ext) {
    const auto &exts = kvarn::ArchiveExtensions();
    return static_cast<int>(std::find(exts.begin(), exts.end(), ext) - exts.begin());
}

// The options page shows what we associated and the desktop still does, and
// changes it both ways; .LHA and .LZH share one MIME type, which stays ours
// while either is checked.
TEST_F(ShellRegistrationTest, OptionsPageShowsTheDesktopsStateAndChangesItBothWays) {
    env.AddOtherApp("other-zip.desktop");
    ASSERT_EQ(apptest::TDesktopEnv::SetDefault("other-zip.desktop", "application/zip"), 0);
    // All entries start as false, and then two are switched on. The list must have one flag for
    // each extension, in the program's order.
    std::vector<bool> on(kvarn::ArchiveExtensions().size());
    on[IndexOf(".ZIP")] = on[IndexOf(".LZH")] = true;
    std::string error;
    ASSERT_TRUE(kvarn::ApplyAssociations(on, {}, error)) << error;
    ASSERT_EQ(apptest::TDesktopEnv::Query("application/zip"), "sorvanezip.desktop");

    kvarn::TSettings s;
    BoxRecorder boxes;
    {
        TDlgOptions d(s);
        d.show();
        EXPECT_TRUE(d.Assoc[IndexOf(".ZIP")]->isChecked());
        EXPECT_TRUE(d.Assoc[IndexOf(".LZH")]->isChecked());
        // The desktop knows the MIME type alone and cannot tell .LHA from .LZH, so the page must
        // also go by what was associated for each extension.
        EXPECT_FALSE(d.Assoc[IndexOf(".LHA")]->isChecked()) << "the same MIME type, but not asked for";
        EXPECT_FALSE(d.Assoc[IndexOf(".RAR")]->isChecked());
        d.Assoc[IndexOf(".ZIP")]->setChecked(false);
        // .LZH goes off and .LHA on in the same step. Their type has to stay with us, which would
        // fail if switching one off gave the type back without a look at the other.
        d.Assoc[IndexOf(".LZH")]->setChecked(false);
        d.Assoc[IndexOf(".LHA")]->setChecked(true);
        d.Assoc[IndexOf(".RAR")]->setChecked(true);
        // The check boxes take effect with OK.
        d.findChild<QPushButton *>("Button1")->click();
    }
    // One message for the whole change, however many boxes were switched.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "OK, archives now are associated with SorvaneZIP.");
    // Unchecking ZIP gives the type back to the program that had it before.
    EXPECT_EQ(apptest::TDesktopEnv::Query("application/zip"), "other-zip.desktop");
    EXPECT_EQ(apptest::TDesktopEnv::Query("application/vnd.rar"), "sorvanezip.desktop");
    EXPECT_EQ(apptest::TDesktopEnv::Query("application/x-lha"), "sorvanezip.desktop");
    // No type was set for .ZIP in this test, so its key disappears instead of getting a value
    // back.
    EXPECT_EQ(Value(win32::HKEY_CLASSES_ROOT, ".ZIP"), "<no key>");
    EXPECT_EQ(Value(win32::HKEY_CLASSES_ROOT, ".LZH"), "<no key>");
    EXPECT_EQ(Value(win32::HKEY_CLASSES_ROOT, ".LHA"), "Tessam");
    EXPECT_EQ(Value(win32::HKEY_CLASSES_ROOT, ".RAR"), "Tessam");

    // Clear All: everything back as it was.
    {
        TDlgOptions d(s);
        d.show();
        // Clear All changes the boxes; OK then carries it out.
        d.findChild<QPushButton *>("b4")->click();
        d.findChild<QPushButton *>("Button1")->click();
    }
    EXPECT_EQ(apptest::TDesktopEnv::Query("application/zip"), "other-zip.desktop");
    const auto text = testsupport::ReadBytes(env.MimeAppsList());
    EXPECT_EQ(std::string(text.begin(), text.end()).find("sorvanezip"), std::string::npos)
        << "no choice of ours is left in the user's list";

    // A default changed behind our back shows as not associated.
    ASSERT_EQ(apptest::TDesktopEnv::SetDefault("sorvanezip.desktop", "application/zip"), 0);
    // `on` still holds .ZIP and .LZH from the start of the test, so these two are associated
    // again.
    ASSERT_TRUE(kvarn::ApplyAssociations(on, {}, error)) << error;
    ASSERT_EQ(apptest::TDesktopEnv::SetDefault("other-zip.desktop", "application/zip"), 0);
    const std::vector<bool> state = kvarn::ReadAssociationState();
    // The registry still has our entry for .ZIP, but the desktop opens it with another program,
    // and that decides. .LZH keeps its type and stays on; .RAR was not in `on`.
    EXPECT_FALSE(state[IndexOf(".ZIP")]);
    EXPECT_TRUE(state[IndexOf(".LZH")]);
    EXPECT_FALSE(state[IndexOf(".RAR")]);
}

} // namespace
