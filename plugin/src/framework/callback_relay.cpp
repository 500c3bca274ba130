#include "plugin/src/framework/callback_relay.hpp"

#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

#include "plugin/src/framework/log.hpp"

namespace vremo_plugin::framework::host {

namespace {

constexpr char kLogTarget[] = "vremo_plugin::framework::host";

} // namespace

void CallbackRelay::request() noexcept {
    // The flag and the descriptor before the host: a host that answers inside
    // request_callback finds the tick owed, one that looks at its descriptors
    // when it hears of the request finds the descriptor readable.
    if (!pending_.exchange(true, std::memory_order_acq_rel) && wakes_descriptor_.load(std::memory_order_acquire))
        wake();
    if (host_ && host_->request_callback) host_->request_callback(host_);
}

void CallbackRelay::wake() const noexcept {
    // An eventfd write, not a timer: no timer hardware is programmed on the
    // requesting thread (tens of microseconds in a virtual machine).
    const uint64_t one = 1;
    (void)!::write(wake_fd_.get(), &one, sizeof one);
}

void CallbackRelay::start(const clap_host_timer_support_t* timers, const clap_host_posix_fd_support_t* fds) noexcept {
    if (started_) return;
    started_ = true;
    if (timers && timers->register_timer && timers->unregister_timer) timers_ = timers;
    if (fds && fds->register_fd && fds->unregister_fd) fds_ = fds;

    if (fds_) {
        wake_fd_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        grace_fd_.reset(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
        if (wake_fd_ && grace_fd_ && fds_->register_fd(host_, wake_fd_.get(), CLAP_POSIX_FD_READ)) {
            if (fds_->register_fd(host_, grace_fd_.get(), CLAP_POSIX_FD_READ)) {
                fds_registered_ = true;
                stand_in_ = StandIn::Descriptor;
            } else {
                (void)fds_->unregister_fd(host_, wake_fd_.get());
            }
        }
    }
    if (stand_in_ == StandIn::None && timers_) {
        clap_id id = CLAP_INVALID_ID;
        if (timers_->register_timer(host_, kIdlePeriodMs, &id)) {
            idle_timer_ = id;
            stand_in_ = StandIn::Timer;
        }
    }
    if (stand_in_ == StandIn::None) return;

    if (!host_->request_callback) {
        // Nothing to wait for: the stand-in serves from the start.
        become_silent();
        if (stand_in_ == StandIn::Descriptor && pending_.load(std::memory_order_acquire)) wake();
        return;
    }
    // The probe: one callback asked for, the stand-in its deadline. It owes
    // no tick of its own; requests made meanwhile are served by whichever
    // comes first.
    probe_ = true;
    if (stand_in_ == StandIn::Descriptor) {
        itimerspec grace{};
        grace.it_value.tv_nsec = std::chrono::nanoseconds(kProbeGrace).count();
        (void)::timerfd_settime(grace_fd_.get(), 0, &grace, nullptr);
    }
    host_->request_callback(host_);
}

void CallbackRelay::stop() noexcept {
    drop_stand_in();
}

void CallbackRelay::set_editor_open(bool open) noexcept {
    editor_open_ = open;
    settle_timers();
}

bool CallbackRelay::answered() noexcept {
    const bool owed = pending_.exchange(false, std::memory_order_acq_rel);
    const bool probe = std::exchange(probe_, false);
    if (mode_ != Mode::Answers) {
        if (mode_ == Mode::Silent) VLOG_INFO(kLogTarget, "The host answers callback requests after all");
        mode_ = Mode::Answers;
        drop_stand_in();
    }
    // Every call ticks as it always did, but the probe's own answer.
    return owed || !probe;
}

bool CallbackRelay::timer_fired(clap_id id) noexcept {
    if (stand_in_ != StandIn::Timer || (id != idle_timer_ && id != editor_timer_)) return false;
    if (mode_ == Mode::Answers) return false;
    // A whole period passed without an answer to the probe.
    if (mode_ == Mode::Unknown) become_silent();
    return pending_.exchange(false, std::memory_order_acq_rel);
}

bool CallbackRelay::fd_ready(int fd, clap_posix_fd_flags_t) noexcept {
    if (stand_in_ != StandIn::Descriptor || (fd != wake_fd_.get() && fd != grace_fd_.get())) return false;
    // Read before the flag is taken: a request that comes after the read
    // makes it readable again, one that came before is served by this tick.
    uint64_t count = 0;
    (void)!::read(fd, &count, sizeof count);
    if (mode_ == Mode::Answers) return false;
    // The probe's grace passed without an answer.
    if (mode_ == Mode::Unknown) become_silent();
    return pending_.exchange(false, std::memory_order_acq_rel);
}

void CallbackRelay::become_silent() noexcept {
    mode_ = Mode::Silent;
    probe_ = false;
    VLOG_INFO(kLogTarget, "The host does not answer callback requests: ticks come from its {}",
              stand_in_ == StandIn::Descriptor ? "descriptor support" : "timer");
    if (stand_in_ == StandIn::Descriptor) wakes_descriptor_.store(true, std::memory_order_release);
    settle_timers();
}

void CallbackRelay::drop_stand_in() noexcept {
    wakes_descriptor_.store(false, std::memory_order_release);
    if (fds_registered_) {
        fds_registered_ = false;
        (void)fds_->unregister_fd(host_, wake_fd_.get());
        (void)fds_->unregister_fd(host_, grace_fd_.get());
        itimerspec off{};
        (void)::timerfd_settime(grace_fd_.get(), 0, &off, nullptr);
    }
    if (timers_) {
        if (idle_timer_) (void)timers_->unregister_timer(host_, *std::exchange(idle_timer_, std::nullopt));
        if (editor_timer_) (void)timers_->unregister_timer(host_, *std::exchange(editor_timer_, std::nullopt));
    }
    stand_in_ = StandIn::None;
}

void CallbackRelay::settle_timers() noexcept {
    if (stand_in_ != StandIn::Timer || in_timer_call_ > 0) return;
    const bool wanted = editor_open_ && mode_ != Mode::Answers;
    if (wanted && !editor_timer_) {
        clap_id id = CLAP_INVALID_ID;
        if (timers_->register_timer(host_, kEditorPeriodMs, &id)) editor_timer_ = id;
    } else if (!wanted && editor_timer_) {
        (void)timers_->unregister_timer(host_, *std::exchange(editor_timer_, std::nullopt));
    }
}

bool CallbackRelay::take_unanswered_report() noexcept {
    if (reported_ || !started_ || stand_in_ != StandIn::None || mode_ == Mode::Answers) return false;
    if (!pending_.load(std::memory_order_acquire)) {
        unanswered_since_.reset();
        return false;
    }
    // Timed from the first look that found it owed: no clock on other threads.
    const auto now = std::chrono::steady_clock::now();
    if (!unanswered_since_) unanswered_since_ = now;
    if (now - *unanswered_since_ < kUnansweredAfter) return false;
    reported_ = true;
    return true;
}

} // namespace vremo_plugin::framework::host
