// The main-thread tick: takes in everything that arrived since the last one,
// applies it in a fixed order and sends out what changed. run_tick lists the
// steps in that order; here are the steps of the host's events, the page's
// messages and gestures, and what goes out to the page and the host (the
// presets' steps are in main_thread/presets.cpp, the undo steps in
// undo_steps.cpp).
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "plugin/src/shell/log.hpp"
#include "plugin/src/shell/main_thread.hpp"
#include "plugin/src/shell/main_thread/log_target.hpp"
#include "plugin/src/shell/main_thread/preset_tracker.hpp"

namespace vremo_plugin::shell::main_thread {

namespace {

// Target for the output-queue warnings, kept apart from the kLogTarget used for this file's other
// messages.
constexpr const char* kUtilTarget = "vremo_plugin::shell::util";

using events::MainToAudioParamEvent;
using tarvo::property_change::ParameterChange;
using tarvo::property_change::PropertyChange;
namespace msg = gui::message;

// Combines lambdas into one visitor for std::visit, so each family below gives a handler per
// alternative and a missing one fails to compile.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// Takes the messages of one family out of the tick's list, in order.
template <class Family> std::vector<Family> take_messages(TickState& tick) {
    // Messages of other families keep their relative order, so later steps see them in the order
    // they arrived.
    std::vector<Family> taken;
    std::vector<msg::WebViewToMainThreadMessage> rest;
    for (auto& message : tick.unhandled_editor_messages) {
        if (auto* m = std::get_if<Family>(&message))
            taken.push_back(std::move(*m));
        else
            rest.push_back(std::move(message));
    }
    tick.unhandled_editor_messages = std::move(rest);
    return taken;
}

} // namespace

void MainThreadImpl::poll(std::optional<HostEventLists> lists) {
    // Never re-entered: a request during a tick runs right after it.
    if (!tick_gate_.admit(lists ? lists->in : nullptr)) return;
    do {
        // The Pass spans one tick, and asked_again then decides whether another tick follows.
        const TickGate::Pass pass(tick_gate_);
        run_tick(pass.waited_events(), lists);
        // The host's lists belong to the first pass only, so a repeated pass neither re-reads the
        // same in-list nor writes to its out-list; its host-bound events take the queue path of
        // send_to_host.
        lists.reset();
    } while (tick_gate_.asked_again());
}

void MainThreadImpl::run_tick(const clap_input_events_t* waited, const std::optional<HostEventLists>& lists) {
    // TickState is fresh each tick, so nothing it gathers carries over to the next tick.
    TickState tick;
    if (gui_->editor_lost()) close_lost_editor();
    gui_->poll();
    tick_host_state_load(tick);
    // Host events: those of a flush that waited for this tick, then this flush's.
    tick_host_events(tick, waited);
    if (lists) tick_host_events(tick, lists->in);
    // Audio-thread values are drained after the host's events, so both land in field_changes in
    // that order.
    tick_audio_thread_values(tick);
    // Every message read here must be taken by a later step's take_messages; tick_end stops the
    // process if any is left.
    tick_read_editor_messages(tick);
    tick_menu_choices(tick);
    tick_builtin_messages(tick);
    tick_state_messages(tick);
    // Gestures run after the state messages, which fill in the gesture requests and host_values
    // they use.
    tick_gestures(tick);
    // Undo runs after the gestures, because whether a control is held decides whether its requests
    // are kept.
    tick_undo_messages(tick);
    tick_preset_choice(tick);
    tick_preset_messages(tick);
    tick_preset_load(tick);
    tick_preset_shown(tick);
    // The tick's changes make the pending step, which a loaded preset's
    // baseline joins; it is committed before an undo or redo applies.
    tick_step_assembly(tick);
    tick_preset_baseline(tick);
    tick_commit_before_undo(tick);
    tick_host_undo(tick);
    tick_editor_undo(tick);
    tick_fields(tick);
    tick_report_audio_warnings();
    tick_commands();
    // The step, unless a control is still held.
    commit_step();
    tick_preset_dirty(tick);
    tick_transport();
    tick_field_values_to_editor(tick);
    // Host-bound events go to the flush's out-list when there is one, and to the audio queue
    // otherwise.
    tick_parameter_events_to_host(tick, lists ? lists->out : nullptr);
    tick_domains_to_editor(tick);
    tick_end(tick);
}

void MainThreadImpl::tick_host_events(TickState& tick, const clap_input_events_t* in) {
    // A missing list, or missing functions on it, means there are no events to read.
    if (!in || !in->size || !in->get) return;
    auto& state = fields_->state();
    const uint32_t n = in->size(in);
    for (uint32_t i = 0; i < n; ++i) {
        const clap_event_header_t* e = in->get(in, i);
        // Only core-space events are read, and a size check guards each cast below.
        if (!e || e->space_id != CLAP_CORE_EVENT_SPACE_ID) continue;
        if (e->type == CLAP_EVENT_PARAM_MOD && e->size >= sizeof(clap_event_param_mod_t)) {
            const auto& event = *reinterpret_cast<const clap_event_param_mod_t*>(e);
            if (state.handle_parameter_mod_event(event)) {
                if (auto v = state.get_parameter_value_raw(event.param_id))
                    tick.field_changes.push_back(ParameterChange{event.param_id, v->base, v->modulation});
            }
        } else if (e->type == CLAP_EVENT_PARAM_VALUE && e->size >= sizeof(clap_event_param_value_t)) {
            const auto& event = *reinterpret_cast<const clap_event_param_value_t*>(e);
            // The base before the event lets a host value that really moved it mark the preset
            // dirty; modulation events here never do.
            const auto before = state.get_parameter_value_raw(event.param_id);
            if (state.handle_parameter_value_event(event)) {
                if (auto v = state.get_parameter_value_raw(event.param_id)) {
                    tick.field_changes.push_back(ParameterChange{event.param_id, v->base, v->modulation});
                    // host_loaded suppresses the check while a host state load runs in the same
                    // tick, and an equal value (0.5 set to 0.5) still reaches the editor without
                    // dirtying the preset.
                    if (before && !tick.host_loaded && v->base != before->base)
                        tick.raise_preset_dirty_check(PresetDirtyCheck::OutsideChange);
                }
            }
        }
    }
}

void MainThreadImpl::tick_audio_thread_values(TickState& tick) {
    auto& state = fields_->state();
    // Bases are recorded before draining the audio thread, so each parameter change can be
    // compared with the value the main thread held.
    std::map<uint32_t, double> before;
    for (uint32_t id : state.serialized_field_ids())
        if (const auto raw = state.get_parameter_value_raw(id)) before.emplace(id, raw->base);
    for (auto& change : state.poll_audio_thread()) {
        if (const auto* p = std::get_if<ParameterChange>(&change)) {
            const auto it = before.find(p->id);
            // A change for an id with no recorded base counts as a change.
            if (!tick.host_loaded && (it == before.end() || it->second != p->base))
                tick.raise_preset_dirty_check(PresetDirtyCheck::OutsideChange);
        }
        // Every change, property changes included, goes on to the editor.
        tick.field_changes.push_back(std::move(change));
    }
}

void MainThreadImpl::tick_read_editor_messages(TickState& tick) {
    auto& channel = gui_->web_view_messages();
    for (auto text = channel.try_recv(); text; text = channel.try_recv()) {
        // Oversized text is refused before parsing and dropped, and the loop continues with the
        // next message.
        if (text.value().size() > msg::kMaxMessageBytes) {
            VLOG_ERROR(kLogTarget,
                       "Refusing a message from web view of {} bytes: the largest accepted is {} bytes",
                       text.value().size(), msg::kMaxMessageBytes);
            continue;
        }
        auto message = msg::read_message(text.value());
        if (!message) {
            VLOG_ERROR(kLogTarget, "Error deserializing message from web view: {}. Message content: {}",
                       message.error().message, text.value());
            continue;
        }
        tick.unhandled_editor_messages.push_back(std::move(message).value());
    }
}

void MainThreadImpl::tick_builtin_messages(TickState& tick) {
    // Each handler acts on the editor host directly; ForwardKeyPress is deliberately left without
    // an action.
    for (const auto& message : take_messages<msg::BuiltinWebViewMessage>(tick)) {
        std::visit(Overloaded{
                       [&](const msg::SetDisplayScale& m) { gui_->set_display_scale(m.value); },
                       [&](const msg::SetCursorLock& m) { gui_->set_cursor_lock(m.locked, m.hide); },
                       [&](const msg::SetKeyboardCapture& m) { gui_->set_keyboard_capture(m.active); },
                       [&](const msg::ForwardKeyPress&) {}, // keys reach the host natively
                       [&](const msg::ErrorAcknowledged& m) { gui_->error_acknowledged(m.id); },
                   },
                   message);
    }
}

bool MainThreadImpl::is_parameter(uint32_t id) const {
    // An id is a parameter exactly when the state holds a raw value for it.
    return fields_->state().get_parameter_value_raw(id).has_value();
}

bool MainThreadImpl::is_property(uint32_t id) const {
    // Properties are serialized fields that are not parameters; the id list is fetched and
    // searched linearly on every call.
    const auto ids = fields_->state().serialized_field_ids();
    return std::find(ids.begin(), ids.end(), id) != ids.end() && !is_parameter(id);
}

undo::FieldKind MainThreadImpl::field_kind(uint32_t id) const {
    if (is_parameter(id)) return undo::FieldKind::Parameter;
    return is_property(id) ? undo::FieldKind::Property : undo::FieldKind::None;
}

// A message that fits the format but not this plug-in is dropped on its own:
// the tick's other messages, events and steps still happen.
void MainThreadImpl::tick_state_messages(TickState& tick) {
    // Unknown ids are logged and dropped, while known ones queue a begin or end for tick_gestures.
    auto parameter_gesture = [&](const char* type, uint32_t id, bool begin) {
        if (!is_parameter(id)) {
            VLOG_ERROR(kLogTarget, "Ignoring {} from web view: no parameter has the id {}", type, id);
            return;
        }
        tick.parameter_gesture_requests.emplace_back(id, begin);
    };
    auto property_gesture = [&](const char* type, uint32_t id, bool begin) {
        if (!is_property(id)) {
            VLOG_ERROR(kLogTarget, "Ignoring {} from web view: no property has the id {}", type, id);
            return;
        }
        tick.property_gesture_requests.emplace_back(id, begin);
    };
    for (const auto& message : take_messages<msg::StateWebViewMessage>(tick)) {
        std::visit(
            Overloaded{
                [&](const msg::RequestState&) {
                    VLOG_DEBUG(kLogTarget, "editor requested full state");
                    tick.state_requested = true;
                },
                [&](const msg::BeginParameterGesture& m) {
                    parameter_gesture("BeginParameterGesture", m.id, true);
                },
                [&](const msg::EndParameterGesture& m) {
                    parameter_gesture("EndParameterGesture", m.id, false);
                },
                [&](const msg::SetParameterValue& m) { set_parameter_from_editor(tick, m.id, m.base); },
                [&](const msg::BeginPropertyGesture& m) {
                    property_gesture("BeginPropertyGesture", m.id, true);
                },
                [&](const msg::EndPropertyGesture& m) {
                    property_gesture("EndPropertyGesture", m.id, false);
                },
                [&](const msg::SetPropertyValue& m) {
                    if (!is_property(m.id)) {
                        VLOG_ERROR(kLogTarget,
                                   "Ignoring SetPropertyValue from web view: no property has the id {}",
                                   m.id);
                        return;
                    }
                    // The value read back after setting, not the value sent, is recorded, and a
                    // later set of the same id in this tick replaces it.
                    fields_->state().set_property_value(m.id, m.value);
                    tick.tick_changes.insert_or_assign(
                        m.id, undo::PropertyValue{fields_->state().get_property_value(m.id)});
                },
            },
            message);
    }
}

void MainThreadImpl::set_parameter_from_editor(TickState& tick, uint32_t id, const nlohmann::json& base) {
    auto& state = fields_->state();
    const auto before = state.get_parameter_value_raw(id);
    // An unknown id is logged and dropped.
    if (!before) {
        VLOG_ERROR(kLogTarget, "Ignoring SetParameterValue from web view: no parameter has the id {}", id);
        return;
    }
    // The base must be a finite JSON number; a string, null or non-finite value is logged and
    // dropped before the state sees it.
    if (!base.is_number() || !std::isfinite(base.get<double>())) {
        VLOG_ERROR(
            kLogTarget,
            "Ignoring SetParameterValue from web view for parameter {}: the base is not a finite number ({})",
            id, base.type_name());
        return;
    }
    state.set_parameter_value(id, base);
    // The stored base is what is compared, so a set that leaves it unchanged produces no host
    // event, undo change or dirty check.
    const double after = state.get_parameter_value_raw(id)->base;
    if (after == before->base) return;
    // Host values are later wrapped in a gesture and sent in tick_parameter_events_to_host.
    tick.host_values.emplace_back(id, after);
    tick.tick_changes.insert_or_assign(id, undo::ParameterValue{after});
    tick.raise_preset_dirty_check(PresetDirtyCheck::OutsideChange);
}

void MainThreadImpl::tick_gestures(TickState& tick) {
    // With no editor open the page cannot end its gestures: every open one ends.
    using Requests = std::optional<std::vector<gesture::GestureRequest>>;
    const bool editor_open = gui_->has_editor();
    // nullopt, used when no editor is open, makes apply_gestures end every open gesture rather
    // than take requests.
    tick.gesture_transitions = parameter_gestures_.apply_gestures(
        editor_open ? Requests(std::move(tick.parameter_gesture_requests)) : std::nullopt);
    (void)property_gestures_.apply_gestures(editor_open ? Requests(std::move(tick.property_gesture_requests))
                                                        : std::nullopt);

    // A value set without a gesture reaches the host wrapped in one of its own.
    auto& transitions = tick.gesture_transitions;
    for (const auto& host_value : tick.host_values) {
        const uint32_t id = host_value.first;
        // A value whose begin is already among this tick's transitions, or whose gesture is held
        // from earlier, needs no wrapper; a bare SetParameterValue on id 7 gets (7, begin) then
        // (7, end).
        const bool begun =
            std::any_of(transitions.begin(), transitions.end(),
                        [&](const gesture::GestureRequest& t) { return t.first == id && t.second; });
        if (begun || parameter_gestures_.contains(id)) continue;
        transitions.emplace_back(id, true);
        transitions.emplace_back(id, false);
    }
}

void MainThreadImpl::tick_undo_messages(TickState& tick) {
    // The editor's requests of this tick net out: a redo counts +1, an undo -1.
    int net = 0;
    // Two undos and a redo in one tick give a net of -1.
    for (const auto& message : take_messages<msg::UndoWebViewMessage>(tick))
        net += std::visit(Overloaded{
                              [](const msg::Undo&) { return -1; },
                              [](const msg::Redo&) { return 1; },
                          },
                          message);
    // While a control is held its step is still open: the requests are dropped.
    if (!gesture_open()) tick.undo_requests = net;
}

void MainThreadImpl::tick_preset_messages(TickState& tick) {
    // Messages are taken first, and saves answered since the last tick are applied before this
    // tick's preset requests.
    auto messages = take_messages<msg::PresetWebViewMessage>(tick);
    preset_wheel_->poll();
    // Save dialogs answered since the last tick.
    for (auto& answer : gui_->take_save_dialog_answers())
        if (answer) save_preset(tick, std::move(*answer));
    for (const auto& message : messages) {
        std::visit(Overloaded{
                       [&](const msg::LoadNextPreset& m) { preset_wheel_->cycle(m.forward); },
                       [&](const msg::OpenPresetFolder&) { open_preset_folder(); },
                       [&](const msg::OpenPresetSelection& m) { open_preset_menu(m.x, m.y); },
                       [&](const msg::SavePreset&) { open_preset_save_dialog(); },
                   },
                   message);
    }
}

void MainThreadImpl::tick_fields(TickState& tick) {
    // Fields are polled even though their pending changes are then discarded.
    fields_->poll();
    // The product has no per-tick work: the taken set and its custom
    // messages are not used further.
    (void)fields_->take_pending_changes();
    (void)take_messages<msg::CustomWebViewMessage>(tick);
}

void MainThreadImpl::tick_report_audio_warnings() {
    auto& w = *audio_thread_warnings_;
    // exchange(0) reads and clears the counter in one step, so drops counted after it are reported
    // next tick.
    if (const uint32_t dropped = w.output_events_dropped.exchange(0, std::memory_order_acq_rel)) {
        if (dropped == 1)
            VLOG_WARN(kUtilTarget, "CLAP output event queue full, event dropped");
        else
            VLOG_WARN(kUtilTarget, "CLAP output event queue full, event dropped ({} events)", dropped);
    }
    if (const uint32_t errors = w.process_errors.exchange(0, std::memory_order_acq_rel)) {
        // The text is the last one process stored; earlier errors in the count appear only as a
        // number, so three failed blocks give one line ending in (3 blocks).
        const char* message = w.process_error.load(std::memory_order_acquire);
        const std::string text =
            fmt::format("process failed: {}{}", message ? message : "unknown error",
                        errors > 1 ? fmt::format(" ({} blocks)", errors) : std::string());
        (void)host_.log(CLAP_LOG_ERROR, text);
        // The same text goes to both the host's log and this log.
        VLOG_ERROR("vremo_plugin::shell::audio_thread", "{}", text);
    }
}

void MainThreadImpl::tick_commands() {
    using namespace framework::api::main_thread::shell_handle;
    // The queue is swapped out first, so commands queued while these run wait for the next tick.
    CommandQueue commands = std::exchange(*commands_, {});
    for (auto& command : commands) {
        std::visit(Overloaded{
                       [&](ShowError& c) { gui_->display_error(std::move(c.text)); },
                       [&](EmitEditorEvent& c) {
                           if (c.value)
                               gui_->emit_event(c.name, std::move(*c.value));
                           else
                               gui_->emit_event_empty(c.name);
                       },
                       // The choice arrives with a later tick, among the menu choices.
                       [&](OpenContextMenu& c) { gui_->open_context_menu(std::move(c.menu), c.x, c.y); },
                   },
                   command);
    }
}

void MainThreadImpl::tick_transport() {
    // The tempo is sent only when it differs from the last one sent.
    const double tempo = host_tempo_->load();
    // A NaN differs every time.
    if (!last_sent_tempo_ || *last_sent_tempo_ != tempo) gui_->emit_transport(tempo);
    // Recorded even when unchanged, so an unchanged tempo is not sent again next tick.
    last_sent_tempo_ = tempo;
}

void MainThreadImpl::tick_field_values_to_editor(TickState& tick) {
    for (const auto& change : tick.field_changes) {
        if (const auto* p = std::get_if<ParameterChange>(&change)) {
            // The value as it is now, not as the change saw it.
            if (const auto v = fields_->state().get_parameter_value_raw(p->id))
                framework::event::emit_parameter_value(*gui_, p->id, v->base, v->modulation);
        } else {
            // Property changes carry their own value and are sent as they are.
            const auto& property = std::get<PropertyChange>(change);
            framework::event::emit_property_value(*gui_, property.id, property.value);
        }
    }
}

void MainThreadImpl::tick_domains_to_editor(TickState& tick) {
    using framework::state::DirtyFlags;
    // consume clears the editor's flags even when a full state is about to go out, so the full
    // state covers them and nothing is sent twice.
    const bool preset_meta_changed = !editor_subscriptions_.preset_meta->consume(DirtyFlags::EDITOR).empty();
    if (preset_meta_changed && !tick.state_requested) {
        VLOG_INFO(kLogTarget, "emitting preset meta to editor");
        presets_.meta().emit_to_editor(*gui_);
    }
    const bool undo_changed = !editor_subscriptions_.undo->consume(DirtyFlags::EDITOR).empty();
    if (undo_changed && !tick.state_requested) {
        VLOG_INFO(kLogTarget, "emitting undo to editor");
        undo_.emit_to_editor(*gui_);
    }
    // Without a full-state request, the domain updates above are all that goes out.
    if (!tick.state_requested) return;
    const double tempo = host_tempo_->load();
    // The tempo goes out inside the full state, so the next tick_transport does not resend it.
    last_sent_tempo_ = tempo;
    emit_all_state_to(*gui_, tempo);
}

void MainThreadImpl::tick_end(TickState& tick) {
    // Reaching here with a message left means no step took its family.
    if (!tick.unhandled_editor_messages.empty())
        vremo_plugin::fatal("assertion failed: tick.unhandled_editor_messages.is_empty()");
}

void MainThreadImpl::tick_parameter_events_to_host(TickState& tick, const clap_output_events_t* out) {
    // Nothing is sent when no gestures changed and no values were set.
    if (tick.gesture_transitions.empty() && tick.host_values.empty()) return;
    std::set<uint32_t> begun;
    for (const auto& [id, begin] : tick.gesture_transitions)
        if (begin) begun.insert(id);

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
            // Other ends, including the end of a wrapper pair, wait until after the values, so
            // each value sits inside its gesture.
            deferred.push_back({MainToAudioParamEvent::GestureEnd, id, 0.0});
        }
    }
    std::vector<MainToAudioParamEvent> ordered = std::move(first);
    for (const auto& [id, value] : tick.host_values)
        ordered.push_back({MainToAudioParamEvent::Value, id, value});
    // deferred_from marks where the trailing ends start.
    const size_t deferred_from = ordered.size();
    ordered.insert(ordered.end(), deferred.begin(), deferred.end());
    send_to_host(ordered, deferred_from, out);
}

void MainThreadImpl::send_to_host(const std::vector<MainToAudioParamEvent>& ordered, size_t deferred_from,
                                  const clap_output_events_t* out) {
    // Inside a flush the events are written straight to the host's out-list, in this order.
    if (out) {
        for (const auto& event : ordered) {
            switch (events::push_param_event(out, event)) {
            case events::PushResult::Pushed: break;
            // A full out-list drops the event with a warning, and the rest are still tried.
            case events::PushResult::Refused:
                VLOG_WARN(kUtilTarget, "CLAP output event queue full, event dropped");
                break;
            // An invalid id ends the process.
            case events::PushResult::InvalidId: vremo_plugin::fatal("Invalid ClapId");
            }
        }
        return;
    }
    if (main_to_audio_param_events_) {
        bool wake_host = false;
        for (size_t i = 0; i < ordered.size(); ++i) {
            const auto& event = ordered[i];
            if (event.kind == MainToAudioParamEvent::GestureBegin)
                VLOG_INFO(kLogTarget, "Parameter gesture begin: {}", event.id);
            else if (event.kind == MainToAudioParamEvent::GestureEnd)
                VLOG_INFO(kLogTarget, "Parameter gesture end: {}", event.id);
            // A value or a trailing end sets events_queued_, but begins and early ends alone do
            // not.
            if (event.kind == MainToAudioParamEvent::Value || i >= deferred_from) wake_host = true;
            main_to_audio_param_events_->push(event);
        }
        if (wake_host) events_queued_ = true;
    }
    // Inactive and outside a flush: the host reads values through get_value.
}

} // namespace vremo_plugin::shell::main_thread
