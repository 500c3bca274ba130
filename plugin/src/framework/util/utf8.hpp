#pragma once

#include <string>
#include <string_view>

namespace vremo_plugin::framework::util {

bool is_valid_utf8(std::string_view bytes) noexcept;

// Replaces every maximal invalid subsequence with U+FFFD (the usual lossy
// decoding), so texts from outside can be shown and logged safely.
std::string lossy_utf8(std::string_view bytes);

// A text from outside made safe for one log line: lossy UTF-8, with control
// characters and backslashes escaped (as \n, \u{1b}, \\).
std::string escape_for_log(std::string_view bytes);

// The same in double quotes, with double quotes inside escaped (\"): the
// text's debug form, which nothing in it can end early.
std::string quoted_for_log(std::string_view bytes);

} // namespace vremo_plugin::framework::util
