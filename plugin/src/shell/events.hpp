// Parameter events for the host, and the conversion to CLAP output events.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clap/clap_abi.hpp"

namespace vremo_plugin::shell::events {

// One event the main thread queues for the host while active.
struct MainToAudioParamEvent {
    enum Kind : uint32_t { GestureBegin = 0, GestureEnd = 1, Value = 2 };
    uint32_t kind;
    uint32_t id;
    double value;
};
static_assert(sizeof(MainToAudioParamEvent) == 16);

// Outcome of offering an event to the host's output list.
enum class PushResult { Pushed, Refused, InvalidId };

// Builds the CLAP event for `event` (time 0, core space, no flags) and offers it.
PushResult push_param_event(const clap_output_events_t* out, const MainToAudioParamEvent& event) noexcept;

// Warnings raised where logging is not allowed (the audio thread): counted
// lock-free and logged by the next main-thread tick.
struct AudioThreadWarnings {
    std::atomic<uint32_t> output_events_dropped{0};
    std::atomic<const char*> process_error{nullptr}; // static text of the last failed block
    std::atomic<uint32_t> process_errors{0};
};

} // namespace vremo_plugin::shell::events
