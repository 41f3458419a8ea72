// Interface language files: the lookup rule, the list of files, switching
// with re-captioning, unreadable files, and the German file we ship.
#include "app/LangFiles.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QUrl>
#include <gtest/gtest.h>

#include "app/DlgAbout.h"
#include "app/KvarnSrc.h"
#include "platform/win32/Win32Hooks.h"
#include "support/TestSupport.h"

using namespace kvarn;

namespace {

// Checks the interface languages through the one TLanguages instance that the whole process
// shares. A test writes small .VLG files into its own scratch folder, scans it, chooses a file by
// its index and reads the result back with TranslateText, or through routines registered for a
// switch. The fixture drops the chosen language before and after a test, because the instance
// outlives them. The message hook gathers the texts of error boxes and answers OK, so that they
// can be compared. The last two tests read the German file from the folder of the built program
// instead.
class TMessageLog {
  public:
    TMessageLog() {
        // The hook holds a pointer to this object, so a log has to stay at one address for as long
        // as its hook is installed.
        saved_ = win32::SetMessageBoxHook(
            [this](const std::string &text, const std::string &, std::uint32_t) {
                texts.push_back(text);
                return win32::IDOK;
            });
    }
    // Puts the earlier hook back before the object goes. Otherwise the next message would be
    // pushed into a destroyed vector. Two logs alive at once have to end in reverse order, since
    // each one restores what it found.
    ~TMessageLog() { win32::SetMessageBoxHook(saved_); }
    std::vector<std::string> texts;

  private:
    win32::TMessageBoxHook saved_;
};

// A scratch Languages folder; the language is English before and after.
class LanguageTest : public ::testing::Test {
  protected:
    void SetUp() override { Lang().Scan(QString()); }
    void TearDown() override {
        Lang().Scan(QString());
        // FontMode lives in the shared instance too, so it is put back here and a value left by
        // one test does not reach the next.
        Lang().FontMode = 0;
    }
    static TLanguages &Lang() { return TLanguages::Instance(); }
    void Write(const std::string &name, const std::string &text) {
        testsupport::WriteText(dir_.file(name), text);
    }
    QString Dir() const { return QString::fromStdString(dir_.path()); }
    // Scans the folder and chooses the file of that name.
    void Use(const std::string &name) {
        Lang().Scan(Dir());
        // The list holds full paths and indexOf compares whole strings, so the name is joined to
        // the folder first. A file that was not listed gives -1, which Choose would take as
        // English; the next check stops that.
        const int index =
            Lang().Files().indexOf(QDir(Dir()).filePath(QString::fromStdString(name)));
        ASSERT_GE(index, 0) << name;
        ASSERT_TRUE(Lang().Choose(index));
    }
    // Each test runs on a new fixture object and so gets a folder of its own. TearDown comes
    // before the members are destroyed, so the language is dropped before this object goes.
    testsupport::TempDir dir_;
};

// A key is the text before the first '=' and is compared whole. A lookup that finds nothing gives
// the key back, which is why the misses below expect their own text.
TEST_F(LanguageTest, KeysMatchWholeWithoutRegardToCaseAndValuesAreTakenAsTheyStand) {
    // The comment line has an '=' on purpose: if ';' were not recognised, it would turn into a
    // pair. Both "; &Help" and "&Help" are looked up below to show that neither is known.
    Write("Test.VLG", "; &Help=comment lines never translate\r\n"
                      "LanguageName=Test\r\n"
                      "&File=Datei\r\n"
                      "&Edit =Bearbeiten\r\n"
                      "Ratio: =Rate: \r\n"
                      "a=b=c\r\n"
                      "a line without an equals sign\r\n"
                      "Type=Typ\r\n"
                      "TYPE=shadowed by the first\r\n"
                      "Größe=Size in German\r\n"
                      "Empty=\r\n");
    Use("Test.VLG");
    // Two rows are easy to misread. "GRÖSSE" misses because ignoring case does not make "ß" equal
    // to "SS", while "größe" differs from the key in the case of one letter and matches. "Empty"
    // is found with an empty value, so the result is an empty text and not the key.
    const struct {
        const char *key, *shown;
    } cases[] = {
        {"&File", "Datei"},
        {"&FILE", "Datei"},
        {"&Fil", "&Fil"}, // a prefix of a key is no match
        {"&File ", "&File "},
        {"&Edit", "&Edit"}, // the blank before '=' belongs to that key
        {"&Edit ", "Bearbeiten"},
        {"Ratio: ", "Rate: "}, // trailing blank of key and value kept
        {"Ratio:", "Ratio:"},
        {"a", "b=c"},
        {"type", "Typ"},
        {"GRÖSSE", "GRÖSSE"},
        {"größe", "Size in German"},
        {"Empty", ""},
        {"; &Help", "; &Help"},
        {"&Help", "&Help"},
        {"a line without an equals sign", "a line without an equals sign"},
        {"Missing", "Missing"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TranslateText(QString::fromUtf8(c.key)), QString::fromUtf8(c.shown)) << c.key;

    // Index -1 stands for the built-in English. The texts of the file have to be gone afterwards,
    // so that keys come back unchanged.
    ASSERT_TRUE(Lang().Choose(-1));
    EXPECT_EQ(TranslateText("&File"), "&File");
    EXPECT_EQ(TranslateText("a"), "a");
}

TEST_F(LanguageTest, TheFolderIsScannedForLanguageFilesInNameOrder) {
    Write("b.VLG", "LanguageName=Beta\n");
    // The lower-case extension shows that the file pattern ignores case.
    Write("A.vlg", "LanguageName=Alpha\n");
    // Without a LanguageName line the name falls back as any missing key does, so the list shows
    // the word "LanguageName" itself.
    Write("c.VLG", "; no name in this one\nOK=Okay\n");
    Write("notes.txt", "LanguageName=Not a language\n");
    // A folder whose name fits the pattern must not be listed, so three entries are expected and
    // not four.
    ASSERT_TRUE(QDir(Dir()).mkdir("folder.VLG"));
    const QStringList names = Lang().Scan(Dir());
    EXPECT_EQ(names, (QStringList{"Alpha", "Beta", "LanguageName"}));
    EXPECT_EQ(Lang().Names(), names);
    ASSERT_EQ(Lang().Files().size(), 3);
    EXPECT_EQ(QFileInfo(Lang().Files()[1]).fileName(), "b.VLG");
    // Scanning leaves English with nothing loaded.
    EXPECT_EQ(Lang().Current(), -1);
    EXPECT_EQ(TranslateText("LanguageName"), "LanguageName");
    // A folder that does not exist gives an empty list, not a failure.
    EXPECT_TRUE(Lang().Scan(Dir() + "/missing").isEmpty());
}

TEST_F(LanguageTest, ChoosingRunsEveryRegisteredRoutineOnlyWhenTheLanguageChanges) {
    Write("One.VLG", "LanguageName=One\n&File=Eins\n");
    Write("Two.VLG", "LanguageName=Two\n&File=Zwei\n");
    Lang().Scan(Dir());
    std::vector<QString> seenA, seenB;
    // The routine translates at the moment it is called, so the recorded text also proves that the
    // new language is in place before the windows are told.
    const int a = Lang().RegisterWindow([&] { seenA.push_back(TranslateText("&File")); });
    const int b = Lang().RegisterWindow([&] { seenB.push_back(TranslateText("&File")); });

    EXPECT_FALSE(Lang().Choose(-1)); // English while English
    EXPECT_TRUE(seenA.empty());
    EXPECT_TRUE(Lang().Choose(0));
    EXPECT_FALSE(Lang().Choose(0)); // the active language again
    EXPECT_TRUE(Lang().Choose(1));
    // Taken out before the switch back to English, so seenB ends after "Zwei" while seenA goes on
    // to "&File".
    Lang().UnregisterWindow(b);
    EXPECT_TRUE(Lang().Choose(-1));
    // Two files give the indexes 0 and 1. An index past the end is refused, and no routine runs
    // for it: seenA stays at three entries.
    EXPECT_FALSE(Lang().Choose(7)); // no such file
    Lang().UnregisterWindow(a);
    // A switch with both routines gone still succeeds. The vectors are locals captured by
    // reference, so the routines have to be unregistered before the test ends.
    EXPECT_TRUE(Lang().Choose(0));

    EXPECT_EQ(seenA, (std::vector<QString>{"Eins", "Zwei", "&File"}));
    EXPECT_EQ(seenB, (std::vector<QString>{"Eins", "Zwei"}));
    EXPECT_EQ(Lang().CurrentFile(), Lang().Files()[0]);
}

TEST_F(LanguageTest, AWindowClosedByAnotherWindowsRoutineIsNotCalled) {
    Write("One.VLG", "LanguageName=One\n");
    Lang().Scan(Dir());
    int laterCalls = 0, later = 0;
    // Captures the variable and not its value, since the second id is known only after the next
    // registration. Choose therefore has to cope with its list of routines changing while it walks
    // through it.
    const int first = Lang().RegisterWindow([&] { Lang().UnregisterWindow(later); });
    later = Lang().RegisterWindow([&] { ++laterCalls; });
    ASSERT_TRUE(Lang().Choose(0));
    EXPECT_EQ(laterCalls, 0);
    Lang().UnregisterWindow(first);
}

TEST_F(LanguageTest, AnUnreadableFileIsReportedAndTheLanguageStaysAsItWas) {
    Write("Good.VLG", "LanguageName=Gut\n&File=Datei\n");
    Write("Gone.VLG", "LanguageName=Weg\n&File=Fort\n");
    Lang().Scan(Dir());
    // The order comes from the file names and not from the language names: "Gone" sorts before
    // "Good" because 'n' comes before 'o'. So index 0 is Weg and index 1 is Gut.
    ASSERT_EQ(Lang().Names(), (QStringList{"Weg", "Gut"}));
    // Removed after the scan, so the list still offers the file and the failure shows up when it
    // is chosen.
    ASSERT_TRUE(QFile::remove(Lang().Files()[0]));
    int recaptions = 0;
    const int id = Lang().RegisterWindow([&] { ++recaptions; });
    TMessageLog log;

    EXPECT_FALSE(Lang().Choose(0));
    EXPECT_EQ(Lang().Current(), -1);
    EXPECT_EQ(TranslateText("&File"), "&File");
    ASSERT_EQ(log.texts.size(), 1u);
    // Looks for the file name alone, so the wording around it may change.
    EXPECT_NE(log.texts[0].find("Gone.VLG"), std::string::npos) << log.texts[0];

    // From another language the choice fails the same way and keeps it.
    ASSERT_TRUE(Lang().Choose(1));
    EXPECT_FALSE(Lang().Choose(0));
    EXPECT_EQ(Lang().Current(), 1);
    EXPECT_EQ(TranslateText("&File"), "Datei");
    // The one successful choice ran the routine; the two failed ones did not.
    EXPECT_EQ(recaptions, 1);
    EXPECT_EQ(log.texts.size(), 2u);

    // A saved choice that is gone restores English, with the message.
    EXPECT_FALSE(Lang().Restore(QDir(Dir()).filePath("Gone.VLG")));
    EXPECT_EQ(Lang().Current(), -1);
    EXPECT_EQ(TranslateText("&File"), "&File");
    EXPECT_EQ(log.texts.size(), 3u);
    EXPECT_TRUE(Lang().Restore(QDir(Dir()).filePath("Good.VLG")));
    EXPECT_EQ(Lang().Current(), 1);
    EXPECT_EQ(TranslateText("&File"), "Datei");
    EXPECT_EQ(recaptions, 1); // restoring does not re-caption
    EXPECT_EQ(log.texts.size(), 3u);
    Lang().UnregisterWindow(id);
}

TEST_F(LanguageTest, AnEmptyFileIsALanguageThatShowsEnglishTexts) {
    Write("Leer.VLG", "");
    Write("Voll.VLG", "LanguageName=Voll\n&File=Datei\n");
    Lang().Scan(Dir());
    ASSERT_EQ(Lang().Names(), (QStringList{"LanguageName", "Voll"}));
    std::vector<QString> seen;
    const int id = Lang().RegisterWindow([&] { seen.push_back(TranslateText("&File")); });
    // Voll is loaded first, so that choosing the empty file has something to clear. If old entries
    // stayed, the second recorded text would be "Datei" again.
    ASSERT_TRUE(Lang().Choose(1));
    ASSERT_TRUE(Lang().Choose(0));
    // The windows leave the previous language behind.
    EXPECT_EQ(seen, (std::vector<QString>{"Datei", "&File"}));
    Lang().UnregisterWindow(id);
}

TEST_F(LanguageTest, TheAboutBoxShowsTheLanguageAndFollowsASwitch) {
    Write("Deutsch.VLG", "LanguageName=Deutsch\nTranslator=Erika Muster\n"
                         "TranslatorEmail=erika@example.org\nLanguage:=Sprache:\n"
                         "About SorvaneZIP...=Über SorvaneZIP...\n");
    Lang().Scan(Dir());
    // The test registers nothing for the box. Choose alone has to bring its title and labels up to
    // date.
    TAboutBox box;
    auto text = [&](const char *name) { return box.findChild<QLabel *>(name)->text(); };
    EXPECT_EQ(box.windowTitle(), "About SorvaneZIP...");
    EXPECT_EQ(text("lblLanguageCaption"), "Language:");
    EXPECT_EQ(text("lblLanguage"), "English");
    // In English a lookup of "Translator" would give the word back, so the box has to show the
    // built-in name instead.
    EXPECT_EQ(text("lblTranslator"), kBuiltInTranslator);
    EXPECT_EQ(box.Email(), kBuiltInTranslatorEmail);

    ASSERT_TRUE(Lang().Choose(0));
    EXPECT_EQ(box.windowTitle(), "Über SorvaneZIP...");
    EXPECT_EQ(text("lblLanguageCaption"), "Sprache:");
    EXPECT_EQ(text("lblLanguage"), "Deutsch");
    EXPECT_EQ(text("lblTranslator"), "Erika Muster");
    EXPECT_EQ(box.Email(), "erika@example.org");
    // Searched for and not compared, as the label may hold link markup around the address.
    EXPECT_NE(text("lblEmail").indexOf("erika@example.org"), -1);

    // A click on the address starts a mail to it.
    std::vector<QUrl> opened;
    // The hook takes the URL in place of the desktop, so no mail program starts. It refers to a
    // local vector and has to be replaced before that goes.
    const TOpenUrlHook saved = SetOpenUrlHook([&](const QUrl &u) {
        opened.push_back(u);
        return true;
    });
    // The link text is the same for both clicks, while the two URLs differ: the address is taken
    // from the current language at the time of the click.
    emit box.findChild<QLabel *>("lblEmail")->linkActivated("#mail");
    ASSERT_TRUE(Lang().Choose(-1));
    EXPECT_EQ(text("lblLanguage"), "English");
    EXPECT_EQ(box.Email(), kBuiltInTranslatorEmail);
    emit box.findChild<QLabel *>("lblEmail")->linkActivated("#mail");
    SetOpenUrlHook(saved);
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("mailto:erika@example.org"),
                                         QUrl(QString("mailto:") + kBuiltInTranslatorEmail)}));
}

// --- the German file we ship -------------------------------------------------

QString GermanFile() {
    // Looked up below the program folder, so the language files have to be there before these
    // tests run.
    return QDir(QString::fromStdString(testsupport::BinDir())).filePath("Languages/Deutsch.VLG");
}

TEST_F(LanguageTest, TheGermanFileTranslatesTheWindowsTexts) {
    Lang().Scan(QFileInfo(GermanFile()).absolutePath());
    // Both sides are absolute paths, because the search compares the path text exactly.
    const int index = Lang().Files().indexOf(QFileInfo(GermanFile()).absoluteFilePath());
    ASSERT_GE(index, 0) << GermanFile().toStdString();
    EXPECT_EQ(Lang().Names()[index], "Deutsch");
    ASSERT_TRUE(Lang().Choose(index));
    // The texts are spelled as the program asks for them, with '&' and outer blanks: "Type: " with
    // its blank is a different key from "Type:". The '&' may sit on another letter in German.
    const struct {
        const char *english, *german;
    } cases[] = {
        {"&File", "&Datei"},
        {"&Open archive", "Archiv ö&ffnen"},
        {"E&xit", "&Beenden"},
        {"&Languages", "&Sprachen"},
        {"Extract all files to...", "Alle Dateien entpacken nach..."},
        {"&Help", "&Hilfe"},
        {"Size", "Größe"},
        {"Type: ", "Typ: "},
        {"Files: ", "Dateien: "},
        {"Original: ", "Original: "},
        {"Packed: ", "Gepackt: "},
        {"Ratio: ", "Rate: "},
        {"Reading archive...", "Archiv wird gelesen..."},
        {" KB", " KB"},
        {"Archive not exist - %s", "Archiv existiert nicht - %s"},
        {"File \"%s\" is not an archive.", "Die Datei \"%s\" ist kein Archiv."},
        {"Read archive error: ", "Fehler beim Lesen des Archivs: "},
        {"Cannot find help file Kvarn.chm!", "Die Hilfedatei Kvarn.chm wurde nicht gefunden!"},
        {"Translator", "Das SorvaneZIP-Team"},
        {"TranslatorEmail", "translations@sorvane.example"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TranslateText(QString::fromUtf8(c.english)), QString::fromUtf8(c.german))
            << c.english;
}

TEST_F(LanguageTest, TheGermanFileHasOneLineperKeyAndKeepsEveryPlaceholder) {
    QFile f(GermanFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << GermanFile().toStdString();
    // Bytes that are not UTF-8 decode to the replacement character, which the next check looks
    // for.
    const QString text = QString::fromUtf8(f.readAll());
    ASSERT_FALSE(text.contains(QChar::ReplacementCharacter)); // valid UTF-8
    QStringList keys;
    for (const QString &line : text.split('\n')) {
        // The end of the last line leaves an empty piece after the split, which is skipped like a
        // blank line.
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        ASSERT_TRUE(line.contains('=')) << line.toStdString();
        EXPECT_FALSE(line.endsWith('\r')) << line.toStdString();
        // Split at the first '=', as the lookup does, so a value may hold further ones.
        const QString key = line.left(line.indexOf('='));
        const QString value = line.mid(line.indexOf('=') + 1);
        // A second line for a key would never be reached.
        EXPECT_FALSE(keys.contains(key, Qt::CaseInsensitive)) << key.toStdString();
        keys.append(key);
        // Compares how often each placeholder occurs. "Archive not exist - %s" has one %s, so its
        // German text needs exactly one; otherwise an argument would be lost or left without a
        // place.
        for (const char *ph : {"%s", "%d"})
            EXPECT_EQ(key.count(ph), value.count(ph)) << key.toStdString();
        // Blanks at the ends of a key are part of the text and so of its translation.
        EXPECT_EQ(key.endsWith(' '), value.endsWith(' ')) << key.toStdString();
        EXPECT_EQ(key.startsWith(' '), value.startsWith(' ')) << key.toStdString();
    }
    // These three describe the language itself. If one were missing, its key word would be found
    // in place of a name or an address.
    for (const char *required : {"LanguageName", "Translator", "TranslatorEmail"})
        EXPECT_TRUE(keys.contains(required)) << required;
}

} // namespace
