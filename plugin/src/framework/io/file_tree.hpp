// A scanned folder tree: what the preset folder holds that matters to
// presets, and the order its files are stepped through. A plain value, moved
// between threads whole; it holds names only, a file's place being the chain
// of folder names from the root down to it.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/src/framework/util/stop.hpp"

namespace vremo_plugin::framework::io::file {

// One accepted file: its full name, extension included (UTF-8).
struct FileLeaf {
    std::string name;

    bool operator==(const FileLeaf&) const = default;
};

// A file's place below the root: the folder names from the root down, then
// the file's full name. The root's own name is never part of it.
using FlatPath = std::vector<std::string>;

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

// One folder: its own name (UTF-8), every readable sub-folder (also empty
// ones) and the accepted files directly in it, both in byte order of names.
struct FileFolder {
    std::string name;
    std::vector<FileFolder> folders;
    std::vector<FileLeaf> files;

    bool operator==(const FileFolder&) const = default;

    // No file here or in any sub-folder.
    bool is_empty() const;

    // Every file's flat path, in the order of PathKey (a stable sort: the
    // tree's order among equals). Abandoned (framework::util::Stopped) once `stop` asks.
    std::vector<PathKey> sorted_path_keys(std::optional<std::string_view> pinned_stem,
                                          framework::util::StopCheck stop = {}) const;
};

} // namespace vremo_plugin::framework::io::file
