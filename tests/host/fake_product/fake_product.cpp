// A small product for driving the framework through the C ABI: two
// parameters, a pass-through audio part that reports what it sees in its
// output, and failure and latency switches keyed to the sample rate.
//
// Output channel 0: the effective value of parameter A (id 0).
// Output channel 1: bit 0 = A in this frame's change set, bit 1 = B (id 5);
//                   + 4 when the frame carries the piece's events.
#include <cmath>

#include "plugin/src/shell/entry.hpp"
#include "tarvo/src/property.hpp"
#include "tarvo/src/state.hpp"

namespace fake_product {

using namespace vremo_plugin;
using tarvo::property::ParameterField;
using Field = ParameterField<float>;

// The two parameter ids, A = 0 and B = 5. serialized_field_ids returns them as a span.
constexpr uint32_t kIds[] = {0, 5};
constexpr double kFailRate = 12345.0;    // activation fails at this rate
constexpr double kLatencyRate = 96000.0; // reports 64 samples of latency at this rate

// Shared by both thread states. field maps id 0 to a and id 5 to b and any other id to null, so
// the event handlers return false and the raw getter returns nullopt for unknown ids.
template <class Base> class Common : public Base {
  public:
    Field a, b;
    Field* field(uint32_t id) noexcept { return id == 0 ? &a : id == 5 ? &b : nullptr; }
    // The const overload reuses the non-const lookup. It only returns a pointer and writes
    // nothing.
    const Field* field(uint32_t id) const noexcept { return const_cast<Common*>(this)->field(id); }

    std::optional<tarvo::state::BaseAndModulation>
    get_parameter_value_raw(uint32_t id) const noexcept override {
        const Field* f = field(id);
        if (!f) return std::nullopt;
        return tarvo::state::BaseAndModulation{f->base(), f->modulation()};
    }
    bool handle_parameter_value_event(const clap_event_param_value_t& e) noexcept override {
        Field* f = field(e.param_id);
        // The comma expression sets the base value and then yields true; an unknown id yields
        // false.
        return f && (f->set_base(e.value), true);
    }
    bool handle_parameter_mod_event(const clap_event_param_mod_t& e) noexcept override {
        Field* f = field(e.param_id);
        return f && (f->set_modulation(e.amount), true);
    }
};

class Main final : public Common<tarvo::state::MainThreadPluginState> {
  public:
    uint32_t parameter_count() const override { return 2; }
    tarvo::category::ParameterInfo get_parameter_info(uint32_t index) const override {
        // Indexes 2 and above are fatal. The ids and the 0..1 and 0..100 numbers match the
        // create_pair calls in create_state_pair.
        if (index >= 2) fatal("bad index");
        return index == 0 ? tarvo::category::ParameterInfo{0, CLAP_PARAM_IS_AUTOMATABLE, "A", "", 0, 1, 0}
                          : tarvo::category::ParameterInfo{5, CLAP_PARAM_IS_AUTOMATABLE, "B", "", 0, 100, 50};
    }
    // std::to_string prints six decimals, so 0.25 becomes "0.250000". text_to_value never parses,
    // so typed text is always refused.
    std::string value_to_text(uint32_t, double v) const override { return std::to_string(v); }
    std::optional<double> text_to_value(uint32_t, std::string) const override { return std::nullopt; }
    // Reports A and then B, each only when its poll_other returns true, with its id, base and
    // modulation.
    std::vector<tarvo::property_change::FieldChange> poll_audio_thread() override {
        std::vector<tarvo::property_change::FieldChange> out;
        for (Field* f : {&a, &b})
            if (f->poll_other())
                out.push_back(tarvo::property_change::ParameterChange{f->id(), f->base(), f->modulation()});
        return out;
    }
    nlohmann::json get_property_value(uint32_t id) const override {
        const Field* f = field(id);
        if (!f) fatal("Unknown property id");
        return f->value();
    }
    void set_parameter_value_raw(uint32_t id, double v) override {
        if (Field* f = field(id)) f->set_base(v);
    }
    // The product has no properties other than its parameters, so any call is fatal.
    void set_property_value(uint32_t, const nlohmann::json&) override { fatal("no properties"); }
    void set_parameter_value(uint32_t id, const nlohmann::json& v) override {
        // nlohmann's get<double> throws if the JSON value is not a number.
        if (Field* f = field(id)) f->set_base(v.get<double>());
    }
    void consume_field_changes(tarvo::property_change::FieldChangeSet& set) override {
        a.consume(set);
        b.consume(set);
    }
    std::span<const uint32_t> serialized_field_ids() const override { return kIds; }
    std::vector<tarvo::category::MainThreadStateCategorySerialization*> serialization_categories() override {
        return {};
    }
};

class Audio final : public Common<tarvo::state::AudioThreadPluginState> {
  public:
    // Both fields take in what the main thread has changed.
    void poll_main_thread() noexcept override {
        a.poll_other();
        b.poll_other();
    }
    void consume_field_changes(tarvo::property_change::FieldChangeSet& set) override {
        a.consume(set);
        b.consume(set);
    }
};

class AudioPart final : public plugin::audio_thread::AudioThread {
  public:
    explicit AudioPart(uint32_t latency) : latency_(latency) {}
    uint32_t latency() const noexcept override { return latency_; }
    // The latency is fixed when the part is built and never changes for the life of an activation.
    plugin::audio_thread::ProcessResult
    process(plugin::audio_thread::FrameRecord& frame, const clap_event_transport_t*,
            const tarvo::state::AudioThreadPluginState& state,
            const tarvo::property_change::FieldChangeSet& changes) noexcept override {
        // The downcast holds only because create_state_pair pairs Main with Audio.
        const auto& s = static_cast<const Audio&>(state);
        // Nothing is written when there is no output or it is empty.
        if (frame.output && !frame.output->empty()) {
            auto& out = *frame.output;
            out[0] = s.a.value();
            // Channel 1 is a bit mask: A changed = 1, B changed = 2, events present = 4. If A
            // changed in a frame with events, the value is 1|4 = 5.
            if (out.size() > 1)
                out[1] = static_cast<float>((changes.contains(0) ? 1 : 0) | (changes.contains(5) ? 2 : 0) |
                                            (frame.events ? 4 : 0));
        }
        return CLAP_PROCESS_CONTINUE;
    }

  private:
    uint32_t latency_;
};

class Definition final : public plugin::PluginDefinition {
  public:
    const plugin::PluginInfo& info() const override {
        // Function-local static, so the returned reference stays valid for the life of the
        // process.
        static const plugin::PluginInfo kInfo{
            "test.vremo.fake",     "Fake", "Vremo Audio Tests", "Framework test product", "0.0.1",
            "audio-effect,stereo", "fake"};
        return kInfo;
    }
    tarvo::state::StatePair create_state_pair() const override {
        auto main = std::make_unique<Main>();
        auto audio = std::make_unique<Audio>();
        // create_pair links each main field to its audio twin under the same id, so changes cross
        // between the two thread states.
        std::tie(main->a, audio->a) = Field::create_pair(0, 0.0f, 0.0, 1.0);
        std::tie(main->b, audio->b) = Field::create_pair(5, 50.0f, 0.0, 100.0);
        return {std::move(main), std::move(audio)};
    }
    Result<std::unique_ptr<plugin::main_thread::MainThread>>
    create_main_thread(framework::api::main_thread::shell_handle::ShellHandleMain) const override {
        return std::make_unique<plugin::main_thread::MainThread>();
    }
    Result<std::unique_ptr<plugin::audio_thread::AudioThread>>
    activate_audio_thread(framework::api::audio_thread::shell_handle::ShellHandleAudio,
                          const plugin::audio_thread::AudioConfig& config,
                          plugin::main_thread::MainThread&) const override {
        // The sample rate is compared exactly. 12345 fails activation, 96000 gives 64 samples of
        // latency, and any other rate gives 0.
        if (config.sample_rate == kFailRate) return Error{"fake activation failure"};
        return std::unique_ptr<plugin::audio_thread::AudioThread>(
            std::make_unique<AudioPart>(config.sample_rate == kLatencyRate ? 64 : 0));
    }
    // The audio part is destroyed when the by-value parameter goes out of scope, and nothing else
    // happens.
    void deactivate_audio_thread(std::unique_ptr<plugin::audio_thread::AudioThread>,
                                 plugin::main_thread::MainThread&) const override {}
};

const plugin::PluginDefinition& definition() {
    // Built once, on the first call.
    static const Definition kDefinition;
    return kDefinition;
}

} // namespace fake_product

// The only symbol given default visibility. The ClapEntry template, instantiated with definition,
// supplies the entry table.
extern "C" __attribute__((visibility("default"))) const clap_plugin_entry_t clap_entry =
    vremo_plugin::shell::entry::ClapEntry<&fake_product::definition>::table;
