// Model of a native context menu: submenus and plain items with text ids.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace vremo_plugin::framework::menu {

struct MenuItem {
    std::string id;
    std::string title;
    bool enabled = true;
};

struct Submenu;
using MenuEntry = std::variant<MenuItem, Submenu>;

struct Submenu {
    std::string title;
    bool enabled = true;
    std::vector<MenuEntry> children;
};

} // namespace vremo_plugin::framework::menu
