// The pointer lock the page asks for while the user drags a control: the
// pointer stays put and its movements reach the page as deltas until the
// left button is released.
//
// This front keeps what the page asked for and hands queued pointer events
// to the editor module's poll. Without a native event monitor nothing fills
// the queue, so the lock only records its state.
#pragma once

#include <deque>
#include <variant>
#include <vector>

namespace vremo_plugin::shell::gui::cursor_lock {

struct Move {
    double dx;
    double dy;
    bool shift;
    bool alt;
    bool operator==(const Move&) const = default;
};
// The left button was released.
struct End {
    bool shift;
    bool alt;
    bool operator==(const End&) const = default;
};
using CursorLockEvent = std::variant<Move, End>;

class CursorLock {
  public:
    CursorLock() = default;
    CursorLock(const CursorLock&) = delete;
    CursorLock& operator=(const CursorLock&) = delete;
    // Ends an active lock.
    ~CursorLock() { set_lock(false, false); }

    // Starts, changes or (locked false) ends the lock.
    void set_lock(bool locked, bool hide) {
        active_ = locked;
        hidden_ = locked && hide;
    }
    bool active() const noexcept { return active_; }
    bool hidden() const noexcept { return hidden_; }

    // Where the event monitor queues what it saw; nothing is taken while no
    // lock is active.
    void push(CursorLockEvent event) {
        if (active_) queue_.push_back(event);
    }

    // The queued events up to and including the first end; later ones stay
    // queued and are discarded by the next drain once the lock has ended.
    std::vector<CursorLockEvent> drain_events() {
        std::vector<CursorLockEvent> events;
        while (!queue_.empty()) {
            const CursorLockEvent event = queue_.front();
            queue_.pop_front();
            if (!active_) continue;
            events.push_back(event);
            if (std::holds_alternative<End>(event)) break;
        }
        return events;
    }

  private:
    std::deque<CursorLockEvent> queue_;
    bool active_ = false;
    bool hidden_ = false;
};

} // namespace vremo_plugin::shell::gui::cursor_lock
