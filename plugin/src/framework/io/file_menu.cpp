/*
 * Builds a nested menu from a scanned folder tree and maps an item's id back to a file path.
 * build_folder_submenu walks the tree recursively. It threads one MenuBuild record holding the id
 * prefix, the pinned stem, the stop check, the current folder chain and the count of folders
 * dropped for depth. Each item id is the prefix followed by the folder names and the file name,
 * joined with kMenuIdSeparator. menu_item_id_to_path splits such an id again and rejects any piece
 * that is not a plain name.
 */
#include "plugin/src/framework/io/file_menu.hpp"

#include <algorithm>

namespace vremo_plugin::framework::io::file {

namespace fs = std::filesystem;

namespace {

// For prefix {"a","b"} and file "x.p", the id is id_prefix, then "a", the separator, "b", the
// separator, and "x.p".
std::string menu_item_id(std::string_view id_prefix, const FlatPath& prefix, std::string_view file_name) {
    std::string id(id_prefix);
    for (const auto& folder : prefix) {
        id += folder;
        id += kMenuIdSeparator;
    }
    id += file_name;
    return id;
}

// Whether `folder`, as a submenu with `levels` menu levels for itself and
// what lies below it, would hold an item.
bool shows_items(const FileFolder& folder, size_t levels) {
    // levels counts the submenu being built, so with levels 1 only the folder's own files show;
    // files two folders below the top need at least 3 levels from the top.
    if (levels == 0) return false;
    if (!folder.files.empty()) return true;
    return std::any_of(folder.folders.begin(), folder.folders.end(),
                       [&](const FileFolder& sub) { return shows_items(sub, levels - 1); });
}

struct MenuBuild {
    std::string_view id_prefix;
    std::optional<std::string_view> pinned_stem;
    framework::util::StopCheck stop;
    FlatPath prefix;
    size_t folders_left_out = 0;
};

// The submenu of `folder`, which has `levels` menu levels (its own included).
menu::Submenu build_folder_submenu(const FileFolder& folder, size_t levels, MenuBuild& build) {
    menu::Submenu menu{folder.name, true, {}};
    // Pinning applies only at the top level, where prefix is still empty.
    const bool pin_here = build.prefix.empty() && build.pinned_stem;
    const auto pinned = [&](const FileLeaf& file) {
        return pin_here && stem_of(file.name) == *build.pinned_stem;
    };
    const auto add_file = [&](const FileLeaf& file) {
        build.stop();
        menu.children.emplace_back(menu::MenuItem{menu_item_id(build.id_prefix, build.prefix, file.name),
                                                  std::string(stem_of(file.name)), true});
    };
    // Pinned files go first, then submenus, then the remaining files, so pinned presets lead the
    // top menu.
    for (const auto& file : folder.files)
        if (pinned(file)) add_file(file);
    for (const auto& sub : folder.folders) {
        build.stop();
        // Folders with no file at any depth are skipped without being counted; only folders whose
        // files lie beyond the depth limit add to folders_left_out.
        if (sub.is_empty()) continue;
        if (!shows_items(sub, levels - 1)) {
            ++build.folders_left_out;
            continue;
        }
        // The folder is pushed for the recursive call, so nested ids carry the folder chain, and
        // popped afterwards so sibling folders do not inherit it.
        build.prefix.push_back(sub.name);
        menu.children.emplace_back(build_folder_submenu(sub, levels - 1, build));
        build.prefix.pop_back();
    }
    for (const auto& file : folder.files)
        if (!pinned(file)) add_file(file);
    return menu;
}

bool is_plain_name(std::string_view piece) {
    return !piece.empty() && piece != "." && piece != ".." && piece.find('/') == std::string_view::npos &&
           piece.find('\0') == std::string_view::npos;
}

} // namespace

menu::Submenu create_menu_with_pinned_root_file_stem(const FileFolder& tree, std::string_view id_prefix,
                                                     std::string_view empty_text,
                                                     std::optional<std::string_view> pinned_stem,
                                                     size_t max_depth, size_t* folders_left_out,
                                                     framework::util::StopCheck stop) {
    MenuBuild build{id_prefix, pinned_stem, stop, {}, 0};
    // A max_depth of 0 is raised to 1, so the top folder's own files always show.
    menu::Submenu menu = build_folder_submenu(tree, std::max<size_t>(max_depth, 1), build);
    if (folders_left_out) *folders_left_out = build.folders_left_out;
    // An empty result becomes one disabled placeholder item; folders_left_out has already been
    // reported by this point.
    if (menu.children.empty())
        return menu::Submenu{"", true, {menu::MenuItem{"", std::string(empty_text), false}}};
    return menu;
}

std::optional<fs::path> menu_item_id_to_path(std::string_view id, const fs::path& root) {
    fs::path path = root;
    for (;;) {
        // Each piece is checked before it is appended, so an empty id, a doubled, leading or
        // trailing separator, or a "." or ".." piece yields nothing.
        const auto at = id.find(kMenuIdSeparator);
        const std::string_view piece = id.substr(0, at);
        if (!is_plain_name(piece)) return std::nullopt;
        path /= piece;
        if (at == std::string_view::npos) return path;
        id.remove_prefix(at + kMenuIdSeparator.size());
    }
}

} // namespace vremo_plugin::framework::io::file
