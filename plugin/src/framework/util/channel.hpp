// Channels between the host's main thread and the plug-in's helper threads
// (folder discovery, display-scale sync, editor messages). None of them ever
// runs on the audio thread, so a mutex and condition variables keep them
// simple.
//
// A channel has any number of senders and one receiver. Dropping the last
// sender or the receiver disconnects it: a receiver drains what is queued and
// then reports Disconnected; a sender's sends fail (and a sender blocked on a
// full bounded channel wakes up) once the receiver is gone.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/fatal.hpp"
#include "base/result.hpp"
#include "plugin/src/framework/util/stop.hpp"

namespace vremo_plugin::framework::util::channel {

enum class TryRecvError : uint8_t { Empty, Disconnected };
enum class TrySendError : uint8_t { Full, Disconnected };

namespace detail {

template <class T> struct State {
    explicit State(std::size_t cap) : capacity(cap) {}

    std::mutex mutex;
    std::condition_variable not_empty; // the receiver waits here
    std::condition_variable not_full;  // senders of a full bounded channel wait here
    std::deque<T> queue;
    const std::size_t capacity; // 0: unbounded
    std::size_t senders = 1;
    bool receiver_alive = true;
};

} // namespace detail

template <class T> class Sender {
  public:
    // A sender connected to nothing: every send fails.
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}

    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(const Sender& other) {
        if (this != &other) *this = Sender(other);
        return *this;
    }
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Sender() { release(); }

    // Queues `value`. An unbounded channel never blocks; a full bounded one
    // waits for room. False when the receiver is gone: the value is dropped.
    bool send(T value) {
        if (!state_) return false;
        {
            std::unique_lock lock(state_->mutex);
            if (state_->capacity != 0)
                state_->not_full.wait(
                    lock, [&] { return !state_->receiver_alive || state_->queue.size() < state_->capacity; });
            if (!state_->receiver_alive) return false;
            state_->queue.push_back(std::move(value));
        }
        state_->not_empty.notify_one();
        return true;
    }

    // Queues `value` without waiting; on failure the value is dropped.
    std::optional<TrySendError> try_send(T value) {
        if (!state_) return TrySendError::Disconnected;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return TrySendError::Disconnected;
            if (state_->capacity != 0 && state_->queue.size() >= state_->capacity) return TrySendError::Full;
            state_->queue.push_back(std::move(value));
        }
        state_->not_empty.notify_one();
        return std::nullopt;
    }

  private:
    void release() noexcept {
        if (!state_) return;
        bool last;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->not_empty.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::State<T>> state_;
};

template <class T> class Receiver {
  public:
    // A receiver connected to nothing: always Disconnected.
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}

    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { close(); }

    // A received value, or why there was none.
    Result<T, TryRecvError> try_recv() {
        if (!state_) return TryRecvError::Disconnected;
        std::unique_lock lock(state_->mutex);
        if (state_->queue.empty())
            return state_->senders == 0 ? TryRecvError::Disconnected : TryRecvError::Empty;
        return take(lock);
    }

    // Waits for a value; nothing once every sender is gone and the queue is empty.
    std::optional<T> recv() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->not_empty.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        if (state_->queue.empty()) return std::nullopt;
        return take(lock);
    }

    // Takes everything queued and keeps only the newest value; nothing when
    // the channel was empty (or disconnected).
    std::optional<T> try_recv_latest() {
        std::optional<T> latest;
        for (;;) {
            auto r = try_recv();
            if (!r) return latest;
            latest = std::move(r).value();
        }
    }

    // Drops the receiving end now: queued values are discarded, senders fail
    // from here on and a sender waiting on a full channel wakes up.
    void close() noexcept {
        if (!state_) return;
        std::deque<T> dropped; // destroyed outside the lock
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
        }
        state_->not_full.notify_all();
        state_.reset();
    }

  private:
    T take(std::unique_lock<std::mutex>& lock) {
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        const bool bounded = state_->capacity != 0;
        lock.unlock();
        if (bounded) state_->not_full.notify_one();
        return value;
    }

    std::shared_ptr<detail::State<T>> state_;
};

// A channel whose sends never block.
template <class T> std::pair<Sender<T>, Receiver<T>> unbounded() {
    auto state = std::make_shared<detail::State<T>>(0);
    return {Sender<T>(state), Receiver<T>(state)};
}

// A channel that holds at most `capacity` (at least 1) values.
template <class T> std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
    if (capacity == 0) vremo_plugin::fatal("bounded channel needs a capacity of at least 1");
    auto state = std::make_shared<detail::State<T>>(capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

// A worker thread's running flag that it can sleep on: stop() wakes every
// sleeper at once, so a teardown never waits out a sleep.
class StopFlag {
  public:
    // Once this returns, no while_running call is under way or will run its
    // work: a worker that outlives its owner reaches nothing of the owner's
    // through it.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_.store(true, std::memory_order_relaxed);
        }
        cv_.notify_all();
    }

    // Relaxed: what the worker does after seeing it unset goes through
    // while_running, or is joined before anything it touched goes.
    bool stopped() const noexcept { return stopped_.load(std::memory_order_relaxed); }

    // For long work that looks at the flag in its loops (util/stop.hpp).
    StopCheck check() const noexcept { return StopCheck(stopped_); }

    // Runs `work` unless stopped, holding off stop() meanwhile: the worker's
    // step out to its owner (a send, a host callback, a log line). Keep
    // `work` short: stop() waits for it. True when it ran.
    template <class F> bool while_running(F&& work) {
        std::lock_guard lock(mutex_);
        if (stopped_.load(std::memory_order_relaxed)) return false;
        std::forward<F>(work)();
        return true;
    }

    // Sleeps for `duration` or until stopped; true while still running.
    template <class Rep, class Period> bool sleep_for(std::chrono::duration<Rep, Period> duration) {
        std::unique_lock lock(mutex_);
        return !cv_.wait_for(lock, duration, [&] { return stopped_.load(std::memory_order_relaxed); });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::atomic<bool> stopped_{false};
};

} // namespace vremo_plugin::framework::util::channel
