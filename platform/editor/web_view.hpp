// The editor's platform layer: the web view that shows the page inside the
// host's window, and the native side around it. The plug-in describes the view
// it wants (WebViewSetup) and talks to the built view through WebView; a
// platform backend makes it real. On Linux the view lives in a helper process
// of ours (linux/helper_platform.hpp), so the plug-in library itself loads no
// toolkit; a macOS backend would make an in-process view instead.
//
// Threads: build and every WebView operation run on the host's main thread
// and never wait for the view. The handlers in the setup (page messages,
// custom schemes) are called on a thread of the backend and must be safe
// there; they never run on the audio thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/editor/log_level.hpp"
#include "platform/editor/menu.hpp"
#include "plugin/src/framework/result.hpp"

namespace vremo_plugin::platform::editor {

// The host's window that the view goes into.
struct ParentWindow {
    uint64_t x11 = 0; // X11 window id
};

// A rectangle of the parent window in its device pixels.
struct PhysicalBounds {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const PhysicalBounds&) const = default;
};

// One request of the page to a custom URL scheme. The headers and body of the
// request are not passed on: no handler of ours reads them.
struct SchemeRequest {
    std::string method;
    std::string uri;
};

struct SchemeResponse {
    uint16_t status = 200;
    // Sent in this order, names as given.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool operator==(const SchemeResponse&) const = default;
};

// What the native side of a cursor lock saw, stamped with the generation
// the lock was started with.
struct CursorLockEvent {
    enum class Kind : uint8_t {
        Move, // the pointer moved by (dx, dy), in the page's CSS pixels
        Up,   // the left button was released
    };
    uint64_t generation = 0;
    Kind kind = Kind::Move;
    double dx = 0.0;
    double dy = 0.0;
    bool shift = false;
    bool alt = false;
    bool operator==(const CursorLockEvent&) const = default;
};

// The save dialog of the view's native side.
struct SaveDialogRequest {
    std::string title;
    // Where it starts.
    std::filesystem::path folder;
    // Its one file filter: the name shown and the extension it lets through.
    std::string filter_name;
    std::string extension; // without the dot
    bool operator==(const SaveDialogRequest&) const = default;
};

// [backend thread] Answers one request; must not block for long.
using SchemeHandler = std::function<SchemeResponse(const SchemeRequest&)>;
// [backend thread] One text the page posted through window.ipc.postMessage.
using IpcHandler = std::function<void(std::string_view text)>;
// [any thread] The backend's diagnostics. `target` names the plug-in's module
// a record of a native service belongs to; empty for the platform's own.
using LogSink = std::function<void(LogLevel level, std::string_view target, std::string_view message)>;

// Everything a new web view is made with.
struct WebViewSetup {
    ParentWindow parent;
    // The view's own folder (made by the caller); the backend keeps its
    // website data under it, in a store chosen by `store_identifier`.
    std::filesystem::path data_directory;
    std::array<uint8_t, 16> store_identifier{};
    // The page; it must stay valid as long as the platform that builds the
    // view (a product's page lives as long as its library).
    std::string_view html;
    // Run in the main frame, in this order, before the page's own scripts.
    std::vector<std::string> initialization_scripts;
    PhysicalBounds bounds;
    // Device pixels per CSS pixel: the host's scale, so the page's CSS pixels
    // stay logical points.
    double zoom = 1.0;
    std::array<uint8_t, 4> background{0, 0, 0, 255}; // red, green, blue, alpha
    bool developer_tools = false;
    // A click into an inactive window reaches the page at once (always so on X11).
    bool accepts_first_mouse = true;
    // Keyboard zoom of the page (WebKitGTK binds no zoom keys of its own).
    bool zoom_hotkeys = false;
    IpcHandler ipc_handler;
    // [any thread] Asks the view's owner to look at it again soon, on the
    // main thread; called when the view was lost.
    std::function<void()> request_tick;
    // The page has the keyboard from the start (see WebView::set_keyboard_capture).
    bool keyboard_capture = false;
    // [backend thread] What the native side of a cursor lock saw.
    std::function<void(CursorLockEvent)> cursor_lock_handler;
    // [backend thread] The id of the context-menu item the user chose; a
    // menu closed without a choice sends nothing.
    std::function<void(std::string id)> menu_handler;
    // [backend thread] The path chosen in a save dialog, or none when it was
    // cancelled.
    std::function<void(std::optional<std::filesystem::path>)> save_dialog_handler;

    // Registers the handler of a custom scheme. A second registration of the
    // same name keeps the first and is recorded: the build then fails.
    void add_custom_protocol(std::string scheme, SchemeHandler handler);
    const std::vector<std::pair<std::string, SchemeHandler>>& custom_protocols() const noexcept {
        return custom_protocols_;
    }
    const std::optional<std::string>& duplicate_scheme() const noexcept { return duplicate_scheme_; }

  private:
    std::vector<std::pair<std::string, SchemeHandler>> custom_protocols_;
    std::optional<std::string> duplicate_scheme_;
};

// A built view. Releasing it closes the view; the backend finishes any
// clean-up without blocking the caller.
class WebView {
  public:
    virtual ~WebView() = default;
    // Has the page evaluate `script`; the result is not awaited. A view that
    // was lost takes the script and drops it.
    virtual Status evaluate_script(std::string script) = 0;
    virtual Status set_bounds(PhysicalBounds bounds, double zoom) = 0;
    // True once the view is gone for good (its process ended or stopped
    // answering): the owner closes the editor.
    virtual bool lost() const = 0;

    // The native services around the page. None of them waits for the view;
    // a view that was lost takes them and does nothing (what they hold ends
    // with it). A backend without a service answers an error.

    // Cursor lock, in the steps its owner (the editor module) takes:
    // start_cursor_lock watches the pointer: its movements no longer reach
    // the page or the host but come back as Move events, and the left
    // button's release comes back as Up, which the page still gets, and ends
    // the native lock on its own (the pointer let go, the cursor shown).
    virtual Status start_cursor_lock(uint64_t generation);
    // Ends the watching.
    virtual Status stop_cursor_lock();
    // Holds the pointer where it is (true) or lets it follow the mouse again.
    virtual Status hold_pointer(bool held);
    // Hides or shows the cursor; only while a lock is watching.
    virtual Status set_cursor_hidden(bool hidden);

    // While the page captures the keyboard its view takes the keys; otherwise
    // they go to the host's window.
    virtual Status set_keyboard_capture(bool active);

    // The page's zoom changed by `ratio` and the view grew or shrank around
    // its top-left corner: the pointer moves to stay over the same point of
    // the page. The fraction rounded away is carried to the next zoom step
    // while the pointer stays where the last one put it.
    virtual Status move_pointer_for_zoom(double ratio);
    virtual Status forget_pointer_remainder();

    // Shows a context menu at (x, y), logical points from the view's top-left
    // corner; the chosen item's id comes back through the setup's menu handler.
    virtual Status show_context_menu(menu::Submenu menu, double x, double y);
    // Opens a save dialog; its answer comes back through the setup's save
    // dialog handler.
    virtual Status show_save_dialog(SaveDialogRequest request);
};

class EditorPlatform {
  public:
    virtual ~EditorPlatform() = default;
    // Builds a view in the parent window. The backend may still be making it
    // when this answers: a failure after that shows as a lost view.
    virtual Result<std::unique_ptr<WebView>> build(WebViewSetup setup) = 0;
};

// The store identifier as 32 lower-case hex digits, the name of the store's folder.
std::string store_folder_name(const std::array<uint8_t, 16>& identifier);

// This build's backend. `helper_name`: the helper executable's file name,
// found beside the plug-in library.
std::unique_ptr<EditorPlatform> make_platform(std::string helper_name, LogSink log);

} // namespace vremo_plugin::platform::editor
