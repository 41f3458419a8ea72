// The file managers' action files that run kvarn-shell, which builds the
// extension's menu and runs the chosen entry: a Dolphin service menu, three
// Nautilus scripts and three Thunar custom actions (entries of uca.xml). The
// actions name the entries by offset, so the extension decides for the
// actual selection whether an entry opens, extracts or adds.
//
// Every file we write carries kMarker, and every uca.xml entry a unique-id
// starting "sorvanezip-", so that removal takes exactly what was added.
// Shared by KvarnExt.so (registration) and kvarn-shell (the packaged
// service menu).
#pragma once

#include <string>
#include <vector>

namespace shellactions {

inline constexpr const char *kMarker = "SorvaneZIP context menu (kvarn-shell)";
inline constexpr const char *kDolphinFileName = "sorvanezip-servicemenu.desktop";
inline constexpr const char *kNautilusFolder = "SorvaneZIP";
inline constexpr const char *kSubmenu = "SorvaneZIP";

struct TAction {
    int Offset;
    const char *Id;    // Dolphin action name; "sorvanezip-" + Id in uca.xml
    const char *Label; // also the Nautilus script's file name
};
const std::vector<TAction> &Actions();

// `launcher` is kvarn-shell's full path, or a bare name found on PATH.
std::string DolphinServiceMenu(const std::string &launcher);
std::string NautilusScript(const std::string &launcher, int offset);

// The uca.xml text with our entries added (any earlier ones of ours are
// replaced); the user's text is kept byte for byte. An empty `uca` starts a
// new file. False when the text has no <actions> element to add to.
bool AddToUca(const std::string &uca, const std::string &launcher, std::string &out);
// The text without our entries; unchanged when there are none.
std::string RemoveFromUca(const std::string &uca);
// Whether the text still holds any action at all.
bool UcaHasActions(const std::string &uca);

// Quoting of one argument for a desktop entry's Exec key (quoting rules of
// the Desktop Entry Specification, then the string escapes of its values).
std::string QuoteExecArgument(const std::string &arg);
// Quoting for a POSIX shell and for g_shell_parse_argv: single quotes.
std::string QuoteShell(const std::string &arg);

} // namespace shellactions
