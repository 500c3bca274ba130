#include "plugin/src/shell/gui/cursor_lock.hpp"

#include "plugin/src/shell/log.hpp"

namespace vremo_plugin::shell::gui::cursor_lock {

using NativeEvent = platform::editor::CursorLockEvent;

CursorLock::CursorLock(framework::host::CallbackRequester requester) : requester_(requester) {
    std::tie(sender_, receiver_) = framework::util::channel::unbounded<NativeEvent>();
}

CursorLock::~CursorLock() {
    set_view(nullptr);
}

std::function<void(NativeEvent)> CursorLock::event_handler() const {
    return [sender = sender_, requester = requester_](NativeEvent event) mutable {
        // Once the lock is gone the send fails and no callback is asked for.
        if (sender.send(event)) requester.request_callback();
    };
}

void CursorLock::set_view(platform::editor::WebView* view) {
    if (view == view_) return;
    stop();
    // Whatever the old view still holds ends with it.
    holding_ = hidden_ = false;
    view_ = view;
}

void CursorLock::set_lock(bool locked, bool hide) {
    if (!locked) return stop();
    if (active_) return apply_hiding(hide);

    ++generation_;
    if (!view_) {
        VLOG_ERROR(kLogTarget, "Error starting cursor lock: no editor is open");
        return;
    }
    if (auto started = view_->start_cursor_lock(generation_); !started) {
        VLOG_ERROR(kLogTarget, "Error starting cursor lock: {}", started.error().message);
        return;
    }
    watching_ = true;
    if (auto held = view_->hold_pointer(true); !held) {
        VLOG_ERROR(kLogTarget, "Error starting cursor lock: failed to disconnect cursor movement: {}",
                   held.error().message);
        (void)view_->stop_cursor_lock();
        watching_ = false;
        return;
    }
    holding_ = true;
    active_ = true;
    apply_hiding(hide);
}

void CursorLock::apply_hiding(bool hide) {
    if (!view_ || hide == hidden_) return;
    if (auto changed = view_->set_cursor_hidden(hide); !changed) {
        VLOG_ERROR(kLogTarget, "Error {} the cursor: {}", hide ? "hiding" : "showing",
                   changed.error().message);
        return;
    }
    hidden_ = hide;
}

void CursorLock::let_go() {
    if (!holding_) return;
    if (!view_) {
        holding_ = false;
        return;
    }
    if (auto released = view_->hold_pointer(false); !released) {
        // Tried again at the next poll and the next stop.
        VLOG_ERROR(kLogTarget, "Error stopping cursor lock: failed to reconnect cursor movement: {}",
                   released.error().message);
        return;
    }
    holding_ = false;
}

void CursorLock::stop() {
    if (watching_) {
        watching_ = false;
        if (view_) (void)view_->stop_cursor_lock();
    }
    let_go();
    if (hidden_) apply_hiding(false);
    active_ = false;
}

std::vector<CursorLockEvent> CursorLock::drain_events() {
    if (!active_) let_go();
    std::vector<CursorLockEvent> events;
    for (auto event = receiver_.try_recv(); event; event = receiver_.try_recv()) {
        const NativeEvent& e = event.value();
        if (!active_ || e.generation != generation_) continue;
        if (e.kind == NativeEvent::Kind::Move) {
            events.emplace_back(Move{e.dx, e.dy, e.shift, e.alt});
            continue;
        }
        events.emplace_back(End{e.shift, e.alt});
        break;
    }
    return events;
}

} // namespace vremo_plugin::shell::gui::cursor_lock
