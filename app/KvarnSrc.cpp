// Program start and settings: the command line, the folders, the settings in
// the registry store, the numbered lists and the help file.
//
// Every call opens the keys it needs and closes them again, so that the
// window's reading thread and the UI thread never share a handle; the store
// itself is locked. Problems of the store (a damaged file) are shown after
// each call through the message-box hook, so that the first settings read at
// start tells the user, and the program goes on with the defaults.
#include "app/KvarnSrc.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QUrl>
#include <mutex>

#include "app/LangFiles.h"
#include "engine/listing/duvFormats.h"
#include "platform/win32/Win32Hooks.h"
#include "platform/win32/Win32Registry.h"

namespace kvarn {

// Reads the command line into a TCommandLine and moves settings and numbered lists between the
// registry store and memory. The settings calls open their key through OpenProgramSubkey, which
// lets OpenSettingsKey rebuild a missing key tree, and they end with ShowStoreProblems. Numbers
// are kept as text and checked against a range when read. The program folder and the URL hook are
// the shared state, both under stateMutex. Loading the settings also hands the font and the saved
// language on to TLanguages.
const char *const kProgramKey = "Software\\Qorvel\\SorvaneZIP";

const std::vector<std::string> &ArchiveExtensions() {
    // Built on the first call and then shared by reference. TSettings::Associated is indexed in
    // this order, so the table must stay the same for the whole run.
    static const std::vector<std::string> extensions = AssociableExtensions();
    return extensions;
}

namespace {

using win32::TRegistry;

// Guards programDir and openUrlHook. It is not recursive, so no function that takes it may be
// called while it is held.
std::mutex stateMutex;
QString programDir;
TOpenUrlHook openUrlHook;

const char *const kSubkeys[] = {"Histories", "Favorites", "Settings", "InstallDir", "Temporary"};

std::string Key(const QString &sub) {
    return std::string(kProgramKey) + "\\" + sub.toStdString();
}

// Opens a subkey of the program key, recreating the keys when it is missing.
bool OpenProgramSubkey(TRegistry &reg, const QString &sub) {
    // Tried first without creating, so that a missing tree is rebuilt with its whole set of
    // subkeys and not just the one asked for.
    if (reg.OpenKey(Key(sub), false))
        return true;
    OpenSettingsKey();
    // The create flag is still needed: OpenSettingsKey makes nothing when the program key exists
    // and only this subkey is missing.
    return reg.OpenKey(Key(sub), true);
}

int ReadInt(const TRegistry &reg, const char *name, int def, int lo, int hi) {
    bool ok = false;
    // An absent value reads as empty text, fails toInt and gives the default. With the range 0 to
    // 1000 and the default 10, " 25 " gives 25, while "1001" and "abc" give 10.
    const int v = QString::fromStdString(reg.ReadString(name)).trimmed().toInt(&ok);
    return ok && v >= lo && v <= hi ? v : def;
}

QString ReadText(const TRegistry &reg, const char *name, const QString &def) {
    // Only an absent value gives the default. One that is present but empty stays empty, which is
    // why LoadSettings checks FontName once more.
    if (!reg.ValueExists(name))
        return def;
    return QString::fromStdString(reg.ReadString(name));
}

void Write(TRegistry &reg, const char *name, const QString &value) {
    reg.WriteString(name, value.toStdString());
}

void Write(TRegistry &reg, const char *name, int value) {
    reg.WriteString(name, std::to_string(value));
}

} // namespace

// --- command line ---------------------------------------------------------------

TCommandLine ParseCommandLine(const QStringList &args) {
    TCommandLine cmd;
    if (args.isEmpty())
        return cmd;
    const QString &first = args.first();
    // Compares the whole argument, so "/e" does not match "/ea" and the order of the mode table
    // does not matter.
    auto is = [&](const char *sw) {
        return first.compare(QLatin1String(sw), Qt::CaseInsensitive) == 0;
    };
    if (is("/uninstall")) {
        cmd.Uninstall = true;
        return cmd;
    }
    static const struct {
        const char *text;
        int mode;
    } modes[] = {{"/e", 3}, {"/ea", 2}, {"/a", 1}, {"/aa", 0}};
    for (const auto &m : modes)
        if (is(m.text)) {
            cmd.Mode = m.mode;
            cmd.SwitchGiven = true;
            // value(1) gives an empty string when nothing follows the switch, where at(1) would be
            // out of range.
            cmd.SelectionFile = args.value(1);
            return cmd;
        }
    if (is("/reg")) {
        cmd.Register = true;
        return cmd;
    }
    // The arguments "/home/a/My" and "Files.zip" become "/home/a/My Files.zip". Text that starts
    // with a quote but has no second one loses only the first.
    QString raw = args.join(QLatin1Char(' '));
    if (raw.startsWith(QLatin1Char('"'))) {
        raw.remove(0, 1);
        const int quote = raw.indexOf(QLatin1Char('"'));
        if (quote >= 0)
            raw.truncate(quote);
    }
    cmd.ArchiveArg = raw;
    return cmd;
}

// --- folders ----------------------------------------------------------------------

QString ProgramDir() {
    std::lock_guard<std::mutex> lock(stateMutex);
    // Without an application object the folder stays empty and is not remembered, so a later call
    // can still find it. A folder set by SetProgramDir is kept.
    if (programDir.isEmpty() && QCoreApplication::instance())
        programDir = QCoreApplication::applicationDirPath();
    return programDir;
}

void SetProgramDir(const QString &dir) {
    std::lock_guard<std::mutex> lock(stateMutex);
    programDir = QDir::cleanPath(dir);
}

QString TempDir() {
    return QDir::cleanPath(QDir::tempPath());
}

// --- first run -------------------------------------------------------------------

bool FirstRunFontStep() {
    static const char *const fontKeys[] = {
        "Software\\Microsoft\\Windows\\CurrentVersion\\Fonts",
        "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"};
    bool wrote = false;
    const QString font = QDir(ProgramDir()).filePath(QStringLiteral("S12SYS.FON"));
    TRegistry user(win32::HKEY_CURRENT_USER);
    TRegistry fonts(win32::HKEY_LOCAL_MACHINE);
    // This must run before any call that goes through OpenSettingsKey, because that creates
    // "Software\\Qorvel" and the run would no longer count as the first.
    const bool firstRun = !user.KeyExists("Software\\Qorvel") && QFileInfo(font).isFile();
    // The fonts table always exists on the system the step was made for; in
    // our store the second key stands for it and is made on the first run.
    const bool opened = fonts.OpenKey(fontKeys[0], false) || fonts.OpenKey(fontKeys[1], firstRun);
    // A font that is already entered is kept; only an empty entry is filled.
    if (firstRun && opened && fonts.ReadString("System").empty())
        wrote = fonts.WriteString("System", font.toStdString());
    // The system keeps its font table across starts; a process-wide font
    // does not, so the entered font is added again on every start.
    const QString entered = opened ? QString::fromStdString(fonts.ReadString("System")) : QString();
    if (!entered.isEmpty() && QFileInfo(entered).isFile() && QCoreApplication::instance())
        QFontDatabase::addApplicationFont(entered);
    ShowStoreProblems();
    return wrote;
}

void ShowStoreProblems() {
    for (const std::string &problem : win32::RegTakeStoreProblems())
        win32::MessageBox(problem, win32::ApplicationTitle(), win32::MB_OK | win32::MB_ICONWARNING);
}

// --- settings ---------------------------------------------------------------------

bool OpenSettingsKey() {
    TRegistry reg(win32::HKEY_CURRENT_USER);
    bool ok = reg.OpenKey("Software", false) && reg.OpenKey("Software\\Qorvel", false) &&
              reg.OpenKey(kProgramKey, false);
    if (!ok) {
        // The program key is not created by name. Creating the subkeys brings it into being, and
        // the open after the loop, without the create flag, confirms that.
        for (const char *sub : kSubkeys)
            reg.OpenKey(Key(QString::fromLatin1(sub)), true);
        ok = reg.OpenKey(kProgramKey, false);
    }
    ShowStoreProblems();
    return ok;
}

void LoadSettings(TSettings &s) {
    // A fresh TSettings supplies the defaults, so a missing value resets its field whatever s held
    // before. If the key cannot be opened, those fields keep their old contents.
    const TSettings def;
    TRegistry reg(win32::HKEY_CURRENT_USER);
    if (OpenProgramSubkey(reg, QStringLiteral("Settings"))) {
        s.HistoryNumber = ReadInt(reg, "HistoryNumber", def.HistoryNumber, 0, 1000);
        s.FavoriteNumber = ReadInt(reg, "FavoriteNumber", def.FavoriteNumber, 0, 1000);
        s.FontName = ReadText(reg, "FontName", def.FontName);
        if (s.FontName.isEmpty())
            s.FontName = def.FontName;
        s.FontSize = ReadInt(reg, "FontSize", def.FontSize, 1, 400);
        s.EV = ReadText(reg, "EV", def.EV);
        s.EVParam = ReadText(reg, "EVParam", def.EVParam);
        s.SupportMail = ReadText(reg, "SupportMail", def.SupportMail);
        s.HomePage = ReadText(reg, "HomePage", def.HomePage);
    }
    TLanguages::Instance().SetGlobalFont(s.FontName, s.FontSize);
    // Sized from the table on each load, so that index i means the same extension in both.
    s.Associated.assign(ArchiveExtensions().size(), false);
    for (std::size_t i = 0; i < ArchiveExtensions().size(); ++i) {
        // A new object for each extension, so that a failed open cannot leave the key of the
        // previous extension in use.
        TRegistry ext(win32::HKEY_CLASSES_ROOT);
        s.Associated[i] = ext.OpenKey(ArchiveExtensions()[i], false) &&
                          QString::fromStdString(ext.ReadString(""))
                                  .compare(QLatin1String("Tessam"), Qt::CaseInsensitive) == 0;
    }
    ShowStoreProblems();
}

void LoadViewSettings(TSettings &s) {
    TRegistry reg(win32::HKEY_CURRENT_USER);
    if (OpenProgramSubkey(reg, QStringLiteral("Settings"))) {
        s.LanguageFile = ReadText(reg, "LanguageFile", QString());
        // -1 means no sort column and 0 to 6 are the columns of the list; a stored 7 gives -1.
        s.LastSort = ReadInt(reg, "LastSort", -1, -1, 6);
        s.SortOrder = ReadInt(reg, "SortOrder", 0, 0, 1);
    }
    // Restore is also false for a file that was read but is not among the scanned ones. The path
    // is dropped then too, and the next save stores English.
    if (!TLanguages::Instance().Restore(s.LanguageFile))
        s.LanguageFile.clear();
    ShowStoreProblems();
}

void SaveSettings(const TSettings &s) {
    TRegistry reg(win32::HKEY_CURRENT_USER);
    if (OpenProgramSubkey(reg, QStringLiteral("Settings"))) {
        Write(reg, "LanguageFile", s.LanguageFile);
        Write(reg, "LastSort", s.LastSort);
        Write(reg, "SortOrder", s.SortOrder);
    }
    ShowStoreProblems();
}

// SupportMail and HomePage are read by LoadSettings but not written here, so values entered in the
// store by hand survive.
void SaveOptions(const TSettings &s) {
    TRegistry reg(win32::HKEY_CURRENT_USER);
    if (OpenProgramSubkey(reg, QStringLiteral("Settings"))) {
        Write(reg, "FontName", s.FontName);
        Write(reg, "FontSize", s.FontSize);
        Write(reg, "HistoryNumber", s.HistoryNumber);
        Write(reg, "FavoriteNumber", s.FavoriteNumber);
        Write(reg, "EV", s.EV);
        Write(reg, "EVParam", s.EVParam);
    }
    ShowStoreProblems();
}

// --- numbered lists -----------------------------------------------------------------

QStringList ReadMruList(const QString &key, int length) {
    QStringList list;
    TRegistry reg(win32::HKEY_CURRENT_USER);
    if (OpenProgramSubkey(reg, key)) {
        // A smaller length only hides the entries beyond it; they stay in the store.
        for (int i = 0; i < length; ++i) {
            const std::string v = reg.ReadString(std::to_string(i));
            if (v.empty())
                break;
            list.append(QString::fromStdString(v));
        }
    }
    ShowStoreProblems();
    return list;
}

bool AddMruValue(const QString &key, int length, const QString &text) {
    if (length <= 0 || text.isEmpty())
        return false;
    bool added = false;
    TRegistry reg(win32::HKEY_CURRENT_USER);
    if (OpenProgramSubkey(reg, key)) {
        const QStringList current = ReadMruList(key, length);
        // A text already in the list keeps its place; it is not moved to the front.
        if (!current.contains(text, Qt::CaseInsensitive)) {
            // Works from the top down so that each value is copied before it is overwritten. With
            // length 3 and A, B stored, B goes to "2", A to "1" and the new text to "0".
            for (int i = length - 1; i >= 1; --i) {
                const std::string prev = reg.ReadString(std::to_string(i - 1));
                if (!prev.empty())
                    reg.WriteString(std::to_string(i), prev);
            }
            added = reg.WriteString("0", text.toStdString());
        }
    }
    ShowStoreProblems();
    return added;
}

void ClearMruList(const QString &key) {
    TRegistry reg(win32::HKEY_CURRENT_USER);
    // No length is used, so entries beyond the present list length go as well.
    if (OpenProgramSubkey(reg, key))
        for (int i = 0; reg.DeleteValue(std::to_string(i)); ++i) {
        }
    ShowStoreProblems();
}

// --- help ----------------------------------------------------------------------------

TOpenUrlHook SetOpenUrlHook(TOpenUrlHook hook) {
    std::lock_guard<std::mutex> lock(stateMutex);
    // After the swap the parameter holds the previous hook, which the caller can set again later.
    std::swap(openUrlHook, hook);
    return hook;
}

bool OpenUrl(const QUrl &url) {
    TOpenUrlHook hook;
    {
        // The hook is copied under the lock and called after it is released, so a hook may itself
        // call SetOpenUrlHook or ProgramDir without a deadlock.
        std::lock_guard<std::mutex> lock(stateMutex);
        hook = openUrlHook;
    }
    return hook ? hook(url) : QDesktopServices::openUrl(url);
}

void OpenHelp() {
    const QString help = QDir(ProgramDir()).filePath(QStringLiteral("Kvarn.chm"));
    if (!QFileInfo(help).isFile()) {
        win32::MessageBox(
            TranslateText(QStringLiteral("Cannot find help file Kvarn.chm!")).toStdString(),
            win32::ApplicationTitle(), win32::MB_OK);
        return;
    }
    OpenUrl(QUrl::fromLocalFile(help));
}

} // namespace kvarn
