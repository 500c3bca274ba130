#include "platform/editor/web_view.hpp"

namespace vremo_plugin::platform::editor {

void WebViewSetup::add_custom_protocol(std::string scheme, SchemeHandler handler) {
    for (const auto& [name, existing] : custom_protocols_)
        if (name == scheme) {
            if (!duplicate_scheme_) duplicate_scheme_ = std::move(scheme);
            return;
        }
    custom_protocols_.emplace_back(std::move(scheme), std::move(handler));
}

namespace {
Status unsupported() {
    return Error{"not supported by this editor platform"};
}
} // namespace

Status WebView::start_cursor_lock(uint64_t) {
    return unsupported();
}
Status WebView::stop_cursor_lock() {
    return unsupported();
}
Status WebView::hold_pointer(bool) {
    return unsupported();
}
Status WebView::set_cursor_hidden(bool) {
    return unsupported();
}
Status WebView::set_keyboard_capture(bool) {
    return unsupported();
}
Status WebView::move_pointer_for_zoom(double) {
    return unsupported();
}
Status WebView::forget_pointer_remainder() {
    return unsupported();
}
Status WebView::show_context_menu(menu::Submenu, double, double) {
    return unsupported();
}
Status WebView::show_save_dialog(SaveDialogRequest) {
    return unsupported();
}

std::string store_folder_name(const std::array<uint8_t, 16>& identifier) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name;
    for (uint8_t byte : identifier) {
        name += kDigits[byte >> 4];
        name += kDigits[byte & 15];
    }
    return name;
}

} // namespace vremo_plugin::platform::editor
