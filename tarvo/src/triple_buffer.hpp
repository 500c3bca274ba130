// Lock-free single-writer, single-reader latest-value buffer.
//
// Three slots and one shared byte: bits 0-1 name the back slot, bit 2 says the
// back slot holds a value the reader has not taken. Each end owns one slot;
// publishing and taking swap the owned slot with the back slot in one
// acquire-release exchange, so neither side ever waits or retries.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace tarvo::triple_buffer {

template <class T> struct alignas(128) Slot { T value; };

template <class T> struct Shared {
    Slot<T> slots[3];
    alignas(128) std::atomic<uint8_t> back{0};
    // Padding so the byte does not share its line with whatever follows.
    char tail_pad[127];

    explicit Shared(const T& initial) : slots{{initial}, {initial}, {initial}} {}
};

inline constexpr uint8_t kFresh = 4;
inline constexpr uint8_t kIndexMask = 3;

// [writer thread only]
template <class T> class Writer {
  public:
    Writer() = default;
    explicit Writer(std::shared_ptr<Shared<T>> shared) : shared_(std::move(shared)) {}

    void publish(const T& value) noexcept {
        shared_->slots[own_].value = value;
        const uint8_t previous =
            shared_->back.exchange(static_cast<uint8_t>(own_ | kFresh), std::memory_order_acq_rel);
        own_ = previous & kIndexMask;
    }

  private:
    std::shared_ptr<Shared<T>> shared_;
    uint8_t own_ = 1;
};

// [reader thread only]
template <class T> class Reader {
  public:
    Reader() = default;
    explicit Reader(std::shared_ptr<Shared<T>> shared) : shared_(std::move(shared)) {}

    // Takes the newest published value into `out`; false when nothing new.
    bool take(T& out) noexcept {
        if ((shared_->back.load(std::memory_order_relaxed) & kFresh) == 0) return false;
        const uint8_t previous = shared_->back.exchange(own_, std::memory_order_acq_rel);
        own_ = previous & kIndexMask;
        out = shared_->slots[own_].value;
        return true;
    }

  private:
    std::shared_ptr<Shared<T>> shared_;
    uint8_t own_ = 2;
};

template <class T> std::pair<Writer<T>, Reader<T>> make(const T& initial) {
    auto shared = std::make_shared<Shared<T>>(initial);
    return {Writer<T>(shared), Reader<T>(shared)};
}

} // namespace tarvo::triple_buffer
