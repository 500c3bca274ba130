#include "plugin/src/framework/io/file/wheel.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "plugin/src/framework/fatal.hpp"
#include "plugin/src/framework/util/utf8.hpp"

namespace vremo_plugin::framework::io::file::wheel {

namespace fs = std::filesystem;

fs::path make_absolute(const fs::path& path) {
    if (path.is_absolute()) return path.lexically_normal();
    std::error_code error;
    const fs::path cwd = fs::current_path(error);
    if (error) vremo_plugin::fatal("failed to get the current working directory: " + error.message());
    return (cwd / path).lexically_normal();
}

FileWheel FileWheel::new_with_pinned_root_file_stem(const fs::path& root, std::string extension,
                                                    framework::host::CallbackRequester requester,
                                                    std::string pinned_stem) {
    return new_with_extensions_and_pinned_root_file_stem(root, {std::move(extension)}, requester,
                                                         std::move(pinned_stem));
}

FileWheel FileWheel::new_with_extensions_and_pinned_root_file_stem(
    const fs::path& root, std::vector<std::string> extensions, framework::host::CallbackRequester requester,
    std::optional<std::string> pinned_stem, discovery::DiscoveryTiming timing) {
    fs::path absolute = make_absolute(root);
    auto [sender, receiver] = framework::util::channel::unbounded<fs::path>();
    auto discoverer =
        discovery::FileTreeDiscoverer::spawn_extensions(absolute, std::move(extensions), requester, timing);
    return FileWheel(std::move(absolute), std::move(pinned_stem), requester, std::move(discoverer),
                     std::move(sender), std::move(receiver));
}

FileWheel::FileWheel(fs::path root, std::optional<std::string> pinned_stem,
                     framework::host::CallbackRequester requester, discovery::FileTreeDiscoverer discoverer,
                     framework::util::channel::Sender<fs::path> sender,
                     framework::util::channel::Receiver<fs::path> receiver)
    : discoverer_(std::move(discoverer)), root_(std::move(root)), pinned_stem_(std::move(pinned_stem)),
      requester_(requester), selected_receiver_(std::move(receiver)), selected_sender_(std::move(sender)) {}

void FileWheel::poll() {
    if (auto newest = discoverer_.receiver().try_recv_latest()) take_tree(std::move(*newest));
}

void FileWheel::take_tree(FileFolder tree) {
    tree_ = std::move(tree);
    keys_ = tree_.sorted_path_keys(pinned_stem_);
}

std::vector<FlatPath> FileWheel::paths() const {
    std::vector<FlatPath> paths;
    paths.reserve(keys_.size());
    for (const auto& key : keys_)
        paths.push_back(key.path());
    return paths;
}

void FileWheel::cycle(bool forward) {
    const size_t n = keys_.size();
    if (n == 0) return;
    const PathKey anchor(anchor_, pinned_stem_);
    // The first path after the anchor; the order is total, so only the
    // anchor's own file compares equal to it.
    const size_t up =
        static_cast<size_t>(std::upper_bound(keys_.begin(), keys_.end(), anchor) - keys_.begin());
    size_t index;
    if (forward) {
        index = up == n ? 0 : up;
    } else {
        const size_t k = up == 0 ? n : up;
        if (keys_[k - 1] != anchor)
            index = k - 1;
        else
            index = k - 1 == 0 ? n - 1 : k - 2;
    }
    anchor_ = keys_[index].path();
    fs::path path = root_;
    for (const auto& component : anchor_)
        path /= component;
    offer(std::move(path));
}

void FileWheel::select(const fs::path& path) {
    fs::path absolute = make_absolute(path);
    update_anchor(absolute);
    offer(std::move(absolute));
}

void FileWheel::update_anchor(const fs::path& path) {
    if (auto relative = relative_to_root(path)) anchor_ = std::move(*relative);
}

std::optional<FlatPath> FileWheel::relative_to_root(const fs::path& path) const {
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
        if (at == absolute.end() || *at != *r) return std::nullopt;
        at = skip_empty(++at, absolute.end());
    }
    FlatPath relative;
    for (; at != absolute.end(); ++at)
        if (!at->empty()) relative.push_back(framework::util::lossy_utf8(at->native()));
    return relative;
}

void FileWheel::offer(fs::path path) {
    if (selected_sender_.send(std::move(path))) requester_.request_callback();
}

} // namespace vremo_plugin::framework::io::file::wheel
