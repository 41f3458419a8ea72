// Program start and settings: the command line, the settings and numbered
// lists in the registry store, the first-run font step and the help file.
#include "app/KvarnSrc.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <gtest/gtest.h>

#include "app/LangFiles.h"
#include "platform/win32/Win32Hooks.h"
#include "platform/win32/Win32Registry.h"
#include "support/TestSupport.h"

using namespace kvarn;

namespace {

// Every message box is recorded and answered with OK.
class TMessageLog {
  public:
    // The hook holds `this`, so the object must stay where it is while installed. Answering at
    // once keeps a box from stopping the test.
    TMessageLog() {
        saved_ = win32::SetMessageBoxHook(
            [this](const std::string &text, const std::string &, std::uint32_t) {
                texts.push_back(text);
                return win32::IDOK;
            });
    }
    // Puts back the hook found at construction, so logs that overlap have to end in the reverse
    // order of their making.
    ~TMessageLog() { win32::SetMessageBoxHook(saved_); }
    std::vector<std::string> texts;

  private:
    win32::TMessageBoxHook saved_;
};

// Each test starts without the program's keys, in English.
class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        win32::RegReloadStore();
        // Takes and drops any problem the reload has noted, or the first LoadSettings of a test
        // would report it and upset the count of messages.
        win32::RegTakeStoreProblems();
        win32::RegDeleteTree(win32::HKEY_CURRENT_USER, "Software\\Qorvel");
        // The whole "Software" branch goes here, because the font step writes outside the
        // program's own key, under "Software\\Microsoft".
        win32::RegDeleteTree(win32::HKEY_LOCAL_MACHINE, "Software");
        TLanguages::Instance().Scan(QString());
    }
    void TearDown() override {
        win32::RegDeleteTree(win32::HKEY_CURRENT_USER, "Software\\Qorvel");
        win32::RegDeleteTree(win32::HKEY_LOCAL_MACHINE, "Software");
        TLanguages::Instance().Scan(QString());
        // LoadSettings applies the font it reads to the whole program, so the global font has to
        // be put back for the next test.
        TLanguages::Instance().SetGlobalFont("System", 9);
        SetProgramDir(QString());
    }
    static bool KeyExists(const std::string &path, win32::HKEY root = win32::HKEY_CURRENT_USER) {
        return win32::TRegistry(root).KeyExists(path);
    }
    // "<no key>" tells a missing key from a missing or empty value, which both read as "".
    static std::string Value(const std::string &path, const std::string &name,
                             win32::HKEY root = win32::HKEY_CURRENT_USER) {
        win32::TRegistry reg(root);
        return reg.OpenKey(path, false) ? reg.ReadString(name) : "<no key>";
    }
    // Creates the key when it is absent. A failed ASSERT here leaves only this helper; the calling
    // test goes on, with the failure recorded.
    static void SetValue(const std::string &path, const std::string &name, const std::string &v) {
        win32::TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(path, true));
        ASSERT_TRUE(reg.WriteString(name, v));
    }
};

const std::string kSettings = "Software\\Qorvel\\SorvaneZIP\\Settings";

TEST(CommandLine, OnlyTheFirstArgumentIsASwitchAndTheArchiveFollowsTheQuotingRule) {
    // Modes run from 0 to 3 for "/aa", "/a", "/ea" and "/e", in any case, and -1 means none.
    // "/uninstall" and "/reg" have flags of their own and leave SwitchGiven false. Anything else
    // is joined with blanks into one archive path, so a switch in second place becomes part of the
    // path. After a leading quote the path ends at the next quote: "/home/a.zip" in quotes
    // followed by /e gives /home/a.zip. Without a closing quote the rest is taken.
    const struct {
        QStringList args;
        bool uninstall, reg, switchGiven;
        int mode;
        QString archive;
    } cases[] = {
        {{}, false, false, false, -1, ""},
        {{"/e"}, false, false, true, 3, ""},
        {{"/E"}, false, false, true, 3, ""},
        {{"/Ea"}, false, false, true, 2, ""},
        {{"/A"}, false, false, true, 1, ""},
        {{"/aA"}, false, false, true, 0, ""},
        {{"/e", "/aa"}, false, false, true, 3, ""},
        {{"/UNINSTALL"}, true, false, false, -1, ""},
        {{"/Reg"}, false, true, false, -1, ""},
        // Not a whole switch: an archive path.
        {{"/ex"}, false, false, false, -1, "/ex"},
        {{"/regx"}, false, false, false, -1, "/regx"},
        {{"x.zip", "/e"}, false, false, false, -1, "x.zip /e"},
        // A path given as one argument keeps its blanks; an unquoted path split
        // at its blanks opens as a whole; a quoted one ends at the next quote.
        {{"/home/ann/My Archives/a b.zip"},
         false,
         false,
         false,
         -1,
         "/home/ann/My Archives/a b.zip"},
        {{"/home/ann/My", "Archives/a", "b.zip"},
         false,
         false,
         false,
         -1,
         "/home/ann/My Archives/a b.zip"},
        {{"\"/home/ann/My Archives/a b.zip\""},
         false,
         false,
         false,
         -1,
         "/home/ann/My Archives/a b.zip"},
        {{"\"/home/ann/My", "Archives/a", "b.zip\""},
         false,
         false,
         false,
         -1,
         "/home/ann/My Archives/a b.zip"},
        {{"\"/home/a.zip\"", "/e"}, false, false, false, -1, "/home/a.zip"},
        {{"\"/home/open.zip"}, false, false, false, -1, "/home/open.zip"},
    };
    for (const auto &c : cases) {
        // Joined with "|", not a blank, so that one argument with blanks in it looks different
        // from several arguments in a failure message.
        SCOPED_TRACE(c.args.join('|').toStdString());
        const TCommandLine cmd = ParseCommandLine(c.args);
        EXPECT_EQ(cmd.Uninstall, c.uninstall);
        EXPECT_EQ(cmd.Register, c.reg);
        EXPECT_EQ(cmd.SwitchGiven, c.switchGiven);
        EXPECT_EQ(cmd.Mode, c.mode);
        EXPECT_EQ(cmd.ArchiveArg, c.archive);
    }
}

TEST_F(SettingsTest, AbsentSettingsGiveTheDefaultsAndTheKeysAreCreated) {
    TMessageLog log;
    TSettings s;
    // Values unlike the defaults, to show that loading overwrites the fields even when the store
    // has nothing for them.
    s.HistoryNumber = 3;
    s.FontName = "Courier";
    s.LastSort = 2;
    LoadSettings(s);
    LoadViewSettings(s);
    // The default of EV is compared with a fresh TSettings, so the test does not depend on what
    // that default is.
    const TSettings def;
    EXPECT_EQ(s.HistoryNumber, 10);
    EXPECT_EQ(s.FavoriteNumber, 10);
    EXPECT_EQ(s.FontName, "System");
    EXPECT_EQ(s.FontSize, 9);
    EXPECT_EQ(s.EV, def.EV);
    EXPECT_EQ(s.EVParam, "");
    EXPECT_EQ(s.LanguageFile, "");
    EXPECT_EQ(s.LastSort, -1);
    EXPECT_EQ(s.SortOrder, 0);
    for (const char *sub : {"Histories", "Favorites", "Settings", "InstallDir", "Temporary"})
        EXPECT_TRUE(KeyExists(std::string("Software\\Qorvel\\SorvaneZIP\\") + sub)) << sub;
    // A store without the program's keys is a normal first start and must not bring up a box.
    EXPECT_TRUE(log.texts.empty());
}

TEST_F(SettingsTest, AnExtensionIsAssociatedWhenItsClassIsTessamInAnyCase) {
    // The unnamed value of an extension's key is its class. Two of these differ from "Tessam" only
    // in case or not at all; the other two have another class or an empty one and must not count.
    const struct {
        const char *key, *value;
    } classes[] = {{".zip", "tessam"}, {".RAR", "Tessam"}, {".arj", "WinThing"}, {".Z", ""}};
    for (const auto &c : classes) {
        win32::TRegistry reg(win32::HKEY_CLASSES_ROOT);
        ASSERT_TRUE(reg.OpenKey(c.key, true));
        ASSERT_TRUE(reg.WriteString("", c.value));
    }
    TSettings s;
    LoadSettings(s);
    // Associated runs parallel to ArchiveExtensions by index, so the sizes must agree before the
    // loop reads both.
    ASSERT_EQ(s.Associated.size(), ArchiveExtensions().size());
    for (std::size_t i = 0; i < ArchiveExtensions().size(); ++i) {
        const std::string ext = ArchiveExtensions()[i];
        // The keys were made as ".zip" and ".RAR" while the list has capitals, so the key is found
        // in any case as well.
        EXPECT_EQ(s.Associated[i], ext == ".ZIP" || ext == ".RAR") << ext;
    }
    // The fixture does not clean HKEY_CLASSES_ROOT, so the test removes what it has made there.
    for (const auto &c : classes)
        win32::RegDeleteTree(win32::HKEY_CLASSES_ROOT, c.key);
}

TEST_F(SettingsTest, SettingsWrittenAreReadBackFromAFreshStore) {
    testsupport::TempDir dir;
    const QString langDir = QString::fromStdString(dir.path());
    // A language file with a name and one translated caption, enough to see later that the
    // language is really in use.
    testsupport::WriteText(dir.file("Suomi.VLG"), "LanguageName=Suomi\n&File=&Tiedosto\n");
    TLanguages::Instance().Scan(langDir);
    const QString langFile = QDir(langDir).filePath("Suomi.VLG");

    TSettings out;
    out.HistoryNumber = 4;
    out.FavoriteNumber = 25;
    out.FontName = "DejaVu Sans Mono";
    out.FontSize = 12;
    out.EV = "/usr/bin/less";
    out.EVParam = "-N";
    out.LanguageFile = langFile;
    out.LastSort = 5;
    out.SortOrder = 1;
    // Between them the two calls store all the fields set above; likewise both load functions are
    // needed to read them back.
    SaveOptions(out);
    SaveSettings(out);
    EXPECT_EQ(Value(kSettings, "FontSize"), "12"); // numbers are decimal text

    // Drops the copy in memory, so that the values below must come from the stored files.
    win32::RegReloadStore();
    // The languages are scanned before LoadSettings so that the saved file is among those it can
    // choose.
    TLanguages::Instance().Scan(langDir);
    TSettings in;
    LoadSettings(in);
    LoadViewSettings(in);
    EXPECT_EQ(in.HistoryNumber, 4);
    EXPECT_EQ(in.FavoriteNumber, 25);
    EXPECT_EQ(in.FontName, "DejaVu Sans Mono");
    EXPECT_EQ(in.FontSize, 12);
    EXPECT_EQ(in.EV, "/usr/bin/less");
    EXPECT_EQ(in.EVParam, "-N");
    EXPECT_EQ(in.LanguageFile, langFile);
    EXPECT_EQ(in.LastSort, 5);
    EXPECT_EQ(in.SortOrder, 1);
    // Loading applies them: the global font and the saved language.
    EXPECT_EQ(TLanguages::Instance().GlobalFontName(), "DejaVu Sans Mono");
    EXPECT_EQ(TLanguages::Instance().GlobalFontSize(), 12);
    // Languages are numbered from 0 in the scanned list, which has one file here; -1 stands for
    // English.
    EXPECT_EQ(TLanguages::Instance().Current(), 0);
    EXPECT_EQ(TranslateText("&File"), "&Tiedosto");

    // Back to English: an empty LanguageFile.
    TLanguages::Instance().Choose(-1);
    // CurrentFile is empty for English, so saving it also replaces the path stored before.
    in.LanguageFile = TLanguages::Instance().CurrentFile();
    SaveSettings(in);
    EXPECT_EQ(Value(kSettings, "LanguageFile"), "");
}

TEST_F(SettingsTest, UnusableValuesGiveTheirDefaults) {
    TMessageLog log;
    // One value of each bad kind: no number, a negative one, an empty name, a zero size, a number
    // out of range and a missing file. The previous test shows that 5 for LastSort and 1 for
    // SortOrder are still accepted.
    const struct {
        const char *name, *value;
    } bad[] = {
        {"HistoryNumber", "ten"},
        {"FavoriteNumber", "-3"},
        {"FontName", ""},
        {"FontSize", "0"},
        {"LastSort", "7"},
        {"SortOrder", "2"},
        {"LanguageFile", "/nowhere/Gone.VLG"},
    };
    for (const auto &b : bad)
        SetValue(kSettings, b.name, b.value);
    TSettings s;
    LoadSettings(s);
    LoadViewSettings(s);
    EXPECT_EQ(s.HistoryNumber, 10);
    EXPECT_EQ(s.FavoriteNumber, 10);
    EXPECT_EQ(s.FontName, "System");
    EXPECT_EQ(s.FontSize, 9);
    EXPECT_EQ(s.LastSort, -1);
    EXPECT_EQ(s.SortOrder, 0);
    // A saved language that is gone leaves English, and says so.
    EXPECT_EQ(s.LanguageFile, "");
    EXPECT_EQ(TLanguages::Instance().Current(), -1);
    // Seven bad values but one message: the other six fall back to their defaults without a word.
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_NE(log.texts[0].find("Gone.VLG"), std::string::npos) << log.texts[0];
}

TEST_F(SettingsTest, ADamagedStoreIsReportedOnceAndTheSettingsStartAgainFromDefaults) {
    // A good value comes first, so the 10 read later shows that the old 4 did not survive the
    // damage.
    SetValue(kSettings, "HistoryNumber", "4");
    // Each root key has its own file in the store folder, named after the root.
    const std::string file = win32::RegStoreDir() + "/HKEY_CURRENT_USER.reg";
    // The text breaks off inside a value, before its closing quote, like a file whose writing was
    // cut short.
    testsupport::WriteText(file,
                           "SorvaneZIP registry 1\n[Software\\Qorvel]\n\"HistoryNumber\"=\"4");
    // The damage is met here, but the message comes only with LoadSettings; that is why the log
    // can be set up after this line.
    win32::RegReloadStore();

    TMessageLog log;
    TSettings s;
    LoadSettings(s);
    EXPECT_EQ(s.HistoryNumber, 10);
    ASSERT_EQ(log.texts.size(), 1u);
    // The message has to name the damaged file, so the user can find it.
    EXPECT_NE(log.texts[0].find(file), std::string::npos) << log.texts[0];

    // The keys are made again and later writes are kept.
    EXPECT_TRUE(KeyExists("Software\\Qorvel\\SorvaneZIP\\Histories"));
    EXPECT_TRUE(AddMruValue("Histories", 10, "/home/ann/out"));
    win32::RegReloadStore();
    // Reading after another reload shows that the new value reached the file and that the file is
    // whole again.
    EXPECT_EQ(ReadMruList("Histories", 10), QStringList{"/home/ann/out"});
    // Still one message: the damage is reported once, not at each later access.
    EXPECT_EQ(log.texts.size(), 1u);
}

TEST_F(SettingsTest, OpenSettingsKeyRecreatesMissingKeys) {
    ASSERT_TRUE(OpenSettingsKey());
    // Each round deletes one level higher up, so OpenSettingsKey has to rebuild a longer path each
    // time.
    for (const char *gone : {"Software\\Qorvel\\SorvaneZIP", "Software\\Qorvel", "Software"}) {
        SCOPED_TRACE(gone);
        ASSERT_EQ(win32::RegDeleteTree(win32::HKEY_CURRENT_USER, gone), win32::ERROR_SUCCESS);
        EXPECT_TRUE(OpenSettingsKey());
        for (const char *sub : {"Histories", "Favorites", "Settings", "InstallDir", "Temporary"})
            EXPECT_TRUE(KeyExists(std::string("Software\\Qorvel\\SorvaneZIP\\") + sub)) << sub;
    }
    // A list whose own key went missing is written all the same.
    ASSERT_EQ(
        win32::RegDeleteTree(win32::HKEY_CURRENT_USER, "Software\\Qorvel\\SorvaneZIP\\Favorites"),
        win32::ERROR_SUCCESS);
    // AddMruValue makes the list's key itself; the caller need not call OpenSettingsKey first.
    EXPECT_TRUE(AddMruValue("Favorites", 10, "/a.zip"));
    EXPECT_EQ(ReadMruList("Favorites", 10), QStringList{"/a.zip"});
}

TEST_F(SettingsTest, AddMruValueKeepsTheNewestFirstAndDropsTheOldest) {
    QStringList expected;
    // Every add moves the older values one number up, so after ten adds "/out/0" has gone from
    // value "0" to value "9".
    for (int i = 0; i < 10; ++i) {
        const QString folder = QString("/out/%1").arg(i);
        EXPECT_TRUE(AddMruValue("Histories", 10, folder));
        expected.prepend(folder);
    }
    EXPECT_EQ(ReadMruList("Histories", 10), expected);
    EXPECT_EQ(Value("Software\\Qorvel\\SorvaneZIP\\Histories", "9"), "/out/0");

    // The eleventh: "/out/0" falls off, the new one is "0".
    EXPECT_TRUE(AddMruValue("Histories", 10, "/new"));
    expected.prepend("/new");
    expected.removeLast();
    EXPECT_EQ(ReadMruList("Histories", 10), expected);
    // "" and not "<no key>": the key is there, but the value pushed out was not kept under the
    // next number.
    EXPECT_EQ(Value("Software\\Qorvel\\SorvaneZIP\\Histories", "10"),
              ""); // no value past the length

    // Already in the list, in any case and at any place: nothing changes.
    for (const char *dup : {"/NEW", "/out/5", "/Out/1"}) {
        // A duplicate is refused, not moved to the top. "/NEW" matches the first entry and
        // "/Out/1" the last, so the whole list is searched without regard to case.
        EXPECT_FALSE(AddMruValue("Histories", 10, dup)) << dup;
        EXPECT_EQ(ReadMruList("Histories", 10), expected) << dup;
    }
    // An empty text is refused, as it would end the list for every later read. A limit of 0 leaves
    // no room for any value.
    EXPECT_FALSE(AddMruValue("Histories", 10, ""));
    EXPECT_FALSE(AddMruValue("Histories", 0, "/x"));

    // A shorter limit reads less and pushes only within it.
    EXPECT_EQ(ReadMruList("Histories", 3), expected.mid(0, 3));
    EXPECT_TRUE(AddMruValue("Favorites", 2, "/a.zip"));
    EXPECT_TRUE(AddMruValue("Favorites", 2, "/b.zip"));
    EXPECT_TRUE(AddMruValue("Favorites", 2, "/c.zip"));
    // The adds give a; b, a; c, b. Reading up to 10 shows that "/a.zip" is gone from the store,
    // not merely past a reading limit.
    EXPECT_EQ(ReadMruList("Favorites", 10), (QStringList{"/c.zip", "/b.zip"}));
}

TEST_F(SettingsTest, ReadingStopsAtAGapAndClearingDeletesTheList) {
    for (const char *n : {"0", "1", "3"})
        SetValue("Software\\Qorvel\\SorvaneZIP\\Favorites", n, std::string("/f") + n);
    // Value "2" is absent, so reading ends there and "/f3" is not reached, although the limit
    // would allow it.
    EXPECT_EQ(ReadMruList("Favorites", 10), (QStringList{"/f0", "/f1"}));
    SetValue("Software\\Qorvel\\SorvaneZIP\\Favorites", "1", "");
    EXPECT_EQ(ReadMruList("Favorites", 10), QStringList{"/f0"}); // an empty value ends it too

    for (const char *f : {"/a", "/b", "/c"})
        AddMruValue("Histories", 10, f);
    ClearMruList("Histories");
    EXPECT_TRUE(ReadMruList("Histories", 10).isEmpty());
    win32::TRegistry reg;
    // Opened without leave to create it, so this also shows that clearing removes the values and
    // keeps the key.
    ASSERT_TRUE(reg.OpenKey("Software\\Qorvel\\SorvaneZIP\\Histories", false));
    EXPECT_TRUE(reg.GetValueNames().empty());
    ClearMruList("Histories"); // an empty list stays empty
    // Clearing leaves a list that can be filled again from value "0".
    EXPECT_TRUE(AddMruValue("Histories", 10, "/a"));
    EXPECT_EQ(ReadMruList("Histories", 10), QStringList{"/a"});
}

// The step needs three things: the font file in the program folder, no program key yet, and no
// "System" value in the fonts key. Each is taken away in turn, and the return value tells whether
// the font was written.
TEST_F(SettingsTest, TheFirstRunFontStepWritesTheFontOnlyOnTheFirstRun) {
    const std::string ntFonts = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
    const std::string w9xFonts = "Software\\Microsoft\\Windows\\CurrentVersion\\Fonts";
    testsupport::TempDir dir;
    SetProgramDir(QString::fromStdString(dir.path()));
    const std::string font = dir.file("S12SYS.FON");

    // No font file: nothing.
    EXPECT_FALSE(FirstRunFontStep());
    // Without the font file not even the fonts key is made.
    EXPECT_FALSE(KeyExists(ntFonts, win32::HKEY_LOCAL_MACHINE));

    // Any content will do: the step goes by the file's presence and does not read it as a font.
    testsupport::WriteText(font, "not really a font");
    EXPECT_TRUE(FirstRunFontStep());
    // Neither fonts key existed, so the NT one was made and given the font's full path.
    EXPECT_EQ(Value(ntFonts, "System", win32::HKEY_LOCAL_MACHINE), font);

    // A set "System" is left alone; so is everything once the program key exists.
    win32::TRegistry fonts(win32::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(fonts.OpenKey(ntFonts, false));
    ASSERT_TRUE(fonts.WriteString("System", "/other/font.fon"));
    EXPECT_FALSE(FirstRunFontStep());
    EXPECT_EQ(fonts.ReadString("System"), "/other/font.fon");
    // With the value gone, the program key made on the next line is the only thing left to hold
    // the step back.
    ASSERT_TRUE(fonts.DeleteValue("System"));
    ASSERT_TRUE(OpenSettingsKey());
    EXPECT_FALSE(FirstRunFontStep());
    EXPECT_EQ(fonts.ReadString("System"), "");

    // The first fonts key is used when it exists.
    win32::RegDeleteTree(win32::HKEY_CURRENT_USER, "Software\\Qorvel");
    // Creates the other fonts key, which now takes precedence although the NT key still exists.
    // `fonts` points to this key from here on.
    ASSERT_TRUE(fonts.OpenKey(w9xFonts, true));
    EXPECT_TRUE(FirstRunFontStep());
    EXPECT_EQ(Value(w9xFonts, "System", win32::HKEY_LOCAL_MACHINE), font);
    // Deleted above and not written again: the step fills one fonts key, not both.
    EXPECT_EQ(Value(ntFonts, "System", win32::HKEY_LOCAL_MACHINE), "");
}

TEST_F(SettingsTest, TheHelpFileIsOpenedThroughTheShellOrItsAbsenceReported) {
    testsupport::TempDir dir;
    SetProgramDir(QString::fromStdString(dir.path()));
    std::vector<QUrl> opened;
    // The hook refers to the local `opened`, so it has to be replaced before this test ends.
    const TOpenUrlHook saved = SetOpenUrlHook([&](const QUrl &u) {
        opened.push_back(u);
        return true;
    });
    TMessageLog log;
    OpenHelp();
    // A missing file is found out before the shell is asked, so nothing is opened and the user
    // gets one message.
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_EQ(log.texts[0], "Cannot find help file Kvarn.chm!");

    testsupport::WriteText(dir.file("Kvarn.chm"), "help");
    OpenHelp();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(dir.file("Kvarn.chm"))));
    // The count has not moved: a successful opening shows no box.
    EXPECT_EQ(log.texts.size(), 1u);
    // The file must go again, or the last call would open it and not show the translated message.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(dir.file("Kvarn.chm"))));
    SetOpenUrlHook(saved);

    testsupport::WriteText(dir.file("Deutsch.VLG"),
                           "LanguageName=Deutsch\nCannot find help file Kvarn.chm!=Hilfe fehlt!\n");
    // The English message serves as the key to its translation, so a change in its wording has to
    // be made in the language files too.
    TLanguages::Instance().Scan(QString::fromStdString(dir.path()));
    ASSERT_TRUE(TLanguages::Instance().Choose(0));
    OpenHelp();
    ASSERT_EQ(log.texts.size(), 2u);
    // The text is translated when the message is shown, so the language chosen just before is
    // already in effect.
    EXPECT_EQ(log.texts[1], "Hilfe fehlt!");
}

} // namespace
