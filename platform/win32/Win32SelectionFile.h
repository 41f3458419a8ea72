// The selection file that hands a file manager's selection to Kvarn: one
// absolute path per line (UTF-8, LF-terminated). Each call writes its own
// file under a unique name in a per-user folder of mode 0700, and the path of
// that file travels on Kvarn's command line ("Kvarn /e FILE"); Kvarn reads it
// and deletes it. A fixed name in the shared temporary folder would let
// another user plant or read a selection and let two menus overwrite each
// other's file. Paths here are native ('/'), not inside paths.
#pragma once

#include <string>
#include <vector>

namespace win32 {

// The per-user folder, created 0700 when missing:
// $XDG_RUNTIME_DIR/sorvanezip when that variable names a folder, else
// $XDG_CACHE_HOME/sorvanezip/selections (or ~/.cache/...). Empty, with
// `error` set, when it cannot be made or is not a private folder of ours
// (a link, another owner, open to others).
std::string SelectionFolder(std::string &error);

// Writes `paths` to a new file in SelectionFolder() and returns its path;
// empty with `error` set on failure. A path holding CR or LF is refused
// (it would read back as two paths), as is an empty list.
std::string WriteSelectionFile(const std::vector<std::string> &paths, std::string &error);

// Reads a file written by WriteSelectionFile and deletes it. Only a regular
// file of ours directly inside SelectionFolder() is accepted and deleted,
// so that the argument can never make Kvarn remove some other file; it is
// opened without following links. False with `error` set when refused,
// unreadable, empty, or when a line holds a CR.
bool ReadSelectionFile(const std::string &file, std::vector<std::string> &paths,
                       std::string &error);

} // namespace win32
