// The preset menu of a folder tree: a submenu per folder, an item per file
// whose id encodes the file's place, and the way back from an id to a path.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/editor/menu.hpp"
#include "plugin/src/framework/io/file_tree.hpp"
#include "plugin/src/framework/util/stop.hpp"

namespace vremo_plugin::framework::io::file {

namespace menu = platform::editor::menu;

// Menu item ids join a flat path with a slash and a backslash; names cannot
// hold a slash, so the separator never occurs inside one.
inline constexpr std::string_view kMenuIdSeparator = "/\\";

inline constexpr std::size_t kUnlimitedMenuDepth = std::numeric_limits<std::size_t>::max();

// What the preset menu is built with.
struct MenuTexts {
    std::string id_prefix;
    std::string empty_text;
    std::size_t max_depth = kUnlimitedMenuDepth;
};

// A submenu per non-empty folder of `tree` and an item per file, whose id is
// `id_prefix` followed by the file's flat path joined with kMenuIdSeparator
// and whose title is the file's stem. At every level sub-folders come before
// files, each in the tree's order; at the top the files with the pinned stem
// lead. The menu is at most `max_depth` levels deep (the top one counts): a
// folder whose files lie deeper is left out, and counted in
// `folders_left_out` when given. A menu without items gives one disabled
// item titled `empty_text` (with an empty id). Abandoned (framework::util::Stopped)
// once `stop` asks.
menu::Submenu create_menu_with_pinned_root_file_stem(const FileFolder& tree, std::string_view id_prefix,
                                                     std::string_view empty_text,
                                                     std::optional<std::string_view> pinned_stem,
                                                     std::size_t max_depth = kUnlimitedMenuDepth,
                                                     std::size_t* folders_left_out = nullptr,
                                                     framework::util::StopCheck stop = {});

// The file a menu item id names (without its prefix): `root` with each
// piece between separators appended. Nothing when a piece is not a plain
// name (empty, ".", "..", or holding a "/" or a NUL), so an id from outside
// can only name a place under `root`.
std::optional<std::filesystem::path> menu_item_id_to_path(std::string_view id,
                                                          const std::filesystem::path& root);

} // namespace vremo_plugin::framework::io::file
