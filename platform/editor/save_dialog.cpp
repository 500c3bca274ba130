/*
 * Works out the file the save dialog writes and the pattern for its one filter, both from an
 * extension given without its dot, with no state kept between calls.
 */
#include "platform/editor/save_dialog.hpp"

namespace vremo_plugin::platform::editor::save_dialog {

std::filesystem::path saved_path(const std::filesystem::path& chosen, std::string_view extension) {
    std::filesystem::path path = chosen;
    // The chosen "presets/a.txt" with "bwk" becomes "presets/a.bwk", and a bare "a" becomes
    // "a.bwk".
    path.replace_extension(std::string(".") += extension);
    return path;
}

std::string filter_pattern(std::string_view extension) {
    std::string pattern = "*.";
    for (char c : extension) {
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        // Only ASCII letters have two cases here, so digits and other characters pass unbracketed.
        if (lower == upper) {
            // Pattern characters stand for themselves inside brackets.
            if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\')
                pattern += std::string("[") + c + "]";
            else
                pattern += c;
        } else {
            pattern += std::string("[") + lower + upper + "]";
        }
    }
    return pattern;
}

} // namespace vremo_plugin::platform::editor::save_dialog
