// Full Unicode lower-casing of UTF-8 text, for orders that must not depend on
// letter case in any script (preset names).
#pragma once

#include <string>
#include <string_view>

namespace vremo_plugin::framework::util {

// The full, language-independent lower-case mapping: one character may become
// several ("İ" becomes "i" and a combining dot), and a capital sigma ending a
// word becomes "ς". Bytes that are not valid UTF-8 are decoded lossily first.
std::string to_lowercase(std::string_view text);

} // namespace vremo_plugin::framework::util
