/*
 * Defines the order in which a scanned tree's files are stepped through. PathKey lower-cases each
 * component once, then compares pinned paths first, lower-cased components next, then path length,
 * and finally the raw bytes. sorted_path_keys collects every file's flat path depth-first, wraps
 * each one in a PathKey and stable-sorts the keys. It calls the stop check throughout, so a long
 * build can be abandoned.
 */
#include "plugin/src/framework/io/file_tree.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>

#include "plugin/src/framework/util/lowercase.hpp"

namespace vremo_plugin::framework::io::file {

std::string_view stem_of(std::string_view name) {
    // The last dot is used, so a name such as ".p" has an empty stem.
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

PathKey::PathKey(FlatPath path, std::optional<std::string_view> pinned_stem) : path_(std::move(path)) {
    lowered_.reserve(path_.size());
    for (const auto& component : path_)
        lowered_.push_back(framework::util::to_lowercase(component));
    // Only one-component paths can be pinned, so a file with the pinned stem inside a sub-folder
    // sorts normally.
    pinned_ = pinned_stem && path_.size() == 1 && stem_of(path_.front()) == *pinned_stem;
}

std::strong_ordering PathKey::operator<=>(const PathKey& other) const {
    if (pinned_ != other.pinned_) {
        // A pinned path has one component, so the other side is only checked for emptiness.
        if (pinned_ && !other.path_.empty()) return std::strong_ordering::less;
        if (other.pinned_ && !path_.empty()) return std::strong_ordering::greater;
    }
    const size_t shared = std::min(path_.size(), other.path_.size());
    for (size_t i = 0; i < shared; ++i)
        if (auto c = lowered_[i] <=> other.lowered_[i]; c != 0) return c;
    if (auto c = path_.size() <=> other.path_.size(); c != 0) return c;
    return path_ <=> other.path_;
}

namespace {

void collect_flat_paths(const FileFolder& folder, FlatPath& prefix, std::vector<FlatPath>& out,
                        const framework::util::StopCheck& stop) {
    // stop is checked once for each folder visited.
    stop();
    for (const auto& file : folder.files) {
        out.push_back(prefix);
        out.back().push_back(file.name);
    }
    for (const auto& sub : folder.folders) {
        prefix.push_back(sub.name);
        collect_flat_paths(sub, prefix, out, stop);
        prefix.pop_back();
    }
}

} // namespace

bool FileFolder::is_empty() const {
    // The check is recursive, so a folder holding only empty sub-folders counts as empty.
    return files.empty() &&
           std::all_of(folders.begin(), folders.end(), [](const FileFolder& f) { return f.is_empty(); });
}

std::vector<PathKey> FileFolder::sorted_path_keys(std::optional<std::string_view> pinned_stem,
                                                  framework::util::StopCheck stop) const {
    std::vector<FlatPath> paths;
    FlatPath prefix;
    collect_flat_paths(*this, prefix, paths, stop);
    std::vector<PathKey> keys;
    keys.reserve(paths.size());
    for (auto& path : paths) {
        // Lower-casing every name is the costly part.
        stop();
        keys.emplace_back(std::move(path), pinned_stem);
    }
    uint32_t compared = 0;
    // The stable sort keeps the tree's order among equal keys, though with a total order only
    // identical paths can tie.
    std::stable_sort(keys.begin(), keys.end(),
                     framework::util::stoppable_less(std::less<>{}, stop, compared));
    return keys;
}

} // namespace vremo_plugin::framework::io::file
