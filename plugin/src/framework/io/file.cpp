/*
 * Turns a scanned FileFolder tree into the preset bar's two views and back. One view is every
 * file's flat path sorted by PathKey. The other is a nested menu whose item ids spell out those
 * paths. menu_item_id_to_path turns such an id back into a file-system path under a root.
 * PreparedTree::prepare builds both views once per tree. Both tree walks are depth first and keep
 * the current folder chain in a prefix vector that is pushed before each descent and popped after
 * it.
 */
#include "plugin/src/framework/io/file.hpp"

#include <algorithm>
#include <utility>

#include "plugin/src/framework/util/lowercase.hpp"

namespace vremo_plugin::framework::io::file {

namespace fs = std::filesystem;

std::string_view stem_of(std::string_view name) {
    // The last dot splits the name, so "x.tar.bwk" gives "x.tar" and ".bwk" gives an empty stem.
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

PathKey::PathKey(FlatPath path, std::optional<std::string_view> pinned_stem) : path_(std::move(path)) {
    lowered_.reserve(path_.size());
    for (const auto& component : path_)
        lowered_.push_back(framework::util::to_lowercase(component));
    // Only a file directly in the root can be pinned, and only on an exact, case-sensitive match
    // of its stem.
    pinned_ = pinned_stem && path_.size() == 1 && stem_of(path_.front()) == *pinned_stem;
}

std::strong_ordering PathKey::operator<=>(const PathKey& other) const {
    // Pinning decides the order only when exactly one side is pinned. For example, pinned
    // ["init.bwk"] sorts before ["a", "b.bwk"] even though "a" < "init.bwk". An empty path is not
    // beaten by a pinned one; it falls through and, being shorter, sorts first.
    if (pinned_ != other.pinned_) {
        // A pinned path has one component, so the other side is only checked for emptiness.
        if (pinned_ && !other.path_.empty()) return std::strong_ordering::less;
        if (other.pinned_ && !path_.empty()) return std::strong_ordering::greater;
    }
    const size_t shared = std::min(path_.size(), other.path_.size());
    for (size_t i = 0; i < shared; ++i)
        if (auto c = lowered_[i] <=> other.lowered_[i]; c != 0) return c;
    // A path that is a prefix of the other comes first: ["a"] < ["a", "b"].
    if (auto c = path_.size() <=> other.path_.size(); c != 0) return c;
    // This breaks ties between paths that differ only in letter case, so "A.bwk" sorts before
    // "a.bwk" because 'A' is 0x41 and 'a' is 0x61.
    return path_ <=> other.path_;
}

std::strong_ordering cmp_path_ci(const FlatPath& a, const FlatPath& b) {
    return PathKey(a) <=> PathKey(b);
}

std::strong_ordering cmp_path_ci_with_pinned_root_file_stem(const FlatPath& a, const FlatPath& b,
                                                            std::string_view pinned_stem) {
    return PathKey(a, pinned_stem) <=> PathKey(b, pinned_stem);
}

namespace {

// `prefix` is used as a stack and is restored after each sub-folder, so the caller gets it back
// unchanged.
void collect_flat_paths(const FileFolder& folder, FlatPath& prefix, std::vector<FlatPath>& out) {
    for (const auto& file : folder.files) {
        out.push_back(prefix);
        out.back().push_back(file.name);
    }
    for (const auto& sub : folder.folders) {
        prefix.push_back(sub.name);
        collect_flat_paths(sub, prefix, out);
        prefix.pop_back();
    }
}

std::vector<FlatPath> paths_of(std::vector<PathKey> keys) {
    std::vector<FlatPath> paths;
    paths.reserve(keys.size());
    for (auto& key : keys)
        paths.push_back(key.path());
    return paths;
}

// With id_prefix "p:", prefix {"Bass", "Soft"} and file "x.bwk", the id is "p:Bass/\Soft/\x.bwk".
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
    // Each level below uses up one level. With levels 1, a folder that holds only sub-folders
    // shows nothing, because its sub-folders get 0.
    if (levels == 0) return false;
    if (!folder.files.empty()) return true;
    return std::any_of(folder.folders.begin(), folder.folders.end(),
                       [&](const FileFolder& sub) { return shows_items(sub, levels - 1); });
}

// Shared by the whole recursive build. `prefix` tracks the folder chain of the submenu being
// built, and `folders_left_out` accumulates across all levels.
struct MenuBuild {
    std::string_view id_prefix;
    std::optional<std::string_view> pinned_stem;
    FlatPath prefix;
    size_t folders_left_out = 0;
};

// The submenu of `folder`, which has `levels` menu levels (its own included).
menu::Submenu build_folder_submenu(const FileFolder& folder, size_t levels, MenuBuild& build) {
    menu::Submenu menu{folder.name, true, {}};
    // The pinned stem applies only at the top menu, where the prefix is still empty.
    const bool pin_here = build.prefix.empty() && build.pinned_stem;
    const auto pinned = [&](const FileLeaf& file) {
        return pin_here && stem_of(file.name) == *build.pinned_stem;
    };
    const auto add_file = [&](const FileLeaf& file) {
        menu.children.emplace_back(menu::MenuItem{menu_item_id(build.id_prefix, build.prefix, file.name),
                                                  std::string(stem_of(file.name)), true});
    };
    // The files are walked twice, so pinned files come first, sub-folders next, and the other
    // files last, each group in tree order.
    for (const auto& file : folder.files)
        if (pinned(file)) add_file(file);
    for (const auto& sub : folder.folders) {
        // Folders with no files anywhere are dropped without being counted. Only folders whose
        // files lie too deep are counted, and only the topmost such folder.
        if (sub.is_empty()) continue;
        // `levels` is at least 1 here: the top call gets at least 1, and a recursive call happens
        // only when shows_items(sub, levels - 1) is true, which needs levels - 1 ≥ 1. So the
        // subtraction never wraps.
        if (!shows_items(sub, levels - 1)) {
            ++build.folders_left_out;
            continue;
        }
        build.prefix.push_back(sub.name);
        menu.children.emplace_back(build_folder_submenu(sub, levels - 1, build));
        build.prefix.pop_back();
    }
    for (const auto& file : folder.files)
        if (!pinned(file)) add_file(file);
    return menu;
}

// A piece is rejected if it is empty, "." or "..", or holds a "/" or NUL, so a piece can neither
// climb above the root nor split into more components.
bool is_plain_name(std::string_view piece) {
    return !piece.empty() && piece != "." && piece != ".." && piece.find('/') == std::string_view::npos &&
           piece.find('\0') == std::string_view::npos;
}

} // namespace

bool FileFolder::is_empty() const {
    return files.empty() &&
           std::all_of(folders.begin(), folders.end(), [](const FileFolder& f) { return f.is_empty(); });
}

std::vector<PathKey> FileFolder::sorted_path_keys(std::optional<std::string_view> pinned_stem) const {
    std::vector<FlatPath> paths;
    FlatPath prefix;
    collect_flat_paths(*this, prefix, paths);
    std::vector<PathKey> keys;
    keys.reserve(paths.size());
    for (auto& path : paths)
        keys.emplace_back(std::move(path), pinned_stem);
    std::stable_sort(keys.begin(), keys.end());
    return keys;
}

std::vector<FlatPath> FileFolder::sorted_flat_paths() const {
    return paths_of(sorted_path_keys(std::nullopt));
}

std::vector<FlatPath>
FileFolder::sorted_flat_paths_with_pinned_root_file_stem(std::string_view pinned_stem) const {
    return paths_of(sorted_path_keys(pinned_stem));
}

menu::Submenu FileFolder::create_menu_with_pinned_root_file_stem(std::string_view id_prefix,
                                                                 std::string_view empty_text,
                                                                 std::optional<std::string_view> pinned_stem,
                                                                 size_t max_depth,
                                                                 size_t* folders_left_out) const {
    MenuBuild build{id_prefix, pinned_stem, {}, 0};
    // A max_depth of 0 is treated as 1, so the top menu is always built.
    menu::Submenu menu = build_folder_submenu(*this, std::max<size_t>(max_depth, 1), build);
    if (folders_left_out) *folders_left_out = build.folders_left_out;
    // No items at all, e.g. an empty tree or every folder cut by depth, gives a single disabled
    // placeholder item.
    if (menu.children.empty())
        return menu::Submenu{"", true, {menu::MenuItem{"", std::string(empty_text), false}}};
    return menu;
}

std::shared_ptr<const PreparedTree> PreparedTree::prepare(FileFolder tree, const TreeViewOptions& options) {
    auto prepared = std::make_shared<PreparedTree>();
    prepared->tree = std::move(tree);
    std::optional<std::string_view> pinned;
    // The view points into `options`. It is used only during this call, before `options` can go
    // away.
    if (options.pinned_stem) pinned = *options.pinned_stem;
    prepared->keys = prepared->tree.sorted_path_keys(pinned);
    // Without menu texts, `menu` keeps its default value and `menu_folders_left_out` stays 0.
    if (options.menu)
        prepared->menu = prepared->tree.create_menu_with_pinned_root_file_stem(
            options.menu->id_prefix, options.menu->empty_text, pinned, options.menu->max_depth,
            &prepared->menu_folders_left_out);
    return prepared;
}

std::optional<fs::path> menu_item_id_to_path(std::string_view id, const fs::path& root) {
    fs::path path = root;
    for (;;) {
        // For example, "Bass/\x.bwk" with root /r gives /r/Bass/x.bwk. A doubled or trailing
        // separator yields an empty piece and so gives nothing.
        const auto at = id.find(kMenuIdSeparator);
        const std::string_view piece = id.substr(0, at);
        if (!is_plain_name(piece)) return std::nullopt;
        path /= piece;
        if (at == std::string_view::npos) return path;
        // This skips the whole two-character separator, not just its first character.
        id.remove_prefix(at + kMenuIdSeparator.size());
    }
}

} // namespace vremo_plugin::framework::io::file
