// Main-to-audio queue: a fixed lock-free ring with an unbounded overflow list
// behind it, so the producer never blocks and never loses an event.
//
// Order holds across the overflow: once an event has spilled, later events
// spill too until the consumer has drained the overflow, so the consumer
// (which reads the ring first) never sees a newer event before an older one.
// Overflow nodes are allocated and freed by the producer only; the consumer
// never allocates or frees.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "plugin/src/framework/util/spsc_ring.hpp"
#include "plugin/src/shell/log.hpp"

namespace vremo_plugin::shell::util {

namespace detail {

template <class T> class OverflowList {
  public:
    OverflowList() : head_(new Node), tail_(head_), first_(head_), consumed_(head_) {}
    ~OverflowList() {
        while (first_)
            delete std::exchange(first_, first_->next.load(std::memory_order_relaxed));
    }
    OverflowList(const OverflowList&) = delete;
    OverflowList& operator=(const OverflowList&) = delete;

    // [producer]
    void push(const T& value) {
        reclaim();
        Node* node = new Node;
        node->value = value;
        tail_->next.store(node, std::memory_order_release);
        tail_ = node;
    }

    // [consumer] Whether a value is waiting; makes the producer's writes
    // before that value visible.
    bool ready() const noexcept { return head_->next.load(std::memory_order_acquire) != nullptr; }

    // [consumer]
    bool try_pop(T& out) noexcept {
        Node* next = head_->next.load(std::memory_order_acquire);
        if (!next) return false;
        out = next->value;
        head_ = next;
        consumed_.store(next, std::memory_order_release);
        return true;
    }

  private:
    struct Node {
        std::atomic<Node*> next{nullptr};
        T value{};
    };

    // Frees the nodes the consumer has moved past. [producer]
    void reclaim() {
        Node* consumed = consumed_.load(std::memory_order_acquire);
        while (first_ != consumed)
            delete std::exchange(first_, first_->next.load(std::memory_order_relaxed));
    }

    Node* head_;  // consumer: last consumed node
    Node* tail_;  // producer: last pushed node
    Node* first_; // producer: oldest node not yet freed
    std::atomic<Node*> consumed_;
};

template <class T> struct SpillShared {
    explicit SpillShared(size_t capacity) : ring(capacity) {}
    framework::util::SpscRing<T> ring;
    detail::OverflowList<T> overflow;
    std::atomic<uint64_t> drained{0}; // overflow events taken by the consumer
    std::atomic<bool> receiver_alive{true};
};

} // namespace detail

template <class T> class SpillQueueRecv;

// [main thread]
template <class T> class SpillQueueSend {
  public:
    void push(const T& event) {
        const bool overflow_pending = spilled_ != shared_->drained.load(std::memory_order_acquire);
        if (!overflow_pending && shared_->ring.try_push(event)) return;
        VLOG_WARN("vremo_plugin::shell::util", "parameter event ringbuf full, spilling to overflow channel");
        if (!shared_->receiver_alive.load(std::memory_order_acquire)) return; // nobody will read it
        shared_->overflow.push(event);
        ++spilled_;
    }

  private:
    template <class U> friend std::pair<SpillQueueSend<U>, SpillQueueRecv<U>> spill_queue(size_t capacity);
    explicit SpillQueueSend(std::shared_ptr<detail::SpillShared<T>> shared) : shared_(std::move(shared)) {}

    std::shared_ptr<detail::SpillShared<T>> shared_;
    uint64_t spilled_ = 0;
};

// [audio thread] Never allocates, frees, locks or waits.
template <class T> class SpillQueueRecv {
  public:
    SpillQueueRecv(SpillQueueRecv&&) noexcept = default;
    SpillQueueRecv& operator=(SpillQueueRecv&&) noexcept = default;
    ~SpillQueueRecv() {
        if (shared_) shared_->receiver_alive.store(false, std::memory_order_release);
    }

    // Hands every queued event to `handler` in push order.
    template <class F> void drain(F&& handler) {
        T event{};
        for (;;) {
            while (shared_->ring.try_pop(event))
                handler(event);
            if (!shared_->overflow.ready()) return;
            // Ring events pushed before the spill are visible now and go first;
            // none are pushed after it until the overflow is drained.
            while (shared_->ring.try_pop(event))
                handler(event);
            shared_->overflow.try_pop(event);
            shared_->drained.fetch_add(1, std::memory_order_release);
            handler(event);
        }
    }

  private:
    template <class U> friend std::pair<SpillQueueSend<U>, SpillQueueRecv<U>> spill_queue(size_t capacity);
    explicit SpillQueueRecv(std::shared_ptr<detail::SpillShared<T>> shared) : shared_(std::move(shared)) {}

    std::shared_ptr<detail::SpillShared<T>> shared_;
};

template <class T> std::pair<SpillQueueSend<T>, SpillQueueRecv<T>> spill_queue(size_t capacity) {
    auto shared = std::make_shared<detail::SpillShared<T>>(capacity);
    return {SpillQueueSend<T>(shared), SpillQueueRecv<T>(shared)};
}

} // namespace vremo_plugin::shell::util
