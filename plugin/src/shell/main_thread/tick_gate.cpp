/*
 * Admit lets a tick run when none is running; while one runs it refuses, marks a repeat request
 * and copies the core-space parameter value and modulation events it was given into waiting_. A
 * Pass then takes those copies and serves them as a host event list. The gate is closed by the
 * Pass constructor and reopened by its destructor, so a Pass must live for the whole tick.
 */
#include "plugin/src/shell/main_thread/tick_gate.hpp"

#include <utility>

namespace vremo_plugin::shell::main_thread {

bool TickGate::admit(const clap_input_events_t* in) {
    if (!running_) return true;
    asked_again_ = true;
    // Without a usable list there is nothing to copy, but the request is still remembered and
    // refused.
    if (!in || !in->size || !in->get) return false;
    const uint32_t n = in->size(in);
    for (uint32_t i = 0; i < n; ++i) {
        const clap_event_header_t* e = in->get(in, i);
        // A header smaller than a full value event is skipped, so each kept copy is at least a
        // whole event.
        if (e && e->space_id == CLAP_CORE_EVENT_SPACE_ID &&
            (e->type == CLAP_EVENT_PARAM_VALUE || e->type == CLAP_EVENT_PARAM_MOD) &&
            e->size >= sizeof(clap_event_param_value_t)) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(e);
            // The bytes are copied, not the pointer, so the events outlive the host's call.
            waiting_.emplace_back(bytes, bytes + e->size);
        }
    }
    return false;
}

TickGate::Pass::Pass(TickGate& gate)
    : gate_(gate), events_(std::exchange(gate.waiting_, {})), list_{this, &Pass::size, &Pass::get} {
    gate_.asked_again_ = false;
    gate_.running_ = true;
}

TickGate::Pass::~Pass() {
    gate_.running_ = false;
}

uint32_t TickGate::Pass::size(const clap_input_events_t* list) {
    return static_cast<uint32_t>(static_cast<const Pass*>(list->ctx)->events_.size());
}

const clap_event_header_t* TickGate::Pass::get(const clap_input_events_t* list, uint32_t index) {
    const auto& events = static_cast<const Pass*>(list->ctx)->events_;
    // An index past the end answers null.
    return index < events.size() ? reinterpret_cast<const clap_event_header_t*>(events[index].data())
                                 : nullptr;
}

} // namespace vremo_plugin::shell::main_thread
