/*
 * Turns a queued main-thread parameter event into a CLAP value or gesture event and offers it to
 * the host's output list.
 */
#include "plugin/src/shell/events.hpp"

namespace vremo_plugin::shell::events {

PushResult push_param_event(const clap_output_events_t* out, const MainToAudioParamEvent& event) noexcept {
    // The id is checked first, so an invalid id is reported as InvalidId even when there is no
    // list.
    if (event.id == CLAP_INVALID_ID) return PushResult::InvalidId;
    if (!out || !out->try_push) return PushResult::Refused;
    if (event.kind == MainToAudioParamEvent::Value) {
        clap_event_param_value_t e{};
        e.header = {sizeof(e), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        e.param_id = event.id;
        e.cookie = nullptr;
        // In CLAP, -1 for note, port, channel and key means the value is not tied to any one note.
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = event.value;
        return out->try_push(out, &e.header) ? PushResult::Pushed : PushResult::Refused;
    }
    clap_event_param_gesture_t e{};
    // Every kind other than GestureBegin, including an unknown value, becomes a gesture end.
    const uint16_t type = event.kind == MainToAudioParamEvent::GestureBegin ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                                            : CLAP_EVENT_PARAM_GESTURE_END;
    e.header = {sizeof(e), 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
    e.param_id = event.id;
    return out->try_push(out, &e.header) ? PushResult::Pushed : PushResult::Refused;
}

} // namespace vremo_plugin::shell::events
