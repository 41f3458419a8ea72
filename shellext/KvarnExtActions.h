// Putting the file managers' action files into the user's folders and taking
// them out again: the Dolphin service menu in $XDG_DATA_HOME/kio/servicemenus,
// the Nautilus scripts in $XDG_DATA_HOME/nautilus/scripts/SorvaneZIP, the
// Thunar actions merged into $XDG_CONFIG_HOME/Thunar/uca.xml (defaults
// ~/.local/share and ~/.config).
//
// Installation reports the folders and files it had to create; removal is
// given that list back and removes them again when nothing else is in them,
// so the user's folders end as they were.
#pragma once

#include <string>
#include <vector>

namespace kvarnext {

// `created` receives the folders and files that did not exist before.
bool InstallUserActions(const std::string &launcher, std::vector<std::string> &created,
                        std::string &error);
// Removes our files and entries; then each path of `created` that holds
// nothing of the user's (an empty folder, a uca.xml without actions).
bool RemoveUserActions(const std::vector<std::string> &created, std::string &error);

} // namespace kvarnext
