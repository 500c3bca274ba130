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

#include "base/result.hpp"
#include "platform/editor/log_level.hpp"
#include "platform/editor/menu.hpp"
#include "platform/editor/view_types.hpp"

namespace vremo_plugin::platform::editor {

// The host's window that the view goes into.
struct ParentWindow {
    uint64_t x11 = 0; // X11 window id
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
    // The zoom is the host's scale, so the page's CSS pixels stay logical points.
    Bounds bounds;
    std::array<uint8_t, 4> background{0, 0, 0, 255}; // red, green, blue, alpha
    bool developer_tools = false;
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
    std::function<void(SaveDialogAnswer)> save_dialog_handler;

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
//
// None of its calls waits for the view. A view that was lost takes them and
// does nothing (what they hold ends with it); only the calls whose caller
// must know answer a status.
class WebView {
  public:
    virtual ~WebView() = default;
    // Has the page evaluate `script`; the result is not awaited.
    virtual void evaluate_script(std::string script) = 0;
    virtual void set_bounds(Bounds bounds) = 0;
    // True once the view is gone for good (its process ended or stopped
    // answering): the owner closes the editor.
    virtual bool lost() const = 0;

    // The native services around the page.

    // Cursor lock, in the steps its owner (the editor module) takes:
    // start_cursor_lock watches the pointer: its movements no longer reach
    // the page or the host but come back as Move events, and the left
    // button's release comes back as Up, which the page still gets, and ends
    // the native lock on its own (the pointer let go, the cursor shown).
    // Fails when the view is lost or closed.
    virtual Status start_cursor_lock(uint64_t generation) = 0;
    // Ends the watching.
    virtual void stop_cursor_lock() = 0;
    // Holds the pointer where it is (true) or lets it follow the mouse again.
    virtual void hold_pointer(bool held) = 0;
    // Hides or shows the cursor; only while a lock is watching.
    virtual void set_cursor_hidden(bool hidden) = 0;

    // While the page captures the keyboard its view takes the keys; otherwise
    // they go to the host's window.
    virtual void set_keyboard_capture(bool active) = 0;

    // The page's zoom changed by `ratio` and the view grew or shrank around
    // its top-left corner: the pointer moves to stay over the same point of
    // the page. The fraction rounded away is carried to the next zoom step
    // while the pointer stays where the last one put it.
    virtual void move_pointer_for_zoom(double ratio) = 0;
    virtual void forget_pointer_remainder() = 0;

    // Shows a context menu at (x, y), logical points from the view's top-left
    // corner; the chosen item's id comes back through the setup's menu
    // handler. Fails for a menu nested too deep to show.
    virtual Status show_context_menu(menu::Submenu menu, double x, double y) = 0;
    // Opens a save dialog; its answer comes back through the setup's save
    // dialog handler.
    virtual void show_save_dialog(SaveDialogRequest request) = 0;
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
