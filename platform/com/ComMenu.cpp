// The recording menu.
#include "platform/com/ComMenu.h"

namespace com {

// Keeps menu items in display order and turns their texts into plain labels. An insertion shifts
// the items behind it, so SetMenuItemIcon must be given the position an item has at that moment.
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR id, const std::string &text) {
    if (!menu || (flags & MF_BYPOSITION) == 0) return 0;
    TMenuItem item;
    item.separator = (flags & MF_SEPARATOR) != 0;
    item.id = item.separator ? 0 : static_cast<UINT>(id);
    if (!item.separator) item.text = text;
    auto &items = menu->Items;
    const size_t at = position < items.size() ? position : items.size();
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    return 1;
}

BOOL SetMenuItemIcon(HMENU menu, UINT position, const std::string &icon) {
    if (!menu || position >= menu->Items.size()) return 0;
    menu->Items[position].icon = icon;
    return 1;
}

std::string StripAccelerators(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            // The extra ++i consumes the second mark of a pair: "A&&B" gives "A&B", while a single
            // or trailing '&' is dropped.
            if (i + 1 < text.size() && text[i + 1] == '&') out += '&', ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

} // namespace com
