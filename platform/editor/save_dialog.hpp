// What the save dialog decides without a toolkit: the file name it answers
// and the pattern of its one filter.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vremo_plugin::platform::editor::save_dialog {

// The chosen path with its extension replaced by `extension` (without the
// dot; added when there was none): the file that is written, so the one
// whose overwriting is confirmed.
std::filesystem::path saved_path(const std::filesystem::path& chosen, std::string_view extension);

// A file-name pattern for names ending in "." + `extension` in any ASCII
// letter case ("bwk" gives "*.[bB][wW][kK]"), as the preset folder's scan
// matches them.
std::string filter_pattern(std::string_view extension);

} // namespace vremo_plugin::platform::editor::save_dialog
