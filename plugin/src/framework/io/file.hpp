// A scanned folder tree: what the preset folder holds that matters to
// presets. A plain value, moved between threads whole; it holds names only,
// a file's place being the chain of folder names from the root down to it.
//
// Also the two views of a tree that the preset bar offers: one sorted list of
// every file (next and previous step through it) and a menu that mirrors the
// folders.
#pragma once

#include <compare>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/editor/menu.hpp"

namespace vremo_plugin::framework::io::file {

namespace menu = platform::editor::menu;

// One accepted file: its full name, extension included (UTF-8).
struct FileLeaf {
    std::string name;

    bool operator==(const FileLeaf&) const = default;
};

// A file's place below the root: the folder names from the root down, then
// the file's full name. The root's own name is never part of it.
using FlatPath = std::vector<std::string>;

// Menu item ids join a flat path with a slash and a backslash; names cannot
// hold a slash, so the separator never occurs inside one.
inline constexpr std::string_view kMenuIdSeparator = "/\\";

// The text before a name's last "." (the whole name when it has none): the
// stem of "x.tar.bwk" is "x.tar".
std::string_view stem_of(std::string_view name);

// A flat path with its components lower-cased once, for the comparisons of a
// sort or a search.
class PathKey {
  public:
    // With `pinned_stem`, a one-component path whose stem equals it exactly
    // (letter case included) sorts before every other non-empty path.
    explicit PathKey(FlatPath path, std::optional<std::string_view> pinned_stem = std::nullopt);

    const FlatPath& path() const noexcept { return path_; }

    // Pinned paths first; then component by component in full Unicode
    // lower case (as UTF-8 bytes), a path that runs out first being less;
    // paths equal that way are ordered by their own bytes, so only the same
    // path compares equal and stepping never stalls on names that differ in
    // letter case alone.
    std::strong_ordering operator<=>(const PathKey& other) const;
    bool operator==(const PathKey& other) const { return (*this <=> other) == 0; }

  private:
    FlatPath path_;
    std::vector<std::string> lowered_;
    bool pinned_ = false;
};

std::strong_ordering cmp_path_ci(const FlatPath& a, const FlatPath& b);
std::strong_ordering cmp_path_ci_with_pinned_root_file_stem(const FlatPath& a, const FlatPath& b,
                                                            std::string_view pinned_stem);

// One folder: its own name (UTF-8), every readable sub-folder (also empty
// ones) and the accepted files directly in it, both in byte order of names.
struct FileFolder {
    std::string name;
    std::vector<FileFolder> folders;
    std::vector<FileLeaf> files;

    static constexpr std::size_t kUnlimitedMenuDepth = std::numeric_limits<std::size_t>::max();

    bool operator==(const FileFolder&) const = default;

    // No file here or in any sub-folder.
    bool is_empty() const;

    // Every file's flat path, in the order of PathKey.
    std::vector<FlatPath> sorted_flat_paths() const;
    std::vector<FlatPath> sorted_flat_paths_with_pinned_root_file_stem(std::string_view pinned_stem) const;
    std::vector<PathKey> sorted_path_keys(std::optional<std::string_view> pinned_stem) const;

    // A submenu per non-empty folder and an item per file, whose id is
    // `id_prefix` followed by the file's flat path joined with
    // kMenuIdSeparator and whose title is the file's stem. At every level
    // sub-folders come before files, each in the tree's order; at the top the
    // files with the pinned stem lead. The menu is at most `max_depth` levels
    // deep (the top one counts): a folder whose files lie deeper is left out,
    // and counted in `folders_left_out` when given. A menu without items
    // gives one disabled item titled `empty_text` (with an empty id).
    menu::Submenu create_menu_with_pinned_root_file_stem(std::string_view id_prefix,
                                                         std::string_view empty_text,
                                                         std::optional<std::string_view> pinned_stem,
                                                         std::size_t max_depth = kUnlimitedMenuDepth,
                                                         std::size_t* folders_left_out = nullptr) const;
};

// What the preset menu is built with.
struct MenuTexts {
    std::string id_prefix;
    std::string empty_text;
    std::size_t max_depth = FileFolder::kUnlimitedMenuDepth;
};

// What a tree's users need besides the tree: the sorted paths and the menu,
// with the pinned stem and the menu texts they were built with.
struct TreeViewOptions {
    std::optional<std::string> pinned_stem;
    // No menu is built without texts.
    std::optional<MenuTexts> menu;
};

// A tree with its sorted path list and its menu, built once where the tree
// is made (the discovery thread), so that the thread that takes it in only
// swaps a pointer. Immutable once built; shared between the threads.
struct PreparedTree {
    FileFolder tree;
    // Every file's flat path, in the order of PathKey.
    std::vector<PathKey> keys;
    menu::Submenu menu;
    // Folders the menu leaves out for its depth limit.
    std::size_t menu_folders_left_out = 0;

    static std::shared_ptr<const PreparedTree> prepare(FileFolder tree, const TreeViewOptions& options);
};

// The file a menu item id names (without its prefix): `root` with each
// piece between separators appended. Nothing when a piece is not a plain
// name (empty, ".", "..", or holding a "/" or a NUL), so an id from outside
// can only name a place under `root`.
std::optional<std::filesystem::path> menu_item_id_to_path(std::string_view id,
                                                          const std::filesystem::path& root);

} // namespace vremo_plugin::framework::io::file
