// How ticks reach the main thread. Most hosts call on_main_thread soon after
// request_callback; some never do (their request_callback is empty) but call
// the plug-in from their main loop through timer or descriptor support. For
// those, an eventfd the host watches (preferred: nothing wakes while nothing
// is asked for) or a host timer stands in.
//
// Until the host shows which kind it is, start() asks for one callback (the
// probe) and arms the stand-in with a short grace (a timerfd beside the
// eventfd, or the timer's first period). An on_main_thread first
// settles the host as answering: the stand-in is dropped for good, and the
// probe's answer runs no tick, so such a host sees the same ticks as before
// and nothing that wakes. The stand-in firing first settles the host as
// silent: from then on every request wakes it. A host that offers neither
// gets one line in its log once a request has waited too long.
//
//   relay.request();                            // [any thread] asks for a tick
//   relay.on_main_thread([&] { tick(); });      // [main thread] each host call
//   relay.on_timer(id, [&] { tick(); });        // runs the tick when one is owed
//   relay.on_fd(fd, flags, [&] { tick(); });
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/clap/clap_abi.hpp"
#include "platform/os/fd.hpp"

namespace vremo_plugin::framework::host {

class CallbackRelay {
  public:
    // How long the host may take to answer the probe before it counts as
    // silent. Within the editor's latency bound.
    static constexpr std::chrono::milliseconds kProbeGrace{40};
    // A silent host's timer while the editor is open and while it is not.
    // A host that steps every timer by its own interval (30 ms is common)
    // still calls within 50 and 250 ms.
    static constexpr uint32_t kEditorPeriodMs = 30;
    static constexpr uint32_t kIdlePeriodMs = 200;
    // How long a request waits in a host with no stand-in before it is
    // reported.
    static constexpr std::chrono::seconds kUnansweredAfter{3};

    explicit CallbackRelay(const clap_host_t* host) noexcept : host_(host) {}
    CallbackRelay(const CallbackRelay&) = delete;
    CallbackRelay& operator=(const CallbackRelay&) = delete;

    // [any thread] Asks for a tick: the host's request_callback, and one
    // eventfd write per owed tick when the host is silent. Never blocks or
    // allocates.
    void request() noexcept;

    // --- [main thread] ---------------------------------------------------------------------
    // Picks the stand-in (descriptor support before timer support, either
    // may be null) and sends the probe. Once, after the instance's creation.
    void start(const clap_host_timer_support_t* timers, const clap_host_posix_fd_support_t* fds) noexcept;
    // Unregisters everything from the host; before the instance's destroy returns.
    void stop() noexcept;
    // A silent host's timer runs faster while the editor is open.
    void set_editor_open(bool open) noexcept;

    // The host's calls: each runs `tick` when the call owes one.
    template <class Tick> void on_main_thread(Tick&& tick) {
        if (answered()) tick();
    }
    template <class Tick> void on_timer(clap_id id, Tick&& tick) {
        const TimerCall call(*this);
        if (timer_fired(id)) tick();
    }
    template <class Tick> void on_fd(int fd, clap_posix_fd_flags_t flags, Tick&& tick) {
        if (fd_ready(fd, flags)) tick();
    }

    // True once, when the host offers no stand-in, has never answered, and
    // the looks of the main thread found a tick owed for kUnansweredAfter:
    // the caller reports it. Called from the host's main-thread calls.
    bool take_unanswered_report() noexcept;

    // What the host has shown so far.
    enum class Mode : uint8_t { Unknown, Answers, Silent };
    Mode mode() const noexcept { return mode_; }

  private:
    enum class StandIn : uint8_t { None, Descriptor, Timer };

    // Hosts walk their timer list around on_timer: timers are neither
    // registered nor dropped while one of ours runs, the tick included.
    struct TimerCall {
        explicit TimerCall(CallbackRelay& relay) noexcept : relay(relay) { ++relay.in_timer_call_; }
        ~TimerCall() { --relay.in_timer_call_; }
        TimerCall(const TimerCall&) = delete;
        TimerCall& operator=(const TimerCall&) = delete;
        CallbackRelay& relay;
    };

    bool answered() noexcept;
    bool timer_fired(clap_id id) noexcept;
    bool fd_ready(int fd, clap_posix_fd_flags_t flags) noexcept;
    void become_silent() noexcept;
    void drop_stand_in() noexcept;
    void settle_timers() noexcept;
    // Makes the wake descriptor readable. [any thread]
    void wake() const noexcept;

    const clap_host_t* host_;

    // Shared with the requesting threads.
    std::atomic<bool> pending_{false};         // a tick is owed
    std::atomic<bool> wakes_descriptor_{false}; // requests write the eventfd
    // Open from start() to the relay's end: a request that raced the switch
    // to answering may still write it, so its number is never given back early.
    platform::os::Fd wake_fd_;
    platform::os::Fd grace_fd_; // the probe's deadline

    // Main thread only.
    const clap_host_timer_support_t* timers_ = nullptr;
    const clap_host_posix_fd_support_t* fds_ = nullptr;
    StandIn stand_in_ = StandIn::None;
    Mode mode_ = Mode::Unknown;
    bool started_ = false;
    bool probe_ = false;          // the probe is not answered yet
    bool fds_registered_ = false;
    bool editor_open_ = false;
    bool reported_ = false;
    std::optional<std::chrono::steady_clock::time_point> unanswered_since_;
    int in_timer_call_ = 0;
    std::optional<clap_id> idle_timer_;
    std::optional<clap_id> editor_timer_;
};

// Asks for a tick through the instance's relay. Copies may be held by any
// thread for as long as the instance exists. [any thread]
class CallbackRequester {
  public:
    CallbackRequester() = default;
    explicit CallbackRequester(CallbackRelay* relay) noexcept : relay_(relay) {}

    void request_callback() const noexcept {
        if (relay_) relay_->request();
    }

  private:
    CallbackRelay* relay_ = nullptr;
};

} // namespace vremo_plugin::framework::host
