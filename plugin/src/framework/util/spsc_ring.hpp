// Bounded lock-free single-producer, single-consumer ring. Storage is
// allocated once; push and pop never allocate, lock or wait. Values can be
// written and read in place, so slots may own preallocated buffers.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "base/fatal.hpp"

namespace vremo_plugin::framework::util {

template <class T> class SpscRing {
  public:
    explicit SpscRing(size_t capacity) : slots_(capacity) {
        if (capacity == 0) vremo_plugin::fatal("ring capacity must be at least 1");
    }

    size_t capacity() const noexcept { return slots_.size(); }

    // [producer] Calls write(slot) on a free slot and publishes it; false when full.
    template <class F> bool try_push_with(F&& write) noexcept(noexcept(write(std::declval<T&>()))) {
        return try_push_if([&](T& slot) {
            write(slot);
            return true;
        });
    }
    // [producer] Like try_push_with, but publishes only when write(slot)
    // answers true; false when full or when the writer declined.
    template <class F> bool try_push_if(F&& write) noexcept(noexcept(write(std::declval<T&>()))) {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_cache_ == slots_.size()) {
            head_cache_ = head_.load(std::memory_order_acquire);
            if (tail - head_cache_ == slots_.size()) return false;
        }
        if (!write(slots_[tail % slots_.size()])) return false;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    bool try_push(const T& value) noexcept(std::is_nothrow_copy_assignable_v<T>) {
        return try_push_with([&](T& slot) { slot = value; });
    }

    // [consumer] Calls read(slot) on the oldest value and frees its slot; false when empty.
    template <class F> bool try_pop_with(F&& read) noexcept(noexcept(read(std::declval<T&>()))) {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_cache_) {
            tail_cache_ = tail_.load(std::memory_order_acquire);
            if (head == tail_cache_) return false;
        }
        read(slots_[head % slots_.size()]);
        head_.store(head + 1, std::memory_order_release);
        return true;
    }
    bool try_pop(T& out) noexcept(std::is_nothrow_copy_assignable_v<T>) {
        return try_pop_with([&](T& slot) { out = slot; });
    }

    // [while neither end is in use] Visits every slot, e.g. to reserve buffers.
    template <class F> void for_each_slot(F&& visit) {
        for (auto& slot : slots_)
            visit(slot);
    }

  private:
    std::vector<T> slots_;
    alignas(128) std::atomic<size_t> head_{0}; // consumer position
    size_t tail_cache_ = 0;                    // consumer's view of tail_
    alignas(128) std::atomic<size_t> tail_{0}; // producer position
    size_t head_cache_ = 0;                    // producer's view of head_
};

} // namespace vremo_plugin::framework::util
