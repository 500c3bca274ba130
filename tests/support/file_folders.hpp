// Folder trees written out in tests: a folder with its sub-folders and files.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "plugin/src/framework/io/file_tree.hpp"

namespace test_support {

inline vremo_plugin::framework::io::file::FileFolder
folder(std::string name, std::vector<vremo_plugin::framework::io::file::FileFolder> folders = {},
       std::vector<std::string> files = {}) {
    vremo_plugin::framework::io::file::FileFolder f{std::move(name), std::move(folders), {}};
    for (auto& n : files)
        f.files.push_back({std::move(n)});
    return f;
}

} // namespace test_support
