/*
 * Records only the first repeated scheme name and spells a store identifier as its folder name.
 */
#include "platform/editor/web_view.hpp"

namespace vremo_plugin::platform::editor {

void WebViewSetup::add_custom_protocol(std::string scheme, SchemeHandler handler) {
    for (const auto& [name, existing] : custom_protocols_)
        if (name == scheme) {
            // Later repeats leave the first recorded name in place.
            if (!duplicate_scheme_) duplicate_scheme_ = std::move(scheme);
            return;
        }
    custom_protocols_.emplace_back(std::move(scheme), std::move(handler));
}

std::string store_folder_name(const std::array<uint8_t, 16>& identifier) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name;
    for (uint8_t byte : identifier) {
        // High nibble first, so byte 0x3f gives "3f".
        name += kDigits[byte >> 4];
        name += kDigits[byte & 15];
    }
    return name;
}

} // namespace vremo_plugin::platform::editor
