#include "plugin/src/shell/audio_thread.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "platform/cpu/denormals.hpp"
#include "plugin/src/framework/event.hpp"

namespace vremo_plugin::shell::audio_thread {

namespace {

constexpr const char* kUnsupportedChannelType = "Unsupported channel type - only f32 channels are supported";
constexpr const char* kNullBuffers =
    "Invalid port channels buffers: both the data32 and data64 pointers were null";
constexpr const char* kTooManyChannels = "audio port has more than two channels";
constexpr const char* kNullChannel = "Invalid port channels buffers: a channel pointer was null";

using vremo_plugin::plugin::audio_thread::FrameRun;
using vremo_plugin::plugin::audio_thread::PieceEvents;
using vremo_plugin::plugin::audio_thread::ProcessError;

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

// The transport an event carries, or null.
const clap_event_transport_t* transport_event(const clap_event_header_t& e) noexcept {
    if (e.space_id != CLAP_CORE_EVENT_SPACE_ID || e.type != CLAP_EVENT_TRANSPORT ||
        e.size < sizeof(clap_event_transport_t))
        return nullptr;
    return reinterpret_cast<const clap_event_transport_t*>(&e);
}

// A piece of a block: the frames from the current one up to `end`, and the
// input events applied at its first frame.
struct Piece {
    std::optional<PieceEvents> events;
    uint32_t end;
};

// The input events of one block, applied in time order a piece at a time. A
// time out of order or past the block is taken as the current frame, so no
// frame runs twice.
class BlockEvents {
  public:
    BlockEvents(const clap_input_events_t* in, uint32_t frames,
                const clap_event_transport_t* transport) noexcept
        : in_(in), count_(in && in->size && in->get ? in->size(in) : 0), frames_(frames),
          transport_(transport) {}

    // Applies the events due at frame `pos` and returns the piece they start,
    // which ends where the next event is due (at the block's end without one).
    // At the block's end it takes every event left and the piece is empty.
    Piece apply_at(uint32_t pos, tarvo::state::AudioThreadPluginState& state) noexcept {
        const uint32_t begin = next_;
        uint32_t end = frames_;
        for (; next_ < count_; ++next_) {
            const clap_event_header_t* e = in_->get(in_, next_);
            if (!e) continue;
            if (const uint32_t time = std::clamp(e->time, pos, frames_); time != pos) {
                end = time;
                break;
            }
            if (apply_param_event(state, *e))
                params_changed_ = true;
            else if (const clap_event_transport_t* t = transport_event(*e))
                transport_ = t;
        }
        return {next_ > begin ? std::optional(PieceEvents{in_, begin, next_}) : std::nullopt, end};
    }

    // The host's transport as of the last events applied.
    const clap_event_transport_t* transport() const noexcept { return transport_; }
    bool params_changed() const noexcept { return params_changed_; }

  private:
    const clap_input_events_t* in_;
    uint32_t count_;
    uint32_t frames_;
    uint32_t next_ = 0;
    const clap_event_transport_t* transport_;
    bool params_changed_ = false;
};

// The block's audio ports once each is known to be readable or writable as
// f32. Only check() makes one, so a run reads their channels without a test.
class CheckedPorts {
  public:
    static Result<CheckedPorts, ProcessError> check(const clap_process_t& process) noexcept {
        const clap_audio_buffer_t* in0 = port(process.audio_inputs, process.audio_inputs_count, 0);
        const clap_audio_buffer_t* in1 = port(process.audio_inputs, process.audio_inputs_count, 1);
        const clap_audio_buffer_t* out0 = port(process.audio_outputs, process.audio_outputs_count, 0);
        for (const clap_audio_buffer_t* p : {in0, in1, out0})
            if (p)
                if (const char* err = port_error(*p)) return ProcessError{err};
        return CheckedPorts(in0, in1, out0);
    }

    // The piece's frames from `first` as one run, over the ports' channels
    // advanced to it; valid until the next call.
    FrameRun run_of(uint32_t first, const Piece& piece, const clap_output_events_t* out) noexcept {
        return {.output_events = out,
                .input = input_.from(first),
                .aux_input = aux_input_.from(first),
                .output = output_.from(first),
                .has_output_port = has_output_port_,
                .events = piece.events,
                .first_frame = first,
                .count = piece.end - first};
    }

  private:
    // One port's channels: at most two, none null (none at all for a port
    // the host did not give).
    template <class Sample> class Channels {
      public:
        explicit Channels(const clap_audio_buffer_t* port) noexcept
            : lists_(port ? port->data32 : nullptr), count_(port ? port->channel_count : 0) {}

        // The channels advanced to frame `first`, valid until the next call.
        std::span<Sample* const> from(uint32_t first) noexcept {
            for (uint32_t c = 0; c < count_; ++c)
                advanced_[c] = lists_[c] + first;
            return {advanced_.data(), count_};
        }

      private:
        Sample* const* lists_;
        uint32_t count_;
        std::array<Sample*, 2> advanced_{};
    };

    CheckedPorts(const clap_audio_buffer_t* in0, const clap_audio_buffer_t* in1,
                 const clap_audio_buffer_t* out0) noexcept
        : input_(in0), aux_input_(in1), output_(out0), has_output_port_(out0 != nullptr) {}

    static const clap_audio_buffer_t* port(const clap_audio_buffer_t* ports, uint32_t count,
                                           uint32_t index) noexcept {
        return ports && count > index ? &ports[index] : nullptr;
    }

    Channels<const float> input_, aux_input_;
    Channels<float> output_;
    bool has_output_port_;
};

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
    const bool drained = drain_main_thread_param_events(process.out_events);
    state_->poll_main_thread();

    const uint32_t frames = process.frames_count;
    BlockEvents events(process.in_events, frames, process.transport);
    // The block's status is its last run's.
    clap_process_status status = CLAP_PROCESS_CONTINUE;
    uint32_t pos = 0;
    Piece piece = events.apply_at(pos, *state_);
    // The ports are checked once, when a first frame runs: a block without
    // frames only applies its events.
    if (pos < piece.end) {
        auto ports = CheckedPorts::check(process);
        if (!ports) return ports.error();
        do {
            const ProcessResult run_status =
                run_piece(ports->run_of(pos, piece, process.out_events), events.transport());
            if (!run_status) return run_status;
            status = *run_status;
            pos = piece.end;
            piece = events.apply_at(pos, *state_);
        } while (pos < piece.end);
    }

    const bool tempo_changed = take_host_tempo(events.transport());
    if (drained || events.params_changed() || tempo_changed) callbacks_.request_callback();
    return status;
}

AudioThreadImpl::ProcessResult AudioThreadImpl::run_piece(const FrameRun& run,
                                                          const clap_event_transport_t* transport) {
    // Fields change only between pieces: the piece's first frame sees what
    // changed since the frame before it.
    changes_.clear();
    state_->consume_field_changes(changes_);
    return product_->process_run(run, transport, *state_, changes_);
}

bool AudioThreadImpl::take_host_tempo(const clap_event_transport_t* transport) noexcept {
    if (!transport || !(transport->flags & CLAP_TRANSPORT_HAS_TEMPO)) return false;
    const double old = host_tempo_->exchange(transport->tempo);
    return !(old == transport->tempo);
}

void AudioThreadImpl::flush(const clap_input_events_t* in, const clap_output_events_t* out) noexcept {
    platform::cpu::ScopedFlushDenormals ftz;
    bool changed = false;
    if (in && in->size && in->get) {
        const uint32_t n = in->size(in);
        for (uint32_t i = 0; i < n; ++i)
            if (const clap_event_header_t* e = in->get(in, i); e && apply_param_event(*state_, *e))
                changed = true;
    }
    if (drain_main_thread_param_events(out)) changed = true;
    state_->poll_main_thread();
    if (changed) callbacks_.request_callback();
}

} // namespace vremo_plugin::shell::audio_thread
