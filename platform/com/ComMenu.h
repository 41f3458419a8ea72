// A menu that records what a context-menu handler inserts: the host reads
// the items back to show them, tests to check them. Item texts keep any
// length. Positions follow the Windows rules for MF_BYPOSITION: inserting at
// a position past the end appends.
#pragma once

#include <string>
#include <vector>

#include "platform/com/ComTypes.h"

namespace com {

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;

struct TMenuItem {
    bool separator = false;
    UINT id = 0;
    std::string text;     // with its '&' accelerator marks
    std::string icon;     // an icon name, empty for none
};

class TMenu {
  public:
    std::vector<TMenuItem> Items;
};

// Inserts before `position` (MF_BYPOSITION; other positioning is refused).
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR id, const std::string &text);
// The icon shown beside the item at `position` (the menu bitmap on Windows).
BOOL SetMenuItemIcon(HMENU menu, UINT position, const std::string &icon);

// The text without its accelerator marks ("E&xtract" -> "Extract", "&&" -> "&").
std::string StripAccelerators(const std::string &text);

} // namespace com
