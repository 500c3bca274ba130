// The main-thread tick: takes in everything that arrived since the last one,
// applies it in a fixed order and sends out what changed.
#include <map>
#include <set>

#include "plugin/src/shell/log.hpp"
#include "plugin/src/shell/main_thread.hpp"

namespace vremo_plugin::shell::main_thread {

namespace {

constexpr const char* kTarget = "vremo_plugin::shell::main_thread";
constexpr const char* kUtilTarget = "vremo_plugin::shell::util";

using events::MainToAudioParamEvent;
using tarvo::property_change::ParameterChange;

// A copy of one host value or modulation event, kept when a flush arrives
// while a tick runs.
std::vector<uint8_t> copy_event(const clap_event_header_t* header) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(header);
    return {bytes, bytes + header->size};
}

struct CopiedEvents {
    const std::vector<std::vector<uint8_t>>* events;
    static uint32_t size(const clap_input_events_t* list) {
        return static_cast<uint32_t>(static_cast<const CopiedEvents*>(list->ctx)->events->size());
    }
    static const clap_event_header_t* get(const clap_input_events_t* list, uint32_t index) {
        const auto& events = *static_cast<const CopiedEvents*>(list->ctx)->events;
        return index < events.size() ? reinterpret_cast<const clap_event_header_t*>(events[index].data()) : nullptr;
    }
};

} // namespace

void MainThreadImpl::poll(std::optional<HostEventLists> lists) {
    if (in_tick_) {
        // Never re-enter: remember the request (and a flush's host events) for
        // a tick right after the running one.
        tick_deferred_ = true;
        if (lists && lists->in && lists->in->size) {
            const uint32_t n = lists->in->size(lists->in);
            for (uint32_t i = 0; i < n; ++i) {
                const clap_event_header_t* e = lists->in->get(lists->in, i);
                if (e && e->space_id == CLAP_CORE_EVENT_SPACE_ID &&
                    (e->type == CLAP_EVENT_PARAM_VALUE || e->type == CLAP_EVENT_PARAM_MOD) &&
                    e->size >= sizeof(clap_event_param_value_t))
                    deferred_flush_events_.push_back(copy_event(e));
            }
        }
        return;
    }

    struct TickGuard {
        bool& flag;
        explicit TickGuard(bool& f) : flag(f) { flag = true; }
        ~TickGuard() { flag = false; }
    };

    do {
        tick_deferred_ = false;
        std::vector<std::vector<uint8_t>> deferred = std::move(deferred_flush_events_);
        deferred_flush_events_.clear();
        CopiedEvents copied{&deferred};
        const clap_input_events_t deferred_list{&copied, &CopiedEvents::size, &CopiedEvents::get};

        TickGuard guard(in_tick_);
        TickState tick;

        tick_host_state_load(tick);
        // Host events: those of a flush that waited for this tick, then this flush's.
        if (!deferred.empty()) tick_host_events(tick, &deferred_list);
        if (lists) tick_host_events(tick, lists->in);
        tick_audio_thread_values(tick);
        tick_fields(tick);
        tick_report_audio_warnings();
        tick_parameter_events_to_host(tick, lists ? lists->out : nullptr);
        lists.reset();
    } while (tick_deferred_);
}

void MainThreadImpl::tick_host_events(TickState& tick, const clap_input_events_t* in) {
    if (!in || !in->size || !in->get) return;
    auto& state = fields_->state();
    const uint32_t n = in->size(in);
    for (uint32_t i = 0; i < n; ++i) {
        const clap_event_header_t* e = in->get(in, i);
        if (!e || e->space_id != CLAP_CORE_EVENT_SPACE_ID) continue;
        if (e->type == CLAP_EVENT_PARAM_MOD && e->size >= sizeof(clap_event_param_mod_t)) {
            const auto& event = *reinterpret_cast<const clap_event_param_mod_t*>(e);
            if (state.handle_parameter_mod_event(event)) {
                if (auto v = state.get_parameter_value_raw(event.param_id))
                    tick.field_changes.push_back(ParameterChange{event.param_id, v->base, v->modulation});
            }
        } else if (e->type == CLAP_EVENT_PARAM_VALUE && e->size >= sizeof(clap_event_param_value_t)) {
            const auto& event = *reinterpret_cast<const clap_event_param_value_t*>(e);
            if (state.handle_parameter_value_event(event)) {
                if (auto v = state.get_parameter_value_raw(event.param_id))
                    tick.field_changes.push_back(ParameterChange{event.param_id, v->base, v->modulation});
            }
        }
    }
}

void MainThreadImpl::tick_audio_thread_values(TickState& tick) {
    for (auto& change : fields_->state().poll_audio_thread()) tick.field_changes.push_back(std::move(change));
}

void MainThreadImpl::tick_fields(TickState&) {
    fields_->poll();
    // The product has no per-tick work: the taken set is not used further.
    (void)fields_->take_pending_changes();
}

void MainThreadImpl::tick_report_audio_warnings() {
    auto& w = *audio_warnings_;
    if (const uint32_t dropped = w.output_events_dropped.exchange(0, std::memory_order_acq_rel)) {
        if (dropped == 1)
            VLOG_WARN(kUtilTarget, "CLAP output event queue full, event dropped");
        else
            VLOG_WARN(kUtilTarget, "CLAP output event queue full, event dropped ({} events)", dropped);
    }
    if (const uint32_t errors = w.process_errors.exchange(0, std::memory_order_acq_rel)) {
        const char* message = w.process_error.load(std::memory_order_acquire);
        const std::string text = fmt::format("process failed: {}{}", message ? message : "unknown error",
                                             errors > 1 ? fmt::format(" ({} blocks)", errors) : std::string());
        if (host_ && host_->get_extension) {
            if (const auto* log = static_cast<const clap_host_log_t*>(host_->get_extension(host_, CLAP_EXT_LOG));
                log && log->log)
                log->log(host_, CLAP_LOG_ERROR, text.c_str());
        }
        VLOG_ERROR("vremo_plugin::shell::audio_thread", "{}", text);
    }
}

void MainThreadImpl::tick_parameter_events_to_host(TickState& tick, const clap_output_events_t* out) {
    // A value set without a gesture of its own is wrapped in one.
    std::set<uint32_t> begun;
    for (const auto& [id, begin] : tick.gesture_transitions)
        if (begin) begun.insert(id);
    for (const auto& [id, value] : tick.host_values) {
        (void)value;
        if (begun.insert(id).second) {
            tick.gesture_transitions.emplace_back(id, true);
            tick.gesture_transitions.emplace_back(id, false);
        }
    }
    if (tick.gesture_transitions.empty() && tick.host_values.empty()) return;

    // Begins (and ends that close an earlier gesture before this tick's new
    // begin) first, then the values, then the remaining ends.
    std::vector<MainToAudioParamEvent> first, deferred;
    std::set<uint32_t> seen_begin;
    for (const auto& [id, begin] : tick.gesture_transitions) {
        if (begin) {
            seen_begin.insert(id);
            first.push_back({MainToAudioParamEvent::GestureBegin, id, 0.0});
        } else if (begun.contains(id) && !seen_begin.contains(id)) {
            first.push_back({MainToAudioParamEvent::GestureEnd, id, 0.0});
        } else {
            deferred.push_back({MainToAudioParamEvent::GestureEnd, id, 0.0});
        }
    }
    std::vector<MainToAudioParamEvent> ordered = std::move(first);
    for (const auto& [id, value] : tick.host_values) ordered.push_back({MainToAudioParamEvent::Value, id, value});
    const size_t deferred_from = ordered.size();
    ordered.insert(ordered.end(), deferred.begin(), deferred.end());
    send_to_host(ordered, deferred_from, out);
}

void MainThreadImpl::send_to_host(const std::vector<MainToAudioParamEvent>& ordered, size_t deferred_from,
                                  const clap_output_events_t* out) {
    if (out) {
        for (const auto& event : ordered) {
            switch (events::push_param_event(out, event)) {
            case events::PushResult::Pushed: break;
            case events::PushResult::Refused:
                VLOG_WARN(kUtilTarget, "CLAP output event queue full, event dropped");
                break;
            case events::PushResult::InvalidId: vremo_plugin::fatal("Invalid ClapId");
            }
        }
        return;
    }
    if (spill_sender_) {
        bool wake_host = false;
        for (size_t i = 0; i < ordered.size(); ++i) {
            const auto& event = ordered[i];
            if (event.kind == MainToAudioParamEvent::GestureBegin)
                VLOG_INFO(kTarget, "Parameter gesture begin: {}", event.id);
            else if (event.kind == MainToAudioParamEvent::GestureEnd)
                VLOG_INFO(kTarget, "Parameter gesture end: {}", event.id);
            if (event.kind == MainToAudioParamEvent::Value || i >= deferred_from) wake_host = true;
            spill_sender_->push(event);
        }
        if (wake_host) events_queued_ = true;
    }
    // Inactive and outside a flush: the host reads values through get_value.
}

} // namespace vremo_plugin::shell::main_thread
