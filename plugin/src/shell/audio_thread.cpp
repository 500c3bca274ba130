#include "plugin/src/shell/audio_thread.hpp"

#include <algorithm>

#include "platform/cpu/denormals.hpp"
#include "plugin/src/framework/event.hpp"

namespace vremo_plugin::shell::audio_thread {

namespace {

constexpr const char* kUnsupportedChannelType = "Unsupported channel type - only f32 channels are supported";
constexpr const char* kNullBuffers = "Invalid port channels buffers: both the data32 and data64 pointers were null";
constexpr const char* kTooManyChannels = "audio port has more than two channels";
constexpr const char* kNullChannel = "Invalid port channels buffers: a channel pointer was null";

using vremo_plugin::plugin::audio_thread::FrameRun;
using vremo_plugin::plugin::audio_thread::PieceEvents;

// Why a port cannot be read or written as f32, or null when it can.
const char* port_error(const clap_audio_buffer_t& port) noexcept {
    if (port.channel_count == 0) return nullptr;
    if (port.channel_count > 2) return kTooManyChannels;
    if (!port.data32) return port.data64 ? kUnsupportedChannelType : kNullBuffers;
    for (uint32_t c = 0; c < port.channel_count; ++c)
        if (!port.data32[c]) return kNullChannel;
    return nullptr;
}

// Applies one core-space parameter event; true when it was one.
bool apply_param_event(tarvo::state::AudioThreadPluginState& state, const clap_event_header_t& e) noexcept {
    if (e.space_id != CLAP_CORE_EVENT_SPACE_ID) return false;
    if (e.type == CLAP_EVENT_PARAM_VALUE && e.size >= sizeof(clap_event_param_value_t)) {
        state.handle_parameter_value_event(reinterpret_cast<const clap_event_param_value_t&>(e));
        return true;
    }
    if (e.type == CLAP_EVENT_PARAM_MOD && e.size >= sizeof(clap_event_param_mod_t)) {
        state.handle_parameter_mod_event(reinterpret_cast<const clap_event_param_mod_t&>(e));
        return true;
    }
    return false;
}

} // namespace

Result<std::unique_ptr<AudioThreadImpl>> AudioThreadImpl::activate(main_thread::MainThreadImpl& main,
                                                                   const AudioConfig& config) {
    auto handle = main.audio_shell_handle();
    auto reset_requested = handle.reset_requested;
    auto [sender, receiver] = util::spill_queue<events::MainToAudioParamEvent>(44);

    auto product = main.definition().activate_audio_thread(std::move(handle), config, main.product());
    // A failed activation leaves the instance exactly as inactive as before.
    if (!product) return std::move(product).error();

    auto state = main.take_parked_audio_state();
    if (!state) {
        main.definition().deactivate_audio_thread(std::move(product).value(), main.product());
        vremo_plugin::fatal("no parked audio state at activation");
    }

    main.set_audio_config(config);
    framework::event::emit_audio_state(main.gui(), config.sample_rate);
    main.set_main_to_audio_param_events(std::move(sender));
    main.host().request_callback();
    main.update_latency((*product)->latency());

    std::unique_ptr<AudioThreadImpl> self(new AudioThreadImpl());
    self->main_to_audio_param_events_.emplace(std::move(receiver));
    self->changes_ = tarvo::property_change::FieldChangeSet(main.fields().field_count());
    self->state_ = std::move(state);
    self->callbacks_ = main.host().callback_requester();
    self->reset_requested_ = std::move(reset_requested);
    self->product_ = std::move(product).value();
    self->host_tempo_ = main.host_tempo();
    self->audio_thread_warnings_ = main.audio_thread_warnings();
    return self;
}

void AudioThreadImpl::deactivate(std::unique_ptr<AudioThreadImpl> self, main_thread::MainThreadImpl& main) {
    main.set_audio_config(std::nullopt);
    framework::event::emit_audio_state(main.gui(), std::nullopt);
    main.park_audio_state(std::move(self->state_));
    if (!main.take_main_to_audio_param_events())
        vremo_plugin::fatal("no parameter event queue at deactivation");
    main.definition().deactivate_audio_thread(std::move(self->product_), main.product());
    // The receiver and any events still queued go with the object.
}

bool AudioThreadImpl::drain_main_thread_param_events(const clap_output_events_t* out) noexcept {
    bool taken = false;
    main_to_audio_param_events_->drain([&](const events::MainToAudioParamEvent& event) {
        taken = true;
        // The main thread never queues the invalid id; a refused push is counted.
        if (events::push_param_event(out, event) != events::PushResult::Pushed)
            audio_thread_warnings_->output_events_dropped.fetch_add(1, std::memory_order_relaxed);
    });
    return taken;
}

AudioThreadImpl::ProcessResult AudioThreadImpl::process(const clap_process_t& process) {
    platform::cpu::ScopedFlushDenormals ftz;

    bool changed = drain_main_thread_param_events(process.out_events);
    state_->poll_main_thread();
    const clap_event_transport_t* transport = process.transport;

    const uint32_t frames = process.frames_count;
    const clap_input_events_t* in = process.in_events;
    const uint32_t event_count = (in && in->size && in->get) ? in->size(in) : 0;

    const clap_audio_buffer_t* in_port0 =
        process.audio_inputs && process.audio_inputs_count >= 1 ? &process.audio_inputs[0] : nullptr;
    const clap_audio_buffer_t* in_port1 =
        process.audio_inputs && process.audio_inputs_count >= 2 ? &process.audio_inputs[1] : nullptr;
    const clap_audio_buffer_t* out_port0 =
        process.audio_outputs && process.audio_outputs_count >= 1 ? &process.audio_outputs[0] : nullptr;
    bool ports_checked = false;

    // The block's status is its last frame's.
    clap_process_status status = CLAP_PROCESS_CONTINUE;
    // Each piece goes to the product as one run of frames, over the host's
    // channels advanced to the piece's first frame.
    const uint32_t in0_channels = in_port0 ? in_port0->channel_count : 0;
    const uint32_t in1_channels = in_port1 ? in_port1->channel_count : 0;
    const uint32_t out_channels = out_port0 ? out_port0->channel_count : 0;
    std::array<const float*, 2> in0{}, in1{};
    std::array<float*, 2> out0{};
    FrameRun run{};
    run.output_events = process.out_events;
    run.has_output_port = out_port0 != nullptr;

    // Pieces start at event times; a time out of order or past the block is
    // taken as the current position, so no frame runs twice.
    uint32_t event_index = 0;
    uint32_t pos = 0;
    for (;;) {
        const uint32_t events_begin = event_index;
        while (event_index < event_count) {
            const clap_event_header_t* e = in->get(in, event_index);
            if (e && std::clamp(e->time, pos, frames) != pos) break;
            ++event_index;
            if (!e) continue;
            if (apply_param_event(*state_, *e)) {
                changed = true;
            } else if (e->space_id == CLAP_CORE_EVENT_SPACE_ID && e->type == CLAP_EVENT_TRANSPORT &&
                       e->size >= sizeof(clap_event_transport_t)) {
                transport = reinterpret_cast<const clap_event_transport_t*>(e);
            }
        }
        uint32_t end = frames;
        if (event_index < event_count) end = std::clamp(in->get(in, event_index)->time, pos, frames);

        if (pos < end) {
            if (!ports_checked) {
                ports_checked = true;
                for (const auto* port :
                     {in_port0, in_port1, static_cast<const clap_audio_buffer_t*>(out_port0)})
                    if (port)
                        if (const char* err = port_error(*port)) return ProcessError{err};
            }
            // The channel lists are read once ports are known to be valid.
            for (uint32_t c = 0; c < in0_channels; ++c)
                in0[c] = in_port0->data32[c] + pos;
            for (uint32_t c = 0; c < in1_channels; ++c)
                in1[c] = in_port1->data32[c] + pos;
            for (uint32_t c = 0; c < out_channels; ++c)
                out0[c] = out_port0->data32[c] + pos;
            run.input = {in0.data(), in0_channels};
            run.aux_input = {in1.data(), in1_channels};
            run.output = {out0.data(), out_channels};
            run.events = event_index > events_begin
                             ? std::optional(PieceEvents{in, events_begin, event_index})
                             : std::nullopt;
            run.first_frame = pos;
            run.count = end - pos;
            // Fields change only between pieces: the piece's first frame sees
            // what changed since the frame before it.
            changes_.clear();
            state_->consume_field_changes(changes_);
            const ProcessResult run_status = product_->process_run(run, transport, *state_, changes_);
            if (!run_status) return run_status;
            status = *run_status;
        }
        pos = end;
        if (event_index >= event_count && pos >= frames) break;
    }

    if (transport && (transport->flags & CLAP_TRANSPORT_HAS_TEMPO)) {
        const double old = host_tempo_->exchange(transport->tempo);
        if (!(old == transport->tempo)) changed = true;
    }
    if (changed) callbacks_.request_callback();
    return status;
}

void AudioThreadImpl::flush(const clap_input_events_t* in, const clap_output_events_t* out) noexcept {
    platform::cpu::ScopedFlushDenormals ftz;
    bool changed = false;
    if (in && in->size && in->get) {
        const uint32_t n = in->size(in);
        for (uint32_t i = 0; i < n; ++i)
            if (const clap_event_header_t* e = in->get(in, i); e && apply_param_event(*state_, *e)) changed = true;
    }
    if (drain_main_thread_param_events(out)) changed = true;
    state_->poll_main_thread();
    if (changed) callbacks_.request_callback();
}

} // namespace vremo_plugin::shell::audio_thread
