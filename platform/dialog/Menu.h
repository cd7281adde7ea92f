#pragma once
// Popup menus: built anew each time they are shown and gone when they close.

#include <string>
#include <vector>

namespace velmora::dlg {

struct MenuItem {
    int command = 0; // the command the owner receives when the entry is chosen
    std::string text;
    bool grayed = false; // MF_GRAYED: drawn gray, cannot be chosen
};

struct PopupMenu {
    std::vector<MenuItem> items; // in display order
    int defaultCommand = 0;      // the entry drawn in bold (0: none); may be grayed

    void Append(int command, std::string text) { items.push_back(MenuItem{command, std::move(text), false}); }
    void Gray(int command) {
        for (MenuItem& item : items)
            if (item.command == command)
                item.grayed = true;
    }
    const MenuItem* Find(int command) const {
        for (const MenuItem& item : items)
            if (item.command == command)
                return &item;
        return nullptr;
    }
};

} // namespace velmora::dlg
