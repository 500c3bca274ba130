// The preset file wheel: the model behind the preset bar's next, previous and
// menu choices. It owns the preset folder's discoverer, keeps the newest tree
// and the sorted list of every file in it, remembers the file the user stands
// on (the anchor) and holds the newest chosen file's path until the tick
// takes it, so that several choices in one tick load only the newest.
// [main thread]
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plugin/src/framework/host.hpp"
#include "plugin/src/framework/io/file/discovery.hpp"

namespace vremo_plugin::framework::io::file::wheel {

class FileWheel {
  public:
    // A wheel over `root` accepting files with `extension` (any ASCII case),
    // with the top-level file whose stem is `pinned_stem` listed first, and
    // the preset menu built with `menu` when given.
    static FileWheel new_with_pinned_root_file_stem(const std::filesystem::path& root, std::string extension,
                                                    framework::host::CallbackRequester requester,
                                                    std::string pinned_stem,
                                                    std::optional<MenuTexts> menu = std::nullopt);
    // Starts the discoverer; its first tree arrives a little later, until
    // then the path list is empty.
    static FileWheel new_with_extensions_and_pinned_root_file_stem(
        const std::filesystem::path& root, std::vector<std::string> extensions,
        framework::host::CallbackRequester requester, std::optional<std::string> pinned_stem,
        discovery::DiscoveryTiming timing = {}, std::optional<MenuTexts> menu = std::nullopt);

    FileWheel(FileWheel&&) noexcept = default;
    FileWheel& operator=(FileWheel&&) = delete;
    // Hands its tree to the discovery thread to be freed there: a folder of
    // thousands of presets takes milliseconds to free.
    ~FileWheel();

    // Takes the newest tree the discoverer sent, if any. Its path list and
    // menu come ready-made: the tick only swaps them in, whatever the size
    // of the folder.
    void poll();
    // Replaces the tree with `tree`, building its path list and menu here;
    // the anchor stays, even when its file is gone.
    void take_tree(FileFolder tree);
    // Replaces the tree with a prepared one; the previous one is handed back
    // to the discovery thread to be freed there.
    void take_prepared(discovery::SharedTree tree);

    // Steps to the next (or previous) file after the anchor in the path
    // order, wrapping around at either end, and offers it. Nothing happens
    // while the list is empty.
    void cycle(bool forward);
    // Moves the anchor to `path` (when it lies under the root) and offers
    // `path` even when it does not.
    void select(const std::filesystem::path& path);
    // Moves the anchor to `path` when it lies under the root; offers nothing.
    void update_anchor(const std::filesystem::path& path);

    // The newest path offered since the last call, absolute: an offer
    // replaces one not yet taken, and asks the host for a tick to take it.
    std::optional<std::filesystem::path> take_selected() noexcept { return std::exchange(selected_, {}); }

    // `path` made absolute, relative to the root as components (each lossy
    // UTF-8); nothing when it does not lie under the root. The root itself
    // gives no components.
    std::optional<FlatPath> relative_to_root(const std::filesystem::path& path) const;

    const std::filesystem::path& root() const noexcept { return root_; }
    const FileFolder& tree() const noexcept { return current_->tree; }
    // The menu of the tree, built with the wheel's menu texts (empty without them).
    const menu::Submenu& menu() const noexcept { return current_->menu; }
    const std::optional<std::string>& pinned_root_file_stem() const noexcept { return views_.pinned_stem; }
    const FlatPath& anchor() const noexcept { return anchor_; }
    std::vector<FlatPath> paths() const;

  private:
    FileWheel(std::filesystem::path root, TreeViewOptions views, framework::host::CallbackRequester requester,
              discovery::FileTreeDiscoverer discoverer);

    void offer(std::filesystem::path path);

    // Dropped last: teardown stops the discovery thread (which ends on its own).
    discovery::FileTreeDiscoverer discoverer_;
    std::filesystem::path root_;
    TreeViewOptions views_;
    framework::host::CallbackRequester requester_;
    std::optional<std::filesystem::path> selected_;
    // Never null: before the first tree, an empty one with no name.
    discovery::SharedTree current_;
    FlatPath anchor_;
};

// `path` joined to the current working directory when relative, with "." and
// ".." resolved lexically (links are not resolved). No working directory is a
// fatal error.
std::filesystem::path make_absolute(const std::filesystem::path& path);

} // namespace vremo_plugin::framework::io::file::wheel
