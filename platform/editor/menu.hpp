// A native context menu as the editor's platform shows it: submenus and
// plain items with text ids (no accelerators). The item the user chooses
// comes back as its id.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace vremo_plugin::platform::editor::menu {

struct MenuItem {
    std::string id;
    std::string title;
    bool enabled = true;
    bool operator==(const MenuItem&) const = default;
};

struct Submenu;
using MenuEntry = std::variant<MenuItem, Submenu>;

struct Submenu {
    std::string title;
    bool enabled = true;
    std::vector<MenuEntry> children;
    bool operator==(const Submenu&) const = default;
};

} // namespace vremo_plugin::platform::editor::menu
