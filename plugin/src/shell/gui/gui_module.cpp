/*
 * Runs one instance's editor module on the main thread. create opens the shared display-scale file
 * and blocks for its first value before building the module, which then tracks sizes, zoom,
 * pending errors and the open editor. The view's native callbacks (page texts, menu choices, save
 * answers, cursor-lock events) arrive on channels from any thread, and each successful send asks
 * the host for a callback. poll and the take_* methods then drain those channels on the main
 * thread. Zoom and size changes are clamped through rescale or dpi::within_window_range, then
 * resize the web view and, with an editor open, ask the host to resize.
 */
#include "plugin/src/shell/gui/gui_module.hpp"

#include <string_view>

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/fatal.hpp"
#include "base/util/utf8.hpp"
#include "plugin/src/framework/io/directories.hpp"
#include "plugin/src/framework/ipc/display_scale.hpp"
#include "plugin/src/shell/log.hpp"

namespace vremo_plugin::shell::gui {

namespace names = framework::event::names;
using framework::ipc::global_data::GlobalData;

namespace {

constexpr std::string_view kMenuTarget = platform::editor::log_targets::kNativeMenu;

// Takes everything queued on `channel`, in order.
template <class T> std::vector<T> take_all(framework::util::channel::Receiver<T>& channel) {
    std::vector<T> taken;
    // Stops at the first empty try_recv, so items queued after that wait for the next call.
    for (auto item = channel.try_recv(); item; item = channel.try_recv())
        taken.push_back(std::move(item).value());
    return taken;
}

} // namespace

// An empty target logs under the platform's namespace name instead.
void log_platform(platform::editor::LogLevel level, std::string_view target, std::string_view message) {
    // The platform's levels are the logger's, error to debug.
    VREMO_LOG(static_cast<log::Level>(level), target.empty() ? "vremo_plugin::platform::editor" : target,
              "{}", message);
}

Result<std::unique_ptr<GuiModule>> GuiModule::create(const framework::host::HostProxy& host,
                                                     std::string_view maker, std::string_view product) {
    namespace display_scale = framework::ipc::display_scale;
    const auto path = framework::io::directories::manufacturer_data_dir(maker) / product / "display_scale";
    auto shared = GlobalData::create(path, display_scale::kDefault, {.accept = display_scale::is_valid});
    if (!shared) return std::move(shared).error();
    // Blocks until the sync thread delivers a first value, so the module starts with a known zoom.
    const auto first = shared.value()->incoming().recv();
    if (!first) return Error{"the display scale sync thread ended before sending a value"};
    // The platform is built last, so a failure above builds none.
    std::unique_ptr<GuiModule> module(new GuiModule(host, std::move(shared).value(), *first));
    module->platform_ =
        platform::editor::make_platform(std::string(product) + "-editor-helper", log_platform);
    return module;
}

GuiModule::GuiModule(const framework::host::HostProxy& host, std::unique_ptr<GlobalData> shared_scale,
                     double scale)
    : cursor_lock_(host.callback_requester()), shared_scale_(std::move(shared_scale)),
      host_(host), logical_size_{kWidthRem * scale, kHeightRem * scale}, display_scale_(scale) {
    namespace channel = framework::util::channel;
    // Unbounded channels, so sends from native threads do not wait; connect and ipc_handler copy
    // the senders into a view's handlers.
    std::tie(message_sender_, message_receiver_) = channel::unbounded<std::string>();
    std::tie(menu_sender_, menu_receiver_) = channel::unbounded<std::string>();
    std::tie(save_sender_, save_receiver_) = channel::unbounded<SaveAnswer>();
}

GuiModule::~GuiModule() {
    // The lock ends and is detached while the view still exists, then the editor goes, then the
    // platform in whose care the view's helper ends.
    cursor_lock_.set_lock(false, false);
    cursor_lock_.set_view(nullptr);
    editor_.reset();
    platform_.reset();
    // With the receivers closed, sends from handlers still held by native code fail and request no
    // callback.
    message_receiver_.close();
    message_sender_ = {};
    menu_receiver_.close();
    save_receiver_.close();
    // Stops and joins the sync thread.
    shared_scale_.reset();
}

void GuiModule::poll() {
    // Any event that is not a Move is the button's release: it reports the end and releases the
    // lock.
    for (const auto& event : cursor_lock_.drain_events()) {
        if (event.kind == platform::editor::CursorLockEvent::Kind::Move) {
            emit_event(names::kCursorLockMove, {{"movementX", event.dx},
                                                {"movementY", event.dy},
                                                {"shiftKey", event.shift},
                                                {"altKey", event.alt}});
        } else {
            emit_event(names::kCursorLockEnd, {{"shiftKey", event.shift}, {"altKey", event.alt}});
            // With the lock ended, the next drain discards events queued after the release.
            cursor_lock_.set_lock(false, false);
        }
    }

    // Only the newest zoom that another instance set counts.
    const auto latest = shared_scale_->incoming().try_recv_latest();
    if (!latest || *latest == display_scale_) return;
    const double value = *latest;
    // A rejected value is neither emitted nor stored; display_scale_ keeps the old one.
    if (!rescale(value)) return;
    emit_event(names::kDisplayScale, {{"value", value}});
    // Unlike set_display_scale, the pointer is not moved; the remainder is dropped so the next
    // local zoom starts from the pointer's real position.
    forget_pointer_remainder();
    sync_web_view_bounds_to_size();
    // The pointer stays put: the zoom came from elsewhere.
    if (editor_) (void)request_host_resize();
}

bool GuiModule::rescale(double value) {
    // The size follows the zoom: going from 1.0 to 1.25 turns 890 x 385 into 1112.5 x 481.25,
    // before clamping.
    const double ratio = value / display_scale_;
    const dpi::LogicalSize size{logical_size_.width * ratio, logical_size_.height * ratio};
    // The negated conjunction also rejects any NaN; a finite value over a very small old scale can
    // still give an infinite ratio.
    if (!(std::isfinite(value) && value > 0.0 && std::isfinite(ratio) && std::isfinite(size.width) &&
          std::isfinite(size.height))) {
        VLOG_WARN(kLogTarget, "Ignoring display scale {}: the editor's size would not be finite", value);
        return false;
    }
    display_scale_ = value;
    // Clamped at the host GUI scale, not the display scale, because the window range is counted in
    // device pixels at the host scale.
    logical_size_ = dpi::within_window_range(size, host_gui_scale_);
    return true;
}

void GuiModule::set_host_gui_scale(double scale) noexcept {
    host_gui_scale_ = scale;
    // A larger host scale lowers the logical limit: at scale 2 each side is kept within 0.5 to
    // 8192 points.
    logical_size_ = dpi::within_window_range(logical_size_, scale);
}

bool GuiModule::request_host_resize() {
    // At host scale 1.5, 890 x 385 points asks for 1335 x 578 pixels (577.5 rounded half away from
    // zero).
    const dpi::HostSize size = dpi::to_host_size(logical_size_, host_gui_scale_);
    // Empty when the host has no GUI extension; false when the host declined.
    const auto agreed = host_.request_resize(size.width, size.height);
    if (!agreed) {
        VLOG_ERROR(kLogTarget, "Error requesting resize: host GUI extension is unavailable");
        return false;
    }
    if (*agreed) return true;
    VLOG_ERROR(kLogTarget, "Error requesting resize: Request to resize host parent window failed");
    return false;
}

void GuiModule::display_error(std::string text) {
    VLOG_ERROR(kLogTarget, "user-facing error: {}", text);
    const uint32_t id = next_error_id_++; // wraps to 0 after 4294967295
    if (editor_) emit_event(names::kError, {{"id", id}, {"message", text}});
    // Kept even without an editor, so emit_state_to shows it once a page connects.
    pending_errors_.push_back({id, std::move(text)});
}

void GuiModule::error_acknowledged(uint32_t id) {
    // Removes only the first error with this id; an unknown or already acknowledged id is logged
    // and ignored.
    auto it = std::find_if(pending_errors_.begin(), pending_errors_.end(),
                           [&](const PendingError& e) { return e.id == id; });
    if (it == pending_errors_.end()) {
        VLOG_WARN(kLogTarget, "Editor sent acknowledgement for unknown error id {}", id);
        return;
    }
    pending_errors_.erase(it);
}

void GuiModule::emit_state_to(framework::event::JsEventDispatcher& dispatcher) const {
    // The scale goes first; pending_errors_ is appended in display order, so errors follow oldest
    // first.
    dispatcher.emit_event(names::kDisplayScale, {{"value", display_scale_}});
    // They stay pending: a page that reloads shows them again.
    for (const auto& e : pending_errors_)
        dispatcher.emit_event(names::kError, {{"id", e.id}, {"message", e.message}});
}

void GuiModule::set_display_scale(double value) {
    // An unchanged value is neither rescaled nor sent to other instances.
    if (value == display_scale_) return;
    // Read before rescale overwrites it; the pointer moves by new over old, e.g. 1.0 to 2.0 gives
    // a ratio of 2.
    const double old = display_scale_;
    if (!rescale(value)) return;
    // Every other instance picks it up from the shared file; a value the
    // full channel does not take is dropped.
    (void)shared_scale_->outgoing().try_send(value);
    sync_web_view_bounds_to_size();
    if (editor_) (void)request_host_resize();
    // The pointer moves last, by the zoom ratio, so it stays over the same point of the page as
    // the editor grows or shrinks around its top-left corner.
    cursor_move_.move_for_display_scale(web_view(), value / old);
}

void GuiModule::set_cursor_lock(bool locked, bool hide) {
    cursor_lock_.set_lock(locked, hide);
}

void GuiModule::set_keyboard_capture(bool active) {
    // Stored even without an editor, because connect gives it to the next view as its starting
    // capture.
    keyboard_capture_ = active;
    if (editor_) editor_->web_view().set_keyboard_capture(active);
}

void GuiModule::forget_pointer_remainder() {
    cursor_move_.forget_remainder(web_view());
}

void GuiModule::open_context_menu(platform::editor::menu::Submenu menu, double x, double y) {
    if (!editor_) return;
    if (auto shown = editor_->web_view().show_context_menu(std::move(menu), x, y); !shown)
        VLOG_ERROR(kMenuTarget, "Could not show the context menu: {}", shown.error().message);
}

std::vector<std::string> GuiModule::take_menu_choices() {
    return take_all(menu_receiver_);
}

bool GuiModule::open_save_dialog(platform::editor::SaveDialogRequest request) {
    if (!editor_) return false;
    editor_->web_view().show_save_dialog(std::move(request));
    // Set only after the view was asked, and take_in_save_answers accepts one answer per time it
    // is set.
    save_dialog_open_ = true;
    return true;
}

std::vector<std::optional<std::filesystem::path>> GuiModule::take_save_dialog_answers() {
    // Pulls in queued answers first, so those that arrived since the last poll are included.
    take_in_save_answers();
    return std::exchange(save_answers_, {});
}

void GuiModule::take_in_save_answers() {
    // The answer writes a file: only the dialog this instance asked for may give one.
    for (auto& answer : take_all(save_receiver_)) {
        // A second answer, or one arriving after the flag was cleared, finds no open dialog and is
        // dropped.
        if (!save_dialog_open_) {
            VLOG_WARN(kLogTarget, "Ignoring a save dialog answer: no save dialog is open");
            continue;
        }
        // Cleared before the path check, so a rejected relative path still closes the dialog; a
        // cancelled dialog is an empty optional and is kept.
        save_dialog_open_ = false;
        if (answer && !answer->is_absolute()) {
            VLOG_WARN(kLogTarget, "Ignoring the save dialog's answer {}: it is not an absolute path",
                      framework::util::quoted_for_log(answer->string()));
            continue;
        }
        save_answers_.push_back(std::move(answer));
    }
}

void GuiModule::forget_save_dialog() {
    // Answers already queued are taken in while the dialog still counts as open, so one that
    // arrived before the view went is kept.
    take_in_save_answers();
    save_dialog_open_ = false;
}

bool GuiModule::set_size(double width, double height) {
    // False when clamping changed a side: asking 20000 points wide at host scale 1 stores 16384,
    // and a NaN side becomes the minimum.
    const dpi::LogicalSize asked{width, height};
    logical_size_ = dpi::within_window_range(asked, host_gui_scale_);
    sync_web_view_bounds_to_size();
    return logical_size_ == asked;
}

void GuiModule::sync_web_view_bounds_to_size() {
    if (!editor_) return;
    // to_webview_size calls fatal on a non-finite or non-positive scale; host_gui_scale_ starts at
    // 1.0.
    const dpi::HostSize size = dpi::to_webview_size(logical_size_, host_gui_scale_);
    editor_->web_view().set_bounds({0, 0, size.width, size.height, host_gui_scale_});
}

void GuiModule::emit_transport(double tempo) {
    // The module itself is the dispatcher, so transport events are dropped while no editor is
    // open.
    framework::event::emit_transport(*this, tempo);
}

void GuiModule::emit_event(std::string_view name, nlohmann::json value) {
    if (editor_) editor_->emit_event(name, std::move(value));
}

void GuiModule::emit_event_empty(std::string_view name) {
    if (editor_) editor_->emit_event_empty(name);
}

void GuiModule::set_editor(std::unique_ptr<editor::Editor> editor) {
    // Answers for the outgoing view are taken in first; the new view starts with no dialog open.
    forget_save_dialog();
    // A lock ends with the view it runs in.
    cursor_lock_.set_view(nullptr);
    // The old editor is destroyed before the new one is stored, and only then is the lock pointed
    // at the new view.
    editor_.reset();
    editor_ = std::move(editor);
    cursor_lock_.set_view(web_view());
}

std::unique_ptr<editor::Editor> GuiModule::take_editor() {
    forget_save_dialog();
    cursor_lock_.set_view(nullptr);
    // The caller gets the editor with no lock on it; from here on, events emitted through the
    // module are dropped.
    return std::move(editor_);
}

bool GuiModule::editor_lost() const {
    // False when no editor is open.
    return editor_ && editor_->web_view().lost();
}

std::function<void()> GuiModule::tick_requester() const {
    // Captures a copy of the host's requester, not the module.
    return [requester = host_.callback_requester()] { requester.request_callback(); };
}

void GuiModule::set_platform(std::unique_ptr<platform::editor::EditorPlatform> platform) {
    // The open view's helper is in the platform's care, so a swap while an editor is open is
    // fatal.
    if (editor_) vremo_plugin::fatal("the editor platform changed while an editor is open");
    platform_ = std::move(platform);
}

void GuiModule::connect(platform::editor::WebViewSetup& setup) const {
    // Each handler holds copies of senders and requesters, never the module, so native threads can
    // call it; its sends fail once the module's receivers are closed.
    setup.ipc_handler = ipc_handler();
    setup.request_tick = tick_requester();
    setup.keyboard_capture = keyboard_capture_;
    setup.cursor_lock_handler = cursor_lock_.event_handler();
    // Each choice and answer reaches only the instance whose view showed it.
    const auto requester = host_.callback_requester();
    setup.menu_handler = [sender = menu_sender_, requester](std::string id) mutable {
        // A callback is requested only when the send went through.
        if (sender.send(std::move(id))) requester.request_callback();
    };
    setup.save_dialog_handler = [sender = save_sender_,
                                 requester](platform::editor::SaveDialogAnswer answer) mutable {
        if (sender.send(std::move(answer.path))) requester.request_callback();
    };
}

platform::editor::IpcHandler GuiModule::ipc_handler() const {
    return [sender = message_sender_, requester = host_.callback_requester()](std::string_view text) mutable {
        // A closed channel (the module is gone) drops the text without a callback.
        if (sender.send(std::string(text))) requester.request_callback();
    };
}

} // namespace vremo_plugin::shell::gui
