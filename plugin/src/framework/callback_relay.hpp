// How ticks reach the main thread. Most hosts call on_main_thread soon after
// request_callback; some never do (their request_callback is empty) but call
// the plug-in from their main loop through timer or descriptor support, and
// some answer for a while and then stop. Where the host does not answer, an
// eventfd the host watches (preferred: nothing wakes while nothing is asked
// for) or a host timer stands in.
//
// Nothing is registered with the host inside init: some hosts read the
// plug-in's timer and descriptor extensions only once init has returned, and
// refuse (or throw from) a registration before. The relay starts at the first
// host call on the main thread after that. Until the host shows which kind it
// is, it sends one request (the probe) and arms the stand-in with a short
// grace (a timerfd beside the eventfd, or the timer's first period).
//
//   host                                    what the relay does
//   answers every request                   the probe's answer drops the stand-in: nothing registered,
//                                           nothing wakes; the answers run the ticks
//   never answers, offers descriptors       eventfd and grace timerfd registered; each request wakes it
//   never answers, offers only timers       a timer: 200 ms, and 30 ms while the editor is open
//   answers, then leaves a request          a host call that finds a request owed for 250 ms brings the
//     unanswered                            stand-in back; the next answer drops it again
//   has no request_callback at all          the stand-in serves from the first call after init
//   offers neither, or refuses both         one warning in the host's log once a request has waited 3 s
//
//   relay.ready(timers, fds);                   // [main thread] at the end of init
//   relay.request();                            // [any thread] asks for a tick
//   if (auto why = relay.on_host_call()) ...;   // [main thread] every other host call: report `why`
//   relay.on_main_thread([&] { tick(); });      // [main thread] the host's callbacks run the tick
//   relay.on_timer(id, [&] { tick(); });        //   when one is owed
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
    using Clock = std::chrono::steady_clock;

    // How long the host may take to answer the probe before it counts as
    // silent. Within the editor's latency bound.
    static constexpr std::chrono::milliseconds kProbeGrace{40};
    // A silent host's timer while the editor is open and while it is not.
    // A host that steps every timer by its own interval (30 ms is common)
    // still calls within 50 and 250 ms.
    static constexpr uint32_t kEditorPeriodMs = 30;
    static constexpr uint32_t kIdlePeriodMs = 200;
    // A request owed this long to a host that answered before: the host has
    // stopped answering, and the stand-in comes back.
    static constexpr std::chrono::milliseconds kStallAfter{250};
    // How long a request waits in a host with nothing to stand in before it
    // is reported.
    static constexpr std::chrono::seconds kReportAfter{3};

    enum class State : uint8_t {
        Created,           // init has not returned: nothing may be registered
        Ready,             // the next host call on the main thread starts the relay
        ProbingDescriptor, // the probe is out; the eventfd and the grace timerfd are registered
        ProbingTimer,      // the probe is out; the idle timer is registered
        Answering,         // the host answers: nothing registered
        Descriptor,        // the host does not answer: each request wakes the eventfd
        Timer,             // the host does not answer: its timer runs the owed ticks
        Unserved,          // the host does not answer and nothing stands in
        Stopped,           // the instance is going: nothing is registered again
    };

    // Why nothing stands in for a host that does not answer: what it offers
    // refused the registration (or nothing is offered).
    struct NoStandIn {
        bool descriptors_offered;
        bool timer_offered;
    };

    explicit CallbackRelay(const clap_host_t* host) noexcept : host_(host) {}
    CallbackRelay(const CallbackRelay&) = delete;
    CallbackRelay& operator=(const CallbackRelay&) = delete;

    // [any thread] Asks for a tick: the host's request_callback, and one
    // eventfd write per owed tick when the eventfd stands in. Never blocks or
    // allocates.
    void request() noexcept;

    // --- [main thread] ---------------------------------------------------------------------
    // The host's supports that may stand in (either may be null); at the end
    // of init. Registers nothing.
    void ready(const clap_host_timer_support_t* timers, const clap_host_posix_fd_support_t* fds) noexcept;
    // Every host call on the main thread but the three callbacks below and
    // destroy: starts the relay after init, and looks for a request the host
    // left unanswered. Answers why once, when a request has waited
    // kReportAfter with nothing to stand in: the caller reports it.
    std::optional<NoStandIn> on_host_call() noexcept;
    // Unregisters everything from the host; before the instance's destroy returns.
    void stop() noexcept;
    // A silent host's timer runs faster while the editor is open.
    void set_editor_open(bool open) noexcept;
    // Where the relay reads the time (tests move their own clock).
    void use_clock(Clock::time_point (*now)(void* context), void* context) noexcept;

    // The host's callbacks: each runs `tick` when the call owes one.
    template <class Tick> void on_main_thread(Tick&& tick) {
        if (take_answer()) tick();
    }
    template <class Tick> void on_timer(clap_id id, Tick&& tick) {
        const StandInCall call(*this);
        if (take_timer(id)) tick();
    }
    template <class Tick> void on_fd(int fd, clap_posix_fd_flags_t, Tick&& tick) {
        const StandInCall call(*this);
        if (take_descriptor(fd)) tick();
    }

  private:
    // Hosts walk their timer and descriptor lists around on_timer and on_fd,
    // and some would crash on a list changed under them: nothing is
    // registered or dropped while one of ours runs, the tick included. The
    // host's next other call brings the registrations in line.
    struct StandInCall {
        explicit StandInCall(CallbackRelay& relay) noexcept : relay(relay) { ++relay.in_stand_in_call_; }
        ~StandInCall() { --relay.in_stand_in_call_; }
        StandInCall(const StandInCall&) = delete;
        StandInCall& operator=(const StandInCall&) = delete;
        CallbackRelay& relay;
    };

    // Each answers whether the call runs a tick, and moves the state.
    bool take_answer() noexcept;
    bool take_timer(clap_id id) noexcept;
    bool take_descriptor(int fd) noexcept;

    // Sends the probe with a stand-in armed, or goes straight to the state
    // the host's offer leaves.
    void start() noexcept;
    // Registers the first stand-in the host accepts: descriptors, else the
    // timer. Answers the state it reached (Unserved when none).
    State stand_in(bool probing) noexcept;
    void enter(State next) noexcept;
    void log_change(State previous, State next) noexcept;
    // Brings the host's registrations in line with the state, outside a stand-in call.
    void settle() noexcept;
    bool register_descriptors() noexcept;
    void unregister_descriptors() noexcept;
    std::optional<clap_id> register_timer(uint32_t period_ms) noexcept;
    void unregister_timer(std::optional<clap_id>& id) noexcept;
    Clock::time_point now() const noexcept;
    // Makes the wake descriptor readable. [any thread]
    void wake() const noexcept;

    const clap_host_t* host_;

    // Written on the main thread, read by the requesting threads.
    std::atomic<State> state_{State::Created};
    std::atomic<bool> pending_{false}; // a tick is owed
    // Open from the first registration to the relay's end: a request that
    // raced a change of state may still write it, so its number is never
    // given back early.
    platform::os::Fd wake_fd_;
    platform::os::Fd grace_fd_; // the probe's deadline

    // Main thread only.
    const clap_host_timer_support_t* timers_ = nullptr;
    const clap_host_posix_fd_support_t* fds_ = nullptr;
    // What is registered with the host now; settle() follows the state.
    bool descriptors_registered_ = false;
    std::optional<clap_id> idle_timer_;
    std::optional<clap_id> editor_timer_;
    int in_stand_in_call_ = 0;
    bool editor_open_ = false;
    // The first look that found the current request owed.
    std::optional<Clock::time_point> owed_since_;
    bool stall_logged_ = false;
    bool reported_ = false;
    Clock::time_point (*now_)(void*) = nullptr;
    void* now_context_ = nullptr;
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
