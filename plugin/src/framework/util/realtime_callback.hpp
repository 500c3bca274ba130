// A bounded lock-free single-producer, single-consumer ring whose producer
// asks the host for a main-thread callback after each successful push.
//
// Slots are written and read in place, so values that own buffers (reserved
// once, off the audio thread) move through the ring without allocating.
#pragma once

#include <memory>
#include <utility>

#include "plugin/src/framework/host.hpp"
#include "plugin/src/framework/util/spsc_ring.hpp"

namespace vremo_plugin::framework::util {

template <class T> class RealtimeCallbackReceiver;

template <class T> class RealtimeCallbackSender {
  public:
    // [producer] Writes a free slot with write(slot); false when the ring is
    // full (nothing is written and no callback is requested).
    template <class F> bool try_push_with(F&& write) noexcept {
        if (!ring_->try_push_with(std::forward<F>(write))) return false;
        requester_.request_callback();
        return true;
    }

    // [producer] Publishes only when write(slot) answers true.
    template <class F> bool try_push_if(F&& write) noexcept {
        if (!ring_->try_push_if(std::forward<F>(write))) return false;
        requester_.request_callback();
        return true;
    }

    // [while neither end is in use] Prepares every slot, e.g. reserves buffers.
    template <class F> void prepare_slots(F&& prepare) { ring_->for_each_slot(std::forward<F>(prepare)); }

  private:
    template <class U>
    friend std::pair<RealtimeCallbackSender<U>, RealtimeCallbackReceiver<U>>
    realtime_callback_channel(size_t capacity, framework::host::CallbackRequester requester);

    RealtimeCallbackSender(std::shared_ptr<SpscRing<T>> ring, framework::host::CallbackRequester requester)
        : ring_(std::move(ring)), requester_(requester) {}

    std::shared_ptr<SpscRing<T>> ring_;
    framework::host::CallbackRequester requester_;
};

template <class T> class RealtimeCallbackReceiver {
  public:
    // [consumer] Reads the oldest value with read(slot); false when empty.
    template <class F> bool try_pop_with(F&& read) { return ring_->try_pop_with(std::forward<F>(read)); }

  private:
    template <class U>
    friend std::pair<RealtimeCallbackSender<U>, RealtimeCallbackReceiver<U>>
    realtime_callback_channel(size_t capacity, framework::host::CallbackRequester requester);

    explicit RealtimeCallbackReceiver(std::shared_ptr<SpscRing<T>> ring) : ring_(std::move(ring)) {}

    std::shared_ptr<SpscRing<T>> ring_;
};

template <class T>
std::pair<RealtimeCallbackSender<T>, RealtimeCallbackReceiver<T>>
realtime_callback_channel(size_t capacity, framework::host::CallbackRequester requester) {
    auto ring = std::make_shared<SpscRing<T>>(capacity);
    return {RealtimeCallbackSender<T>(ring, requester), RealtimeCallbackReceiver<T>(ring)};
}

} // namespace vremo_plugin::framework::util
