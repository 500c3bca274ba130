// The pointer lock the page asks for while the user drags a control: the
// pointer stays where the drag began (hidden when asked), its movements reach
// the page as deltas instead of moving it, and releasing the left button
// ends the lock.
//
// The native work happens in the open editor's view (WebView's cursor-lock
// services), which reports what it sees, stamped with the lock's generation,
// through event_handler. This front keeps the lock's state: a generation per
// lock, so that events of an earlier lock still queued are never delivered,
// and the hidden cursor, shown again exactly once. [main thread]
#pragma once

#include <string_view>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/editor/log_targets.hpp"
#include "platform/editor/web_view.hpp"
#include "plugin/src/framework/host.hpp"
#include "plugin/src/framework/util/channel.hpp"

namespace vremo_plugin::shell::gui::cursor_lock {

inline constexpr std::string_view kLogTarget = platform::editor::log_targets::kCursorLock;

using platform::editor::CursorLockEvent;

class CursorLock {
  public:
    // Each event the native side queues asks the host for a callback.
    explicit CursorLock(framework::host::CallbackRequester requester);
    CursorLock(const CursorLock&) = delete;
    CursorLock& operator=(const CursorLock&) = delete;
    // Ends an active lock.
    ~CursorLock();

    // [any thread] Where a view's native side reports; given to each new view.
    std::function<void(CursorLockEvent)> event_handler() const;
    // The open editor's view, or null. A lock on the view it had ends first.
    void set_view(platform::editor::WebView* view);

    // Starts, changes the hiding of, or (locked false) ends the lock.
    void set_lock(bool locked, bool hide);
    // What the native side reported for the running lock, up to and
    // including the button's release (an Up event); later events stay queued
    // and are discarded by the next drain once the lock has ended.
    std::vector<CursorLockEvent> drain_events();
    void stop();

    bool active() const noexcept { return active_; }
    bool hidden() const noexcept { return hidden_; }
    uint64_t generation() const noexcept { return generation_; }

  private:
    void apply_hiding(bool hide);

    framework::util::channel::Sender<CursorLockEvent> sender_;
    framework::util::channel::Receiver<CursorLockEvent> receiver_;
    framework::host::CallbackRequester requester_;
    platform::editor::WebView* view_ = nullptr;
    uint64_t generation_ = 0;
    // The view watches and holds the pointer; a lock is active only in a view.
    bool active_ = false;
    bool hidden_ = false;
};

} // namespace vremo_plugin::shell::gui::cursor_lock
