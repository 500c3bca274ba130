/*
 * Implements the clap.gui table and derives the web-view data store id shared by all instances.
 * Each entry runs through guarded on the main thread, with false as its failure answer. Sizes are
 * kept logical: get_size converts them to host pixels with the host's scale, set_size converts
 * back, and adjust_size always answers the editor's one fixed size. set_parent opens the editor
 * and destroy closes it.
 */
#include "plugin/src/shell/gui/clap_gui.hpp"

#include <cmath>
#include <cstring>

#include "base/util/utf8.hpp"
#include "plugin/src/shell/binding.hpp"
#include "plugin/src/shell/extensions.hpp"
#include "plugin/src/shell/log.hpp"
#include "plugin/src/shell/main_thread.hpp"

namespace vremo_plugin::shell::gui {

namespace {

// Each byte is XORed into the hash, which is then multiplied, with unsigned arithmetic wrapping
// modulo 2^64.
uint64_t fnv1a_64(std::string_view bytes, uint64_t hash) {
    for (unsigned char byte : bytes)
        hash = (hash ^ byte) * 0x100000001b3ull;
    return hash;
}

void put_big_endian(uint64_t value, uint8_t* out) {
    // The lowest byte goes to out[7] and each shift moves the next byte down, so out[0] ends up
    // holding the most significant byte.
    for (int i = 7; i >= 0; --i, value >>= 8)
        out[i] = static_cast<uint8_t>(value);
}

} // namespace

std::array<uint8_t, 16> webview_data_store_identifier(std::string_view plugin_id) {
    std::array<uint8_t, 16> id{};
    put_big_endian(fnv1a_64(plugin_id, 0xcbf29ce484222325ull), id.data());
    // A second hash from a different basis fills the upper 8 bytes of the 16.
    put_big_endian(fnv1a_64(plugin_id, 0x84222325cbf29ce4ull), id.data() + 8);
    return id;
}

} // namespace vremo_plugin::shell::gui

namespace vremo_plugin::shell::gui::clap_gui {

bool is_api_supported(const char* api, bool is_floating) noexcept {
    // A null api is never supported.
    return api && std::strcmp(api, dpi::kWindowApi) == 0 && !is_floating;
}

namespace {

using binding::CallThread;
using binding::check_pointer;
using binding::guarded;
using binding::main_of;
using plugin::VremoPluginInstance;

template <class F> bool on_main(const clap_plugin_t* p, const char* call, F&& body) noexcept {
    return guarded(p, call, CallThread::Main, false, std::forward<F>(body));
}

bool c_is_api_supported(const clap_plugin_t* p, const char* api, bool is_floating) noexcept {
    return on_main(p, "gui.is_api_supported",
                   [&](VremoPluginInstance&) { return is_api_supported(api, is_floating); });
}

bool c_get_preferred_api(const clap_plugin_t* p, const char** api, bool* is_floating) noexcept {
    return on_main(p, "gui.get_preferred_api", [&](VremoPluginInstance&) {
        check_pointer(api, "api");
        check_pointer(is_floating, "is_floating");
        *api = dpi::kWindowApi;
        *is_floating = false;
        return true;
    });
}

bool c_create(const clap_plugin_t* p, const char* api, bool is_floating) noexcept {
    return on_main(p, "gui.create", [&](VremoPluginInstance& instance) {
        // An unsupported API is refused before the editor state is touched. The editor itself
        // opens only at set_parent.
        if (!is_api_supported(api, is_floating)) return false;
        VLOG_DEBUG(kLogTarget, "host gui create");
        // create, set_scale and set_size each forget the pointer remainder before the size can
        // change.
        main_of(instance).gui().forget_pointer_remainder();
        return true;
    });
}

void c_destroy(const clap_plugin_t* p) noexcept {
    binding::guarded_void(p, "gui.destroy", CallThread::Main, [](VremoPluginInstance& instance) {
        VLOG_DEBUG(kLogTarget, "host gui destroy");
        main_of(instance).close_editor();
    });
}

bool c_set_scale(const clap_plugin_t* p, double scale) noexcept {
    return on_main(p, "gui.set_scale", [&](VremoPluginInstance& instance) {
        auto& gui = main_of(instance).gui();
        // Beyond the accepted scales the window or the page would leave what
        // they can be.
        if (dpi::host_uses_logical_size() || !dpi::accepted_host_scale(scale)) {
            // The refusal is only logged, and the host gets false.
            VLOG_DEBUG(kLogTarget, "host set_scale({}) rejected: {}", scale,
                       dpi::host_uses_logical_size() ? "no scale factor applies to logical sizes"
                                                     : "GUI scale factor must lie between 0.25 and 8");
            return false;
        }
        VLOG_DEBUG(kLogTarget, "host set_scale({}) accepted", scale);
        gui.forget_pointer_remainder();
        // The old scale and size are captured first so that a real change can be told apart from a
        // repeat.
        const double old = gui.host_gui_scale();
        const dpi::LogicalSize old_size = gui.logical_size();
        gui.set_host_gui_scale(scale);
        // The web view follows only a size the host agreed to.
        if ((scale != old || gui.logical_size() != old_size) && gui.has_editor() && gui.request_host_resize())
            gui.sync_web_view_bounds_to_size();
        // The scale counts as accepted even when the host declines the resize; in that case the
        // web view's bounds stay as they were.
        return true;
    });
}

bool c_get_size(const clap_plugin_t* p, uint32_t* width, uint32_t* height) noexcept {
    return on_main(p, "gui.get_size", [&](VremoPluginInstance& instance) {
        check_pointer(width, "width");
        check_pointer(height, "height");
        const auto& gui = main_of(instance).gui();
        // The host sees the logical size converted with its own scale, not with the display scale.
        const dpi::HostSize size = dpi::to_host_size(gui.logical_size(), gui.host_gui_scale());
        VLOG_DEBUG(kLogTarget, "host get_size -> {}x{}", size.width, size.height);
        *width = size.width;
        *height = size.height;
        return true;
    });
}

bool c_can_resize(const clap_plugin_t* p) noexcept {
    // Always false: the editor has one fixed size.
    return on_main(p, "gui.can_resize", [](VremoPluginInstance&) { return false; });
}

bool c_get_resize_hints(const clap_plugin_t* p, clap_gui_resize_hints_t* hints) noexcept {
    return on_main(p, "gui.get_resize_hints", [&](VremoPluginInstance&) {
        // Neither direction resizes and no aspect ratio is preserved, so the 1:1 ratio goes
        // unused.
        check_pointer(hints, "clap_gui_resize_hints");
        *hints = {false, false, false, 1, 1};
        return true;
    });
}

bool c_adjust_size(const clap_plugin_t* p, uint32_t* width, uint32_t* height) noexcept {
    return on_main(p, "gui.adjust_size", [&](VremoPluginInstance& instance) {
        check_pointer(width, "width");
        check_pointer(height, "height");
        VLOG_DEBUG(kLogTarget, "host adjust_size({}x{})", *width, *height);
        const auto& gui = main_of(instance).gui();
        // Whatever was asked, the answer is the editor's one size.
        const double scale = gui.display_scale();
        // A NaN display scale is fatal here, before it can reach the size arithmetic.
        if (std::isnan(scale)) vremo_plugin::fatal("assertion failed: min <= max");
        // The fixed size in rem units is multiplied by the display scale, then kept within window
        // range for the host's scale.
        const dpi::LogicalSize fixed{kWidthRem * scale, kHeightRem * scale};
        const dpi::HostSize size =
            dpi::to_host_size(dpi::within_window_range(fixed, gui.host_gui_scale()), gui.host_gui_scale());
        VLOG_DEBUG(kLogTarget, "host adjust_size -> {}x{}", size.width, size.height);
        *width = size.width;
        *height = size.height;
        return true;
    });
}

bool c_set_size(const clap_plugin_t* p, uint32_t width, uint32_t height) noexcept {
    return on_main(p, "gui.set_size", [&](VremoPluginInstance& instance) {
        VLOG_DEBUG(kLogTarget, "host set_size({}x{})", width, height);
        auto& gui = main_of(instance).gui();
        gui.forget_pointer_remainder();
        // Host pixels are converted back to a logical size with the host's scale before the editor
        // checks the range.
        const dpi::LogicalSize size = dpi::to_logical({width, height}, gui.host_gui_scale());
        // A size no window or page can have is brought within range, and the
        // host told that its size was not taken as it was.
        return gui.set_size(size.width, size.height);
    });
}

bool c_set_parent(const clap_plugin_t* p, const clap_window_t* window) noexcept {
    return on_main(p, "gui.set_parent", [&](VremoPluginInstance& instance) {
        check_pointer(window, "clap_window");
        auto opened = main_of(instance).open_editor(*window);
        if (opened) return true;
        // The error goes to the host's log with the call name in front, and the host gets false.
        instance.report(CLAP_LOG_ERROR, "gui.set_parent: " + opened.error().message);
        return false;
    });
}

bool c_set_transient(const clap_plugin_t* p, const clap_window_t* window) noexcept {
    return on_main(p, "gui.set_transient", [&](VremoPluginInstance&) {
        check_pointer(window, "clap_window");
        // The window is checked and then otherwise ignored.
        return true;
    });
}

void c_suggest_title(const clap_plugin_t* p, const char* title) noexcept {
    binding::guarded_void(p, "gui.suggest_title", CallThread::Main, [&](VremoPluginInstance&) {
        check_pointer(title, "title");
        // The title is checked, with non-UTF-8 text being fatal, and is then not used.
        if (!framework::util::is_valid_utf8(title)) vremo_plugin::fatal("the title is not UTF-8");
    });
}

// One function serves both show and hide, and always answers true.
bool c_show_or_hide(const clap_plugin_t* p) noexcept {
    return on_main(p, "gui.show", [](VremoPluginInstance&) { return true; });
}

} // namespace

} // namespace vremo_plugin::shell::gui::clap_gui

namespace vremo_plugin::shell::extensions {

namespace g = ::vremo_plugin::shell::gui::clap_gui;

// Entries must follow the field order of clap_plugin_gui_t. c_show_or_hide fills both the show and
// the hide slots.
const clap_plugin_gui_t gui{
    g::c_is_api_supported, g::c_get_preferred_api, g::c_create,       g::c_destroy,
    g::c_set_scale,        g::c_get_size,          g::c_can_resize,   g::c_get_resize_hints,
    g::c_adjust_size,      g::c_set_size,          g::c_set_parent,   g::c_set_transient,
    g::c_suggest_title,    g::c_show_or_hide,      g::c_show_or_hide,
};

} // namespace vremo_plugin::shell::extensions
