// The file associations of a freedesktop.org desktop: which program opens a
// MIME type, the MIME types of a file extension, and the user copies of our
// menu entry (.desktop file) and MIME package.
//
// The desktop's own tools do the work, so that every desktop sees the same
// state the file manager does: `xdg-mime default` associates, `xdg-mime
// query default` reads, `update-mime-database` and `update-desktop-database`
// refresh the user's databases. They are started with an argument vector
// (posix_spawnp), never through a shell. Restoring an earlier default edits
// the user's own mimeapps.list line directly, since xdg-mime can set a
// default but not take one away. No Qt here: paths and texts are native.
#pragma once

#include <string>
#include <vector>

namespace shell {

// Runs `argv` (argv[0] looked up on PATH) and waits for it; its standard
// output goes to `out` when given, its error output is dropped. The exit
// status, or -1 with `error` set when it could not be started or ended by a
// signal.
int RunProgram(const std::vector<std::string> &argv, std::string *out, std::string &error);

// The user's folders of the XDG base directories, without a trailing '/':
// $XDG_DATA_HOME or ~/.local/share, $XDG_CONFIG_HOME or ~/.config; the
// system data folders of $XDG_DATA_DIRS or /usr/local/share:/usr/share.
std::string DataHome();
std::string ConfigHome();
std::vector<std::string> DataDirs();

// What the program installs for the desktop: the menu entry and the MIME
// package, by file name and content.
struct TDesktopFiles {
    std::string DesktopId;     // "sorvanezip.desktop"
    std::string DesktopEntry;  // the .desktop file's text
    std::string MimeName;      // "sorvanezip.xml"
    std::string MimePackage;   // the MIME package's text
};

// Puts the user copies in DataHome()/applications and DataHome()/mime/packages
// when no system folder holds the file, then refreshes the user's databases.
// A user copy of ours is rewritten so that it names the program running now.
// False with `error` naming the file and the cause.
bool InstallUserFiles(const TDesktopFiles &files, std::string &error);
// Removes the user copies (never the system ones) and refreshes the databases.
bool RemoveUserFiles(const TDesktopFiles &files, std::string &error);

// The MIME types the desktop gives a file name ending in `extension` (".ZIP"
// or "zip", any case), from the globs2 files of DataHome() and DataDirs(),
// the user's first. Empty when the database knows none.
std::vector<std::string> MimeTypesOfExtension(const std::string &extension);

// `xdg-mime query default TYPE`: the desktop id of the default program, or
// empty when none.
std::string QueryDefault(const std::string &mimeType);
// `xdg-mime default ID TYPE`; false with `error` when it fails.
bool SetDefault(const std::string &desktopId, const std::string &mimeType, std::string &error);

// The user's own choice for a type: the line of the [Default Applications]
// group of ConfigHome()/mimeapps.list. False when the file has none.
bool UserDefault(const std::string &mimeType, std::string &value);
// Puts that line back as it was: `present` false removes it. The file is
// rewritten through a temporary file; false with `error` on failure.
bool RestoreUserDefault(const std::string &mimeType, bool present, const std::string &value,
                        std::string &error);

} // namespace shell
