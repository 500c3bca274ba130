/*
 * Keeps a preset folder's discovered tree and steps or jumps through its files, passing the chosen
 * path to the host's tick. A discoverer thread sends prepared trees. poll drains them, keeps only
 * the newest and hands every overtaken or replaced tree back to the discoverer to be disposed of.
 * cycle and select move the anchor, which is a flat path relative to the root, and both end in
 * offer. offer stores the absolute path and requests a host callback, and take_selected then hands
 * the path over once. make_absolute normalizes paths lexically, so relative_to_root can match them
 * component by component against the root.
 */
#include "plugin/src/framework/io/file/wheel.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/fatal.hpp"
#include "base/util/utf8.hpp"

namespace vremo_plugin::framework::io::file::wheel {

namespace fs = std::filesystem;

// An absolute input is only normalized; a relative one is joined to the working directory first,
// so "a/../b.p" with cwd /w becomes /w/b.p. If the working directory cannot be read, the process
// ends through fatal rather than returning a guess.
fs::path make_absolute(const fs::path& path) {
    if (path.is_absolute()) return path.lexically_normal();
    std::error_code error;
    const fs::path cwd = fs::current_path(error);
    if (error) vremo_plugin::fatal("failed to get the current working directory: " + error.message());
    return (cwd / path).lexically_normal();
}

FileWheel FileWheel::new_with_pinned_root_file_stem(const fs::path& root, std::string extension,
                                                    framework::host::CallbackRequester requester,
                                                    std::string pinned_stem, std::optional<MenuTexts> menu) {
    return new_with_extensions_and_pinned_root_file_stem(root, {std::move(extension)}, requester,
                                                         std::move(pinned_stem), {}, std::move(menu));
}

FileWheel FileWheel::new_with_extensions_and_pinned_root_file_stem(
    const fs::path& root, std::vector<std::string> extensions, framework::host::CallbackRequester requester,
    std::optional<std::string> pinned_stem, discovery::DiscoveryTiming timing,
    std::optional<MenuTexts> menu) {
    // The root is normalized once here, so relative_to_root can compare its components against
    // other normalized paths.
    fs::path absolute = make_absolute(root);
    TreeViewOptions views{std::move(pinned_stem), std::move(menu)};
    auto discoverer = discovery::FileTreeDiscoverer::spawn_extensions(absolute, std::move(extensions),
                                                                      requester, timing, views);
    return FileWheel(std::move(absolute), std::move(views), requester, std::move(discoverer));
}

// current_ starts as a prepared empty tree, so tree(), menu() and paths() work before the
// discoverer's first tree arrives.
FileWheel::FileWheel(fs::path root, TreeViewOptions views, framework::host::CallbackRequester requester,
                     discovery::FileTreeDiscoverer discoverer)
    : discoverer_(std::move(discoverer)), root_(std::move(root)), views_(std::move(views)),
      requester_(requester), current_(PreparedTree::prepare(FileFolder{}, views_)) {}

FileWheel::~FileWheel() {
    discoverer_.dispose(std::move(current_));
}

void FileWheel::poll() {
    // Trees that a newer one overtook go back unused.
    discovery::SharedTree newest;
    // All waiting trees are drained in one call: with three queued, the first two are disposed of
    // and only the third replaces current_.
    while (auto r = discoverer_.receiver().try_recv()) {
        if (newest) discoverer_.dispose(std::move(newest));
        newest = std::move(r).value();
    }
    if (newest) take_prepared(std::move(newest));
}

void FileWheel::take_tree(FileFolder tree) {
    take_prepared(PreparedTree::prepare(std::move(tree), views_));
}

void FileWheel::take_prepared(discovery::SharedTree tree) {
    if (!tree) return;
    // std::exchange puts the new tree in place first; the tree it displaces is the one handed to
    // the discoverer.
    discoverer_.dispose(std::exchange(current_, std::move(tree)));
}

std::vector<FlatPath> FileWheel::paths() const {
    std::vector<FlatPath> paths;
    paths.reserve(current_->keys.size());
    for (const auto& key : current_->keys)
        paths.push_back(key.path());
    return paths;
}

void FileWheel::cycle(bool forward) {
    const auto& keys = current_->keys;
    const size_t n = keys.size();
    if (n == 0) return;
    // The anchor gets the same pinned stem as the list's keys, so it compares consistently with
    // the sort order even when its file is no longer listed.
    const PathKey anchor(anchor_, views_.pinned_stem);
    // The first path after the anchor; the order is total, so only the
    // anchor's own file compares equal to it.
    const size_t up = static_cast<size_t>(std::upper_bound(keys.begin(), keys.end(), anchor) - keys.begin());
    size_t index;
    if (forward) {
        // Forward takes the first key above the anchor and wraps to 0 past the end: with keys
        // [a,b,c] and anchor c, up is 3 and the index is 0.
        index = up == n ? 0 : up;
    } else {
        // k - 1 is the last key not above the anchor, and the step skips it only when it is the
        // anchor itself. Anchor b in [a,b,c]: up 2, keys[1] is b, so index 0. Anchor a: up 1, so
        // it wraps to 2. An anchor that is gone and lies between b and c: keys[1] differs, so
        // index 1.
        const size_t k = up == 0 ? n : up;
        if (keys[k - 1] != anchor)
            index = k - 1;
        else
            index = k - 1 == 0 ? n - 1 : k - 2;
    }
    anchor_ = keys[index].path();
    // The absolute path is rebuilt from root_ plus the anchor's components.
    fs::path path = root_;
    for (const auto& component : anchor_)
        path /= component;
    offer(std::move(path));
}

void FileWheel::select(const fs::path& path) {
    // The path is normalized before it is offered, so take_selected yields an absolute path even
    // for a relative argument.
    fs::path absolute = make_absolute(path);
    update_anchor(absolute);
    offer(std::move(absolute));
}

void FileWheel::update_anchor(const fs::path& path) {
    // A path outside the root leaves the anchor as it was.
    if (auto relative = relative_to_root(path)) anchor_ = std::move(*relative);
}

std::optional<FlatPath> FileWheel::relative_to_root(const fs::path& path) const {
    // Each root component must match the next component of the normalized path: /p/root/a/b.x
    // under /p/root gives {"a","b.x"}, and /p/other gives nothing.
    const fs::path absolute = make_absolute(path);
    // A trailing separator shows up as an empty component; it names nothing.
    const auto skip_empty = [](fs::path::const_iterator it, fs::path::const_iterator end) {
        while (it != end && it->empty())
            ++it;
        return it;
    };
    auto at = skip_empty(absolute.begin(), absolute.end());
    for (auto r = skip_empty(root_.begin(), root_.end()); r != root_.end();
         r = skip_empty(++r, root_.end())) {
        // Matching is by whole component, so /p/rootx is not under /p/root.
        if (at == absolute.end() || *at != *r) return std::nullopt;
        at = skip_empty(++at, absolute.end());
    }
    FlatPath relative;
    for (; at != absolute.end(); ++at)
        if (!at->empty()) relative.push_back(framework::util::lossy_utf8(at->native()));
    return relative;
}

void FileWheel::offer(fs::path path) {
    // An offer not yet taken is overwritten, so several choices before one tick yield only the
    // last.
    selected_ = std::move(path);
    requester_.request_callback();
}

} // namespace vremo_plugin::framework::io::file::wheel
