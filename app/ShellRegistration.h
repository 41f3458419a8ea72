// The archive types' associations with the program, the registration of the
// shell extension, and uninstallation.
//
// An association lives in two places: the registry store (the extension's
// key names the file type "Tessam", which describes the program) and the
// desktop (the default program of the extension's MIME types is our menu
// entry, through shell::SetDefault). What was there before is remembered
// when we first change it, in the store: the extension key's earlier default
// in its value "SorvaneZIP.Before", the user's earlier desktop choice per
// MIME type in the key "SorvaneZIP.MimeDefaults". Un-associating and
// uninstalling put those back and change nothing we did not set.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "platform/shell/DesktopAssociations.h"

namespace kvarn {

// The program's file-type identifier and the desktop's id of our menu entry.
extern const char *const kFileTypeId;   // "Tessam"
extern const char *const kDesktopId;    // "sorvanezip.desktop"

// Our menu entry (naming the program in ProgramDir()) and MIME package.
shell::TDesktopFiles DesktopFiles();

// Whether each extension of ArchiveExtensions() is associated: its registry
// key names our type (we associated it) and every MIME type the desktop
// gives it still opens with our entry (nobody chose another program since).
// The key is needed because the desktop also opens with us, unasked, a type
// for which ours is the only program that declares it.
std::vector<bool> ReadAssociationState();

// Associates the extensions marked in `on` and un-associates those marked
// in `off` (indexes of ArchiveExtensions()); a MIME type shared with an
// extension that stays associated is left ours. Installs our user files
// first. False with `error` naming what failed; what was done stays done.
bool ApplyAssociations(const std::vector<bool> &on, const std::vector<bool> &off,
                       std::string &error);

// Loads KvarnExt from the program's folder and calls DllRegisterServer, then
// writes the context-menu handler keys. Every failure is shown (naming the
// file and the cause) and answers false.
bool RegisterShellExtension();

// Options > "File Associations..." and "/reg": asks first, associates every
// extension, writes the file type, InstallDir and registers the shell
// extension. False when the user said No or something failed (shown).
bool AssociateArchives();

// Options > "File Associations...": AssociateArchives, then the success text.
void FileAssociationSet1Click();

// "/uninstall": unregisters the shell extension, puts back every extension
// and desktop default we changed, removes the file type, the handler keys,
// our user files and the program key (the vendor key too when it is empty
// afterwards). The exit status: 0 when done, 1 when stopped by a failure
// (shown).
int UninstallRegistration();

} // namespace kvarn
