/*
 * Locks the editor's pointer while the page asks for it. set_lock starts a lock in the web view
 * under a new generation number, holds the pointer and hides the cursor on request, and stop
 * undoes all three. Events from the view arrive on a channel from any thread, each send asking the
 * host for a main-thread callback. drain_events keeps only the events of the current active
 * generation.
 */
#include "plugin/src/shell/gui/cursor_lock.hpp"

#include "plugin/src/shell/log.hpp"

namespace vremo_plugin::shell::gui::cursor_lock {

CursorLock::CursorLock(framework::host::CallbackRequester requester) : requester_(requester) {
    std::tie(sender_, receiver_) = framework::util::channel::unbounded<CursorLockEvent>();
}

CursorLock::~CursorLock() {
    // Any lock still active is stopped while the view is still there.
    set_view(nullptr);
}

std::function<void(CursorLockEvent)> CursorLock::event_handler() const {
    return [sender = sender_, requester = requester_](CursorLockEvent event) mutable {
        // Once the lock is gone the send fails and no callback is asked for.
        if (sender.send(event)) requester.request_callback();
    };
}

void CursorLock::set_view(platform::editor::WebView* view) {
    // Switching views first stops the lock on the old one, so view_ is never null while active_ is
    // set.
    if (view == view_) return;
    stop();
    view_ = view;
}

void CursorLock::set_lock(bool locked, bool hide) {
    if (!locked) return stop();
    // A lock that is already running only has its hiding changed.
    if (active_) return apply_hiding(hide);

    // The generation advances even when the start then fails, so late events from an earlier lock
    // no longer match.
    ++generation_;
    if (!view_) {
        VLOG_ERROR(kLogTarget, "Error starting cursor lock: no editor is open");
        return;
    }
    if (auto started = view_->start_cursor_lock(generation_); !started) {
        VLOG_ERROR(kLogTarget, "Error starting cursor lock: {}", started.error().message);
        return;
    }
    view_->hold_pointer(true);
    active_ = true;
    apply_hiding(hide);
}

void CursorLock::apply_hiding(bool hide) {
    if (hide == hidden_) return;
    view_->set_cursor_hidden(hide);
    hidden_ = hide;
}

void CursorLock::stop() {
    if (!active_) return;
    active_ = false;
    view_->stop_cursor_lock();
    view_->hold_pointer(false);
    apply_hiding(false);
}

std::vector<CursorLockEvent> CursorLock::drain_events() {
    std::vector<CursorLockEvent> events;
    for (auto event = receiver_.try_recv(); event; event = receiver_.try_recv()) {
        // Events that arrive while inactive, or that belong to an older generation, are dropped.
        if (!active_ || event->generation != generation_) continue;
        events.push_back(event.value());
        // Draining stops at an Up event; anything after it stays queued for the next drain.
        if (event->kind == CursorLockEvent::Kind::Up) break;
    }
    return events;
}

} // namespace vremo_plugin::shell::gui::cursor_lock
