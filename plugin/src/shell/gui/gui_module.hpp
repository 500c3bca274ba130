// The editor module of one instance: what must outlive the web view (sizes,
// the page's zoom shared by every instance, errors the page has not yet
// acknowledged, the page-message channel) and the open editor itself. It is
// also the dispatcher the rest of the plug-in sends page events through: it
// forwards them while an editor is open and drops them otherwise. [main thread]
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "platform/clap/clap_abi.hpp"
#include "platform/editor/log_targets.hpp"
#include "platform/editor/web_view.hpp"
#include "plugin/src/framework/event.hpp"
#include "plugin/src/framework/host.hpp"
#include "plugin/src/framework/ipc/global_data.hpp"
#include "plugin/src/framework/util/channel.hpp"
#include "plugin/src/shell/gui/cursor_lock.hpp"
#include "plugin/src/shell/gui/cursor_move.hpp"
#include "plugin/src/shell/gui/dpi.hpp"
#include "plugin/src/shell/gui/editor.hpp"

namespace vremo_plugin::shell::gui {

inline constexpr std::string_view kLogTarget = platform::editor::log_targets::kGui;

// The editor's size in rem of the page: its logical size is this times the
// display scale.
inline constexpr double kWidthRem = 89.0;
inline constexpr double kHeightRem = 38.5;

// Where the editor platform's diagnostics go: the plug-in's logger, under
// the target of the module a native service's record speaks for, or the
// platform's own. [any thread]
void log_platform(platform::editor::LogLevel level, std::string_view target, std::string_view message);

struct PendingError {
    uint32_t id;
    std::string message;
    bool operator==(const PendingError&) const = default;
};

class GuiModule final : public framework::event::JsEventDispatcher {
  public:
    // Opens the shared display scale and waits for its first value; fails
    // when the shared file cannot be opened or its sync thread ends first.
    // The shared display-scale file lies in the maker's data folder, under
    // the product's folder. The editor's platform is this build's backend,
    // whose helper is named after the product. `host` outlives the module.
    static Result<std::unique_ptr<GuiModule>> create(const framework::host::HostProxy& host,
                                                     std::string_view maker, std::string_view product);
    ~GuiModule() override;
    GuiModule(const GuiModule&) = delete;
    GuiModule& operator=(const GuiModule&) = delete;

    // Per tick: cursor-lock events, then the zoom set by other instances.
    void poll();

    // Asks the host to resize its window to the editor's size; true when it agreed.
    bool request_host_resize();
    // Shows a user-facing error (texts may hold "$n" and "$p") and keeps it
    // pending until the page acknowledges it.
    void display_error(std::string text);
    void error_acknowledged(uint32_t id);
    // The module's part of the full state: the display scale, then every
    // pending error, oldest first.
    void emit_state_to(framework::event::JsEventDispatcher& dispatcher) const;

    // The page's zoom: shared with every instance, resizes the editor.
    void set_display_scale(double value);
    void set_cursor_lock(bool locked, bool hide);
    // The page captures the keyboard (a text field has the focus): the open
    // view takes the keys; otherwise they go to the host.
    void set_keyboard_capture(bool active);
    // The next zoom moves the pointer from its real position.
    void forget_pointer_remainder();

    // A context menu over the open editor at (x, y), logical points from its
    // top-left corner; nothing without an editor. It never waits for the
    // menu: the chosen item's id arrives later, with a host callback.
    void open_context_menu(platform::editor::menu::Submenu menu, double x, double y);
    // The ids chosen in this instance's menus since the last call, in order.
    std::vector<std::string> take_menu_choices();
    // A save dialog over the open editor; false without an editor. Its answer
    // arrives later, with a host callback.
    bool open_save_dialog(platform::editor::SaveDialogRequest request);
    // The answers of this instance's save dialogs since the last call, in
    // order: the chosen path, or none for a cancelled dialog. An answer counts
    // only for a dialog the open view showed and has not answered yet, and a
    // chosen path only when it is absolute; others are logged and dropped.
    std::vector<std::optional<std::filesystem::path>> take_save_dialog_answers();
    // The host's size for the editor, in logical points, kept within what a
    // window and the page can be (dpi::within_window_range); false when it
    // had to change to fit.
    bool set_size(double width, double height);
    // Puts the open web view at the editor's size in device pixels (the
    // logical size times the host GUI scale), zoomed by the host GUI scale.
    void sync_web_view_bounds_to_size();
    void emit_transport(double tempo);

    // Forwarded to the open editor; dropped without one.
    void emit_event(std::string_view name, nlohmann::json value) override;
    void emit_event_empty(std::string_view name) override;

    // --- the open editor ---------------------------------------------------------------
    bool has_editor() const noexcept { return editor_ != nullptr; }
    editor::Editor* editor() noexcept { return editor_.get(); }
    // Installs a new editor; one already open is released first.
    void set_editor(std::unique_ptr<editor::Editor> editor);
    std::unique_ptr<editor::Editor> take_editor();
    // True when the open editor's view was lost (its helper ended or stopped
    // answering): the editor is to be closed.
    bool editor_lost() const;
    // Gives a new web view's setup the module's handlers (page texts, native
    // services) and the keyboard capture it starts with.
    void connect(platform::editor::WebViewSetup& setup) const;
    // What a new web view posts the page's texts to. [any thread]
    platform::editor::IpcHandler ipc_handler() const;
    // Asks the host for a main-thread callback. [any thread]
    std::function<void()> tick_requester() const;
    platform::editor::EditorPlatform& platform() noexcept { return *platform_; }
    // Replaces the editor platform; only while no editor is open.
    void set_platform(std::unique_ptr<platform::editor::EditorPlatform> platform);
    // The page's texts, in arrival order; drained by the main-thread poll.
    framework::util::channel::Receiver<std::string>& web_view_messages() noexcept {
        return message_receiver_;
    }

    // --- values --------------------------------------------------------------------------
    double display_scale() const noexcept { return display_scale_; }
    dpi::LogicalSize logical_size() const noexcept { return logical_size_; }
    double host_gui_scale() const noexcept { return host_gui_scale_; }
    // A scale the host set (dpi::accepted_host_scale); the editor's size is
    // brought within the window range at it.
    void set_host_gui_scale(double scale) noexcept;
    bool keyboard_capture() const noexcept { return keyboard_capture_; }
    const std::vector<PendingError>& pending_errors() const noexcept { return pending_errors_; }
    cursor_lock::CursorLock& cursor_lock() noexcept { return cursor_lock_; }

  private:
    GuiModule(const framework::host::HostProxy& host,
              std::unique_ptr<framework::ipc::global_data::GlobalData> shared_scale, double scale);

    // Stores a new display scale and scales the logical size with it; false
    // (nothing changed) for a value that would make the sizes non-finite.
    bool rescale(double value);
    // Moves the answers that arrived for the open save dialog to save_answers_.
    void take_in_save_answers();
    // The view is closed or replaced: its dialog went with it.
    void forget_save_dialog();
    platform::editor::WebView* web_view() noexcept { return editor_ ? &editor_->web_view() : nullptr; }

    // Outlives the editor: a closed view's helper ends in the platform's care.
    std::unique_ptr<platform::editor::EditorPlatform> platform_;
    // Released in this order by the destructor.
    cursor_lock::CursorLock cursor_lock_;
    cursor_move::CursorMove cursor_move_;
    std::unique_ptr<editor::Editor> editor_;
    framework::util::channel::Sender<std::string> message_sender_;
    framework::util::channel::Receiver<std::string> message_receiver_;
    framework::util::channel::Sender<std::string> menu_sender_;
    framework::util::channel::Receiver<std::string> menu_receiver_;
    using SaveAnswer = std::optional<std::filesystem::path>;
    framework::util::channel::Sender<SaveAnswer> save_sender_;
    framework::util::channel::Receiver<SaveAnswer> save_receiver_;
    // The open view shows a save dialog that has not answered yet (the view
    // shows one at a time: a second request brings the first to the front).
    bool save_dialog_open_ = false;
    std::vector<SaveAnswer> save_answers_;
    std::unique_ptr<framework::ipc::global_data::GlobalData> shared_scale_;

    std::vector<PendingError> pending_errors_;
    const framework::host::HostProxy& host_;
    double host_gui_scale_ = 1.0;
    dpi::LogicalSize logical_size_;
    double display_scale_;
    uint32_t next_error_id_ = 0;
    bool keyboard_capture_ = false;
};

} // namespace vremo_plugin::shell::gui
