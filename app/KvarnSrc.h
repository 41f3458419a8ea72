// Program start and settings of the archiver: the command line, the folders
// the program works with, the settings in the registry store with their
// defaults, the numbered lists (History, Favorites) and the help file.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

class QUrl;
class QWidget;

namespace kvarn {

// What the command line asked for.
struct TCommandLine {
    bool Uninstall = false;   // "/uninstall"
    bool Register = false;    // "/reg"
    bool SwitchGiven = false; // one of the four mode switches
    int Mode = -1;            // "/aa" 0, "/a" 1, "/ea" 2, "/e" 3; -1 without a switch
    QString ArchiveArg;       // the archive to open (raw text, quoting rule applied)
    QString SelectionFile;    // after a mode switch: the file that lists the selection
};

// Parses the arguments after the program's path (argv[1...]). Only the first
// is compared with the switches (whole, without regard to case); a mode
// switch takes the next argument as the selection file. Without a
// switch the archive is taken from the raw command line, which here is the
// arguments joined by single blanks: text that begins with a double quote
// ends before the next one, so a path split at its blanks opens as a whole.
TCommandLine ParseCommandLine(const QStringList &args);

// Folders recorded at start, in the outside form without a trailing '/': the
// program's own folder (with the "Languages" folder, the help file and the
// self-extractor stub) and the temporary folder. Tests may set the program
// folder.
QString ProgramDir();
void SetProgramDir(const QString &dir);
QString TempDir();

// The program key below HKEY_CURRENT_USER, with '\' separators.
extern const char *const kProgramKey; // "Software\\Qorvel\\SorvaneZIP"

// First run (no "Software\\Qorvel" under HKEY_CURRENT_USER yet): the font
// S12SYS.FON of the program's folder is entered as "System" in the fonts key
// under HKEY_LOCAL_MACHINE when that value is empty; true when it was. A font
// entered there (now or by an earlier run) is made available to the program.
bool FirstRunFontStep();

// Shows, through the message-box hook, every problem the registry store met
// (a damaged settings file, a file it could not write); the program goes on
// with defaults. The settings calls below do this themselves.
void ShowStoreProblems();

// The archive extensions that can be associated with the program, in the
// order of the options dialog: the format table's, sorted (".ACE" ... ".ZOO").
const std::vector<std::string> &ArchiveExtensions();

// The persisted settings ("Settings" key) with their defaults.
struct TSettings {
    int HistoryNumber = 10;
    int FavoriteNumber = 10;
    QString FontName = "System";
    int FontSize = 9;
    QString EV; // external viewer; empty: the desktop's default program for the file
    QString EVParam;
    QString LanguageFile; // empty: English
    int LastSort = -1;
    int SortOrder = 0; // 0 ascending, 1 descending
    // Where "User feedback"/"Contact" and the home-page item lead.
    QString SupportMail = "support@sorvanezip.example";
    QString HomePage = "https://www.sorvanezip.example/";
    // Read by LoadSettings: whether each of kArchiveExtensions is associated
    // (its key's default value under HKEY_CLASSES_ROOT is "Tessam", any case).
    std::vector<bool> Associated = std::vector<bool>(ArchiveExtensions().size());
};

// Opens (recreating when missing) the program key and its subkeys; true when it is there.
bool OpenSettingsKey();
// HistoryNumber ... EVParam; the font is given to the global font. A value
// that is absent or not a number in range gives its default.
void LoadSettings(TSettings &s);
// LanguageFile, LastSort, SortOrder; a saved language is restored in
// TLanguages (Files() must be scanned first). When it cannot be restored,
// LanguageFile is left empty (English).
void LoadViewSettings(TSettings &s);
void SaveSettings(const TSettings &s); // LanguageFile, LastSort, SortOrder
// FontName, FontSize, HistoryNumber, FavoriteNumber, EV, EVParam.
void SaveOptions(const TSettings &s);

// Numbered lists: "Histories" and "Favorites" (subkeys of the program key).
// Reading stops at the first missing or empty value.
QStringList ReadMruList(const QString &key, int length);
// True when the text was added as "0", the others moving up by one and the
// value at length-1 falling off; false when it was already in the list (any
// case), or when the text is empty or the length is not positive.
bool AddMruValue(const QString &key, int length, const QString &text);
// Deletes "0", "1", ... until a deletion fails.
void ClearMruList(const QString &key);

// The shell's "Open" for a file or a link: QDesktopServices::openUrl unless a
// hook is set (tests set one so that nothing is started). Returns the
// previous hook.
using TOpenUrlHook = std::function<bool(const QUrl &)>;
TOpenUrlHook SetOpenUrlHook(TOpenUrlHook hook);
bool OpenUrl(const QUrl &url);

// Opens the help file through the shell's "Open" (OpenUrl);
// shows the missing-file message through the message-box hook when it is not
// there.
void OpenHelp();

// The About box (TAboutBox, DlgAbout.h), created once and shown modal.
void ShowAboutBox(QWidget *parent);

} // namespace kvarn
