#pragma once

#include <optional>
#include <string_view>

namespace vremo_plugin::plugin::info {

// The CLAP standard feature string for `word`; none for any other text.
std::optional<const char*> standard_clap_feature(std::string_view word);

} // namespace vremo_plugin::plugin::info
