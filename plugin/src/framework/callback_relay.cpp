#include "plugin/src/framework/callback_relay.hpp"

#include <string_view>

#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

#include "plugin/src/framework/log.hpp"

namespace vremo_plugin::framework::host {

namespace {

constexpr std::string_view kLogTarget = "vremo_plugin::framework::host";

using State = CallbackRelay::State;

bool probing(State state) {
    return state == State::ProbingDescriptor || state == State::ProbingTimer;
}
bool on_descriptors(State state) {
    return state == State::ProbingDescriptor || state == State::Descriptor;
}
bool on_timers(State state) {
    return state == State::ProbingTimer || state == State::Timer;
}

const char* stand_in_name(State state) {
    return on_descriptors(state) ? "descriptor support" : "timer";
}

// A host's registration that throws (some C++ hosts do when they are not
// ready for it) is a refusal: nothing may unwind into the host's caller. The
// catch holds because the module unwinds with the system's shared libgcc_s,
// as the host does (brindlewick_plugin_module).
template <class F> auto host_call(F&& call) noexcept -> decltype(call()) {
    try {
        return call();
    } catch (...) {
        return {};
    }
}

} // namespace

void CallbackRelay::request() noexcept {
    // The flag and the descriptor before the host: a host that answers inside
    // request_callback finds the tick owed, one that looks at its descriptors
    // when it hears of the request finds the descriptor readable. (Sequentially
    // consistent with enter(): one of the two sees the other's write.)
    if (!pending_.exchange(true) && state_.load() == State::Descriptor) wake();
    if (host_ && host_->request_callback) host_->request_callback(host_);
}

void CallbackRelay::wake() const noexcept {
    // An eventfd write, not a timer: no timer hardware is programmed on the
    // requesting thread (tens of microseconds in a virtual machine).
    const uint64_t one = 1;
    (void)!::write(wake_fd_.get(), &one, sizeof one);
}

void CallbackRelay::ready(const clap_host_timer_support_t* timers,
                          const clap_host_posix_fd_support_t* fds) noexcept {
    if (state_.load() != State::Created) return;
    if (timers && timers->register_timer && timers->unregister_timer) timers_ = timers;
    if (fds && fds->register_fd && fds->unregister_fd) fds_ = fds;
    state_.store(State::Ready);
}

void CallbackRelay::use_clock(Clock::time_point (*now)(void*), void* context) noexcept {
    now_ = now;
    now_context_ = context;
}

CallbackRelay::Clock::time_point CallbackRelay::now() const noexcept {
    return now_ ? now_(now_context_) : Clock::now();
}

void CallbackRelay::start() noexcept {
    if (!host_->request_callback) {
        // Nothing to wait for: the stand-in serves from the start.
        enter(stand_in(false));
        return;
    }
    const State probe = stand_in(true);
    if (!probing(probe)) {
        // Nothing to probe with: the host is taken at its word until a
        // request waits too long.
        enter(State::Answering);
        return;
    }
    // The probe: one callback asked for, the stand-in its deadline. It owes
    // no tick of its own; requests made meanwhile are served by whichever
    // comes first.
    enter(probe);
    if (probe == State::ProbingDescriptor) {
        itimerspec grace{};
        grace.it_value.tv_nsec = std::chrono::nanoseconds(kProbeGrace).count();
        (void)::timerfd_settime(grace_fd_.get(), 0, &grace, nullptr);
    }
    host_->request_callback(host_);
}

State CallbackRelay::stand_in(bool probing) noexcept {
    if (register_descriptors()) return probing ? State::ProbingDescriptor : State::Descriptor;
    if (!idle_timer_) idle_timer_ = register_timer(kIdlePeriodMs);
    if (idle_timer_) return probing ? State::ProbingTimer : State::Timer;
    return probing ? State::Answering : State::Unserved;
}

void CallbackRelay::enter(State next) noexcept {
    const State previous = state_.exchange(next);
    log_change(previous, next);
    // A tick owed when the eventfd takes over would wait for the next
    // request: it is woken now.
    if (next == State::Descriptor && pending_.load()) wake();
    settle();
}

void CallbackRelay::log_change(State previous, State next) noexcept {
    const bool serving = next == State::Descriptor || next == State::Timer;
    if (serving && (probing(previous) || previous == State::Ready)) {
        VLOG_INFO(kLogTarget, "The host does not answer callback requests: ticks come from its {}",
                  stand_in_name(next));
    } else if (serving && !std::exchange(stall_logged_, true)) {
        VLOG_WARN(kLogTarget,
                  "The host left a callback request unanswered for {} ms: ticks come from its {} until it "
                  "answers again",
                  kStallAfter.count(), stand_in_name(next));
    } else if (serving) {
        VLOG_INFO(kLogTarget, "The host left a callback request unanswered again: ticks come from its {}",
                  stand_in_name(next));
    } else if (next == State::Answering && (previous == State::Descriptor || previous == State::Timer)) {
        VLOG_INFO(kLogTarget, "The host answers callback requests again");
    }
}

void CallbackRelay::settle() noexcept {
    const State state = state_.load();
    if (in_stand_in_call_ > 0 && state != State::Stopped) return;
    if (!on_descriptors(state)) unregister_descriptors();
    if (!on_timers(state)) unregister_timer(idle_timer_);
    const bool editor_timer_wanted = on_timers(state) && editor_open_;
    if (editor_timer_wanted && !editor_timer_)
        editor_timer_ = register_timer(kEditorPeriodMs);
    else if (!editor_timer_wanted)
        unregister_timer(editor_timer_);
}

bool CallbackRelay::register_descriptors() noexcept {
    if (descriptors_registered_) return true;
    if (!fds_) return false;
    if (!wake_fd_) wake_fd_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!grace_fd_) grace_fd_.reset(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!wake_fd_ || !grace_fd_) return false;
    const auto add = [&](int fd) {
        return host_call([&] { return fds_->register_fd(host_, fd, CLAP_POSIX_FD_READ); });
    };
    if (!add(wake_fd_.get())) return false;
    if (!add(grace_fd_.get())) {
        (void)host_call([&] { return fds_->unregister_fd(host_, wake_fd_.get()); });
        return false;
    }
    descriptors_registered_ = true;
    return true;
}

void CallbackRelay::unregister_descriptors() noexcept {
    if (!std::exchange(descriptors_registered_, false)) return;
    (void)host_call([&] { return fds_->unregister_fd(host_, wake_fd_.get()); });
    (void)host_call([&] { return fds_->unregister_fd(host_, grace_fd_.get()); });
    itimerspec off{};
    (void)::timerfd_settime(grace_fd_.get(), 0, &off, nullptr);
}

std::optional<clap_id> CallbackRelay::register_timer(uint32_t period_ms) noexcept {
    if (!timers_) return std::nullopt;
    clap_id id = CLAP_INVALID_ID;
    if (!host_call([&] { return timers_->register_timer(host_, period_ms, &id); })) return std::nullopt;
    return id;
}

void CallbackRelay::unregister_timer(std::optional<clap_id>& id) noexcept {
    if (!id) return;
    const clap_id taken = *std::exchange(id, std::nullopt);
    (void)host_call([&] { return timers_->unregister_timer(host_, taken); });
}

void CallbackRelay::stop() noexcept {
    state_.store(State::Stopped);
    settle();
}

void CallbackRelay::set_editor_open(bool open) noexcept {
    editor_open_ = open;
    settle();
}

std::optional<CallbackRelay::NoStandIn> CallbackRelay::on_host_call() noexcept {
    if (state_.load() == State::Ready) start();
    settle(); // what a stand-in call left to do
    if (!pending_.load()) {
        owed_since_.reset();
        return std::nullopt;
    }
    // Timed from the first look that found it owed: no clock on other threads.
    const auto time = now();
    if (!owed_since_) owed_since_ = time;
    const auto owed = time - *owed_since_;
    switch (state_.load()) {
    case State::Answering:
        if (owed >= kStallAfter) enter(stand_in(false));
        break;
    case State::ProbingDescriptor:
    case State::ProbingTimer:
        // Neither the answer nor the stand-in came: the stand-in serves.
        if (owed >= kStallAfter)
            enter(state_.load() == State::ProbingDescriptor ? State::Descriptor : State::Timer);
        break;
    default: break;
    }
    if (state_.load() != State::Unserved || reported_ || owed < kReportAfter) return std::nullopt;
    reported_ = true;
    return NoStandIn{fds_ != nullptr, timers_ != nullptr};
}

bool CallbackRelay::take_answer() noexcept {
    const bool owed = pending_.exchange(false);
    owed_since_.reset();
    const State state = state_.load();
    // Before init returns nothing may change, and after stop nothing is left to.
    if (state == State::Created || state == State::Stopped) return true;
    if (state != State::Answering)
        enter(State::Answering);
    else
        settle(); // what a stand-in call left to do
    // Every answer ticks as it always did, but the probe's own.
    return owed || !probing(state);
}

bool CallbackRelay::take_timer(clap_id id) noexcept {
    if (id != idle_timer_ && id != editor_timer_) return false;
    const State state = state_.load();
    if (!on_timers(state)) return false;
    // A whole period passed without an answer to the probe.
    if (state == State::ProbingTimer) enter(State::Timer);
    owed_since_.reset();
    return pending_.exchange(false);
}

bool CallbackRelay::take_descriptor(int fd) noexcept {
    if (!descriptors_registered_ || (fd != wake_fd_.get() && fd != grace_fd_.get())) return false;
    // Read before the flag is taken: a request that comes after the read
    // makes it readable again, one that came before is served by this tick.
    uint64_t count = 0;
    (void)!::read(fd, &count, sizeof count);
    const State state = state_.load();
    if (!on_descriptors(state)) return false;
    // The probe's grace passed without an answer.
    if (state == State::ProbingDescriptor) enter(State::Descriptor);
    owed_since_.reset();
    return pending_.exchange(false);
}

} // namespace vremo_plugin::framework::host
