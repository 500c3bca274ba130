// ASCII letter case, for matching names, units and file extensions without
// regard to case. Every byte that is not an ASCII capital stays as it is, so
// UTF-8 text passes through unchanged.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace vremo_plugin::framework::util {

constexpr char ascii_lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

} // namespace vremo_plugin::framework::util
