// A scanned folder tree: what the preset folder holds that matters to
// presets. A plain value, moved between threads whole; it holds names only,
// a file's place being the chain of folder names from the root down to it.
#pragma once

#include <string>
#include <vector>

namespace vremo_plugin::framework::io::file {

// One accepted file: its full name, extension included (UTF-8).
struct FileLeaf {
    std::string name;

    bool operator==(const FileLeaf&) const = default;
};

// One folder: its own name (UTF-8), every readable sub-folder (also empty
// ones) and the accepted files directly in it, both in byte order of names.
struct FileFolder {
    std::string name;
    std::vector<FileFolder> folders;
    std::vector<FileLeaf> files;

    bool operator==(const FileFolder&) const = default;
};

} // namespace vremo_plugin::framework::io::file
