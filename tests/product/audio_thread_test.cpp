// The product's audio part frame by frame, with a seeded engine so that two
// parts given the same input produce the same wet signal.
#include "src/audio_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "src/parameters.hpp"

using namespace brindlewick;
namespace id = brindlewick::parameters::id;

namespace {

// Counts calls to the host's request_callback; the spectrum test reads each increase as one pushed
// spectrum frame.
std::atomic<int> g_callbacks{0};

// A minimal host: only the last member, the request_callback slot, does anything, and it bumps
// g_callbacks.
const clap_host_t kClapHost{
    CLAP_VERSION, nullptr, "Test",  "",      "",
    "1",          nullptr, nullptr, nullptr, [](const clap_host_t*) { ++g_callbacks; }};
const vremo_plugin::framework::host::HostProxy kHost(&kClapHost);

// One product audio part over its own state pair, driven a frame at a time
// as the framework does: events, then the change set, then the frame.
class Rig {
  public:
    // Every Rig built with the same rate and seed produces the same output for the same input,
    // which lets the tests compare two Rigs sample by sample. Members are initialized in
    // declaration order, so caps_ already exists when main_ is built from it.
    explicit Rig(double rate = 48000.0, uint32_t seed = 7)
        : main_({&kHost,
                 std::make_shared<vremo_plugin::framework::api::main_thread::shell_handle::CommandQueue>(),
                 caps_}),
          state_(state::create_state_pair()), changes_(parameters::kParameters.size()) {
        // Relies on the audio half of the state pair being a BrindlewickStateAudio; the product's
        // parameter event handlers live only on that type.
        audio_ = static_cast<state::BrindlewickStateAudio*>(state_.audio.get());
        activate(rate, seed);
    }
    // Hands any active part back to main_ before main_ itself is destroyed.
    ~Rig() { deactivate(); }

    // An ASSERT in a void function returns from this function only, so after a failed activation
    // part_ keeps its old value and the test goes on.
    void activate(double rate, uint32_t seed) {
        auto part = audio_thread::BrindlewickAudioThread::activate(handle(), {rate, 1, 512}, main_, seed);
        ASSERT_TRUE(part.ok()) << part.error().message;
        part_ = std::move(part).value();
    }
    // Skips the call when no part is held, for example when activation failed and part_ stayed
    // empty.
    void deactivate() {
        if (part_) audio_thread::BrindlewickAudioThread::deactivate(std::move(part_), main_);
    }

    // Delivers the base value as a host parameter event would; every other event field stays zero.
    void set(uint32_t field, double value) {
        clap_event_param_value_t e{};
        e.param_id = field;
        e.value = value;
        audio_->handle_parameter_value_event(e);
    }
    // Delivers a modulation amount, which adds to the field's base value rather than replacing it.
    void modulate(uint32_t field, double amount) {
        clap_event_param_mod_t e{};
        e.param_id = field;
        e.amount = amount;
        audio_->handle_parameter_mod_event(e);
    }

    // Runs one frame; `channels` input and output channels.
    std::pair<float, float> frame(float left, float right, size_t in_channels = 2, size_t out_channels = 2) {
        float in[2] = {left, right};
        // Prefilled with -1 so that a channel the part never writes can be recognized in the
        // result.
        float out[2] = {-1.0f, -1.0f};
        vremo_plugin::plugin::audio_thread::FrameRecord record{};
        // A channel count of zero leaves that side of the record empty.
        if (in_channels) record.input.emplace(in, in_channels);
        if (out_channels) record.output.emplace(out, out_channels);
        // The change set is cleared and refilled before each frame, so it holds only the changes
        // made since the previous frame or run.
        changes_.clear();
        audio_->consume_field_changes(changes_);
        auto result = part_->process(record, nullptr, *audio_, changes_);
        EXPECT_TRUE(result) << result.error().message;
        if (result) {
            EXPECT_EQ(*result, CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
        }
        return {out[0], out[1]};
    }

    // Runs `count` frames at once, as the framework hands over a piece of a
    // block; `channels` input channels (a one-channel input reads `left`).
    void run(const float* left, const float* right, float* out_left, float* out_right, uint32_t count,
             size_t channels = 2) {
        // Both pointers are always passed; with one channel only left is read.
        const float* in[2] = {left, right};
        float* out[2] = {out_left, out_right};
        vremo_plugin::plugin::audio_thread::FrameRun run{};
        run.input = {in, channels};
        // The output always has two channels and an output port, whatever the input channel count.
        run.output = {out, 2};
        run.has_output_port = true;
        run.count = count;
        changes_.clear();
        audio_->consume_field_changes(changes_);
        auto result = part_->process_run(run, nullptr, *audio_, changes_);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(*result, CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    }

    std::atomic<bool>& editor_open() { return *editor_open_; }
    std::atomic<bool>& reset_requested() { return *reset_requested_; }
    main_thread::BrindlewickMainThread& main() { return main_; }

  private:
    // Each activation gets the same flags and capabilities, so a reactivated part sees the same
    // editor and reset flags as the part before it.
    vremo_plugin::framework::api::audio_thread::shell_handle::ShellHandleAudio handle() {
        return {&kHost, editor_open_, reset_requested_, caps_};
    }

    std::shared_ptr<const vremo_plugin::host_capabilities::HostCapabilities> caps_ =
        std::make_shared<vremo_plugin::host_capabilities::HostCapabilities>();
    std::shared_ptr<std::atomic<bool>> editor_open_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> reset_requested_ = std::make_shared<std::atomic<bool>>(false);
    main_thread::BrindlewickMainThread main_;
    tarvo::state::StatePair state_;
    // Non-owning; points into state_.audio and stays valid while state_ lives.
    state::BrindlewickStateAudio* audio_;
    tarvo::property_change::FieldChangeSet changes_;
    std::unique_ptr<audio_thread::BrindlewickAudioThread> part_;
};

// Uniform stereo noise in [-0.5, 0.5); the same seed gives the same samples, so two Rigs can be
// fed identical input.
std::vector<std::pair<float, float>> noise(size_t n, uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<std::pair<float, float>> v(n);
    for (auto& s : v)
        s = {d(rng), d(rng)};
    return v;
}

} // namespace

// Checks the mapping from parameter fields to engine values directly on a parameter pair, with no
// audio part involved.
TEST(EngineMapping, ParametersBecomeEngineValues) {
    auto [main_half, audio_half] = state::create_parameters_pair();
    auto set = [&](uint32_t field, double base, double mod = 0.0) {
        auto* f = audio_half.field(field);
        f->set_base(base);
        f->set_modulation(mod);
    };
    auto engine_params = [&] { return parameters::engine_params(audio_thread::audio_values(audio_half)); };
    auto wet_gain = [&] {
        return parameters::wet_gain(
            parameters::value_of<parameters::kWetGain>(audio_thread::audio_values(audio_half)));
    };
    // With nothing set, every field keeps its default, and these are the engine values those
    // defaults map to.
    auto e = engine_params();
    EXPECT_EQ(e.mix, 1.0f);
    EXPECT_FLOAT_EQ(e.decay, 3.0f); // Length 0.5: one second
    EXPECT_FLOAT_EQ(e.damping, static_cast<float>(6.0 - 6.95 * static_cast<double>(0.8f)));
    EXPECT_EQ(e.speed, 5.0f);
    EXPECT_EQ(e.low_cut_hz, 20.0f);
    EXPECT_EQ(e.high_cut_hz, 20000.0f);

    set(id::Length, 1.0);
    // Length runs the other way: at 1.0 decay is 0, and at 0.0 it is 600.
    EXPECT_EQ(engine_params().decay, 0.0f);
    set(id::Length, 0.0);
    EXPECT_FLOAT_EQ(engine_params().decay, 600.0f);
    set(id::LowCut, 0.8);
    set(id::HighCut, 0.3);
    e = engine_params();
    // A high cut set below the low cut comes out equal to the low cut rather than below it.
    EXPECT_EQ(e.high_cut_hz, e.low_cut_hz);
    EXPECT_NEAR(e.low_cut_hz, 5023.77, 0.01);
    set(id::Decay, -1.0);
    // A Decay field of -1 maps to a sparkle decay of -40.
    EXPECT_EQ(engine_params().sparkle_decay, -40.0f);
    set(id::Rate, 5.0, std::numeric_limits<double>::infinity());
    // An infinite modulation is ignored: speed stays at the base value of 5.
    EXPECT_EQ(engine_params().speed, 5.0f);
    set(id::Tone, 0.5, std::numeric_limits<double>::quiet_NaN());
    EXPECT_NEAR(engine_params().damping, 0.042857, 1e-6);
    set(id::Rate, 50.0, 80.0); // base + modulation is clamped, not the effective value alone
    EXPECT_EQ(engine_params().speed, 100.0f);

    set(id::WetGain, -12.0);
    // -12 dB becomes the linear gain 10^(-12/20) = 10^-0.6, about 0.251.
    EXPECT_FLOAT_EQ(wet_gain(), static_cast<float>(std::pow(10.0, -0.6)));
    set(id::WetGain, 0.0, std::numeric_limits<double>::quiet_NaN());
    // A NaN modulation leaves the 0 dB base alone, so the gain is exactly 1.
    EXPECT_EQ(wet_gain(), 1.0f);
}

// At Mix 0 the output must carry the input's exact bits, including the sign of -0.0 and values
// such as 3.0 that lie outside [-1, 1].
TEST(ProductAudio, MixZeroPassesTheInputBitForBit) {
    Rig rig;
    rig.set(id::Mix, 0.0);
    const float samples[] = {0.25f, -0.0f, 1e-30f, -1.0f, 3.0f};
    for (float s : samples) {
        auto [l, r] = rig.frame(s, -s);
        EXPECT_EQ(std::bit_cast<uint32_t>(l), std::bit_cast<uint32_t>(s));
        EXPECT_EQ(std::bit_cast<uint32_t>(r), std::bit_cast<uint32_t>(-s));
    }
}

// Width 0 must give identical left and right wet samples. Wet gain must be exactly one
// multiplication of the unscaled wet output: b equals a times g with no rounding difference.
TEST(ProductAudio, WidthZeroGivesAMonoWetAndWetGainScalesIt) {
    Rig a, b;
    for (Rig* r : {&a, &b}) {
        r->set(id::Mix, 1.0);
        r->set(id::Width, 0.0);
    }
    b.set(id::WetGain, -12.0);
    const float g = static_cast<float>(std::pow(10.0, -12.0 / 20.0));
    bool heard = false;
    for (auto [l, r] : noise(24000)) {
        auto [al, ar] = a.frame(l, r);
        auto [bl, br] = b.frame(l, r);
        ASSERT_EQ(al, ar);
        ASSERT_EQ(bl, br);
        ASSERT_EQ(bl, al * g);
        // Guards against a pass in which both Rigs stay silent and all the equalities hold
        // trivially.
        heard = heard || al != 0.0f;
    }
    EXPECT_TRUE(heard);
}

TEST(ProductAudio, WetGainSetBeforeDeactivationAppliesAfterReactivation) {
    Rig reference, rig;
    for (Rig* r : {&reference, &rig}) {
        r->set(id::Mix, 1.0);
        r->set(id::WetGain, -12.0);
    }
    rig.frame(0, 0); // the change is consumed in this activation
    rig.deactivate();
    // Same rate and seed as reference, so any difference can only come from a lost wet gain; the
    // change was already consumed, so the new part must read it from the state.
    rig.activate(48000.0, 7);
    for (auto [l, r] : noise(4800))
        ASSERT_EQ(rig.frame(l, r), reference.frame(l, r));
}

TEST(ProductAudio, MonoInputFeedsTheRightSideWithSilence) {
    Rig mono, stereo;
    for (auto [l, r] : noise(4800)) {
        (void)r;
        // With one input channel, the 123 in the second slot must be ignored and the right side
        // fed silence, exactly as a stereo input whose right channel is 0.
        ASSERT_EQ(mono.frame(l, 123.0f, 1), stereo.frame(l, 0.0f, 2));
    }
    auto [l, r] = mono.frame(0.5f, 0.5f, 2, 1);
    (void)l;
    // The -1 prefill proves that the part left the second output slot untouched.
    EXPECT_EQ(r, -1.0f) << "a one-channel output gets only channel 0";
}

TEST(ProductAudio, NonFiniteInputIsSilence) {
    Rig rig, reference;
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (int i = 0; i < 4800; ++i) {
        auto [l, r] = rig.frame(bad[i % 3], 0.1f);
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r));
        // Each NaN or infinite left sample must act exactly like 0, and the finite right channel
        // must be unaffected.
        ASSERT_EQ(std::make_pair(l, r), reference.frame(0.0f, 0.1f));
    }
}

TEST(ProductAudio, AResetRequestClearsTheTailOnce) {
    Rig rig;
    rig.set(id::Mix, 1.0);
    // A long Length and one second of noise leave a tail that, as the second Rig below shows,
    // still rings.
    rig.set(id::Length, 0.9);
    for (auto [l, r] : noise(48000))
        rig.frame(l, r);
    rig.reset_requested().store(true);
    float loudest_after = 0.0f;
    for (int i = 0; i < 9600; ++i) {
        auto [l, r] = rig.frame(0.0f, 0.0f);
        loudest_after = std::max({loudest_after, std::abs(l), std::abs(r)});
    }
    // All 9600 frames (0.2 s) of silent input must come out exactly zero, so the tail is cleared
    // rather than faded.
    EXPECT_EQ(loudest_after, 0.0f) << "silence after a reset stays silent";
    EXPECT_FALSE(rig.reset_requested().load()) << "the request is taken";

    // Without a reset the same tail rings on.
    Rig ringing;
    ringing.set(id::Mix, 1.0);
    ringing.set(id::Length, 0.9);
    for (auto [l, r] : noise(48000))
        ringing.frame(l, r);
    EXPECT_NE(ringing.frame(0.0f, 0.0f).first, 0.0f);
}

TEST(ProductAudio, SpectrumFramesOnlyWhileTheEditorIsOpen) {
    Rig rig;
    const int before = g_callbacks.load();
    for (auto [l, r] : noise(24000))
        rig.frame(l, r);
    // With the editor closed the part sends no spectrum frames and requests no callbacks.
    EXPECT_EQ(g_callbacks.load(), before) << "no frames and no callbacks with the editor closed";

    auto& shared = *rig.main().spectrum_receiver();
    EXPECT_FALSE(shared.receiver.try_pop_with([](brindlewick_cpp::SpectrumFrame&) {}));

    rig.editor_open().store(true);
    for (auto [l, r] : noise(24000))
        rig.frame(l, r);
    const int pushed = g_callbacks.load() - before;
    // The editor is never read in between, so only two pushes get through.
    EXPECT_EQ(pushed, 2) << "the ring holds two frames; later ones are dropped until it is read";
    size_t frames = 0;
    while (shared.receiver.try_pop_with([&](brindlewick_cpp::SpectrumFrame& f) {
        // Each frame has 869 frequency bins, and every decibel list has one entry per bin.
        EXPECT_EQ(f.hz.size(), 869u);
        for (const auto* list :
             {&f.target_db, &f.sparkle_left_db, &f.sparkle_right_db, &f.sparkle_shimmer_db})
            EXPECT_EQ(list->size(), f.hz.size());
    }))
        ++frames;
    EXPECT_EQ(frames, 2u);
    for (auto [l, r] : noise(4800))
        rig.frame(l, r);
    // After the ring is emptied, pushing starts again and new callbacks follow.
    EXPECT_GT(g_callbacks.load() - before, pushed) << "pushing resumes once the ring was read";
}

// Runs of frames, cut by the product at the engine's spectral steps and into
// chunks, against the same frames one by one: the same bits out and the same
// spectrum frames, through parameter changes, a reset, a one-channel input,
// samples that are not finite and output written over the input.
TEST(ProductAudio, RunsGiveTheSameOutputAsFrameByFrame) {
    Rig runs, frames;
    for (Rig* r : {&runs, &frames})
        r->editor_open().store(true);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    // One pass over these lengths covers 2859 frames, so 60 rounds cover 17154; 1000, the longest
    // length, sets the buffer sizes.
    const uint32_t lengths[] = {1, 7, 256, 239, 600, 1000, 2, 241, 480, 33};
    std::vector<float> l(1000), r(1000), ol(1000), orr(1000);
    size_t spectrum_frames = 0;
    for (int round = 0; round < 60; ++round) {
        const uint32_t n = lengths[round % 10];
        for (uint32_t i = 0; i < n; ++i)
            l[i] = d(rng), r[i] = d(rng);
        // Rounds 4, 13, 22, 31, 40, 49 and 58 put NaN first and negative infinity last in the run.
        if (round % 9 == 4) l[0] = std::numeric_limits<float>::quiet_NaN(), r[n - 1] = -INFINITY;
        if (round == 10 || round == 30) {
            for (Rig* rig : {&runs, &frames}) {
                rig->set(id::Mix, round == 10 ? 0.8 : 0.3);
                rig->set(id::Shimmer, 0.7);
                // A modulation applied in the same round as base changes, so both kinds of change
                // go through runs and frames alike.
                rig->modulate(id::WetGain, -3.0);
            }
        }
        if (round == 40)
            for (Rig* rig : {&runs, &frames})
                rig->reset_requested().store(true);
        // Rounds 6, 19, 32 and 45 use a one-channel input; round 58 does too and also gets the
        // non-finite samples.
        const size_t channels = round % 13 == 6 ? 1 : 2;
        // Copies are taken first because an in-place run overwrites l and r with the output.
        const std::vector<float> in_l = l, in_r = r;
        // Rounds 1, 5, 9 and so on run in place.
        if (round % 4 == 1) {
            // In place: the host hands the input's buffers for the output.
            runs.run(l.data(), r.data(), l.data(), r.data(), n, channels);
            ol = l;
            orr = r;
        } else {
            runs.run(l.data(), r.data(), ol.data(), orr.data(), n, channels);
        }
        for (uint32_t i = 0; i < n; ++i) {
            // One-channel rounds give the frame-by-frame Rig a zero right sample, which matches
            // how a mono input is treated.
            const auto [fl, fr] = frames.frame(in_l[i], channels == 2 ? in_r[i] : 0.0f, channels);
            ASSERT_EQ(std::bit_cast<uint32_t>(fl), std::bit_cast<uint32_t>(ol[i])) << round << " " << i;
            ASSERT_EQ(std::bit_cast<uint32_t>(fr), std::bit_cast<uint32_t>(orr[i])) << round << " " << i;
        }
        // Both rings hold the same frames.
        auto& a = runs.main().spectrum_receiver()->receiver;
        auto& b = frames.main().spectrum_receiver()->receiver;
        std::vector<float> target;
        // Each frame from the run Rig must be matched by one with the same target spectrum from
        // the frame-by-frame Rig.
        while (a.try_pop_with([&](brindlewick_cpp::SpectrumFrame& f) { target = f.target_db; })) {
            ASSERT_TRUE(
                b.try_pop_with([&](brindlewick_cpp::SpectrumFrame& f) { EXPECT_EQ(f.target_db, target); }));
            ++spectrum_frames;
        }
        // The frame-by-frame Rig must not hold an extra frame either.
        ASSERT_FALSE(b.try_pop_with([](brindlewick_cpp::SpectrumFrame&) {}));
    }
    EXPECT_GT(spectrum_frames, 40u);
}

TEST(ProductAudio, ActivationErrors) {
    Rig rig;
    // While the Rig's part is active its main thread has no spectrum sender to give out, so a
    // second activation must fail.
    auto second = audio_thread::BrindlewickAudioThread::activate(
        {&kHost, std::make_shared<std::atomic<bool>>(), std::make_shared<std::atomic<bool>>(), nullptr},
        {48000, 1, 64}, rig.main());
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message, "Spectrum sender unavailable");

    // Deactivating returns the sender to the main thread, so the next failure must come from the
    // zero sample rate.
    rig.deactivate();
    // A rate of 0 is rejected by the configuration check, and the error text names the rule.
    auto bad_rate = audio_thread::BrindlewickAudioThread::activate(
        {&kHost, std::make_shared<std::atomic<bool>>(), std::make_shared<std::atomic<bool>>(), nullptr},
        {0.0, 1, 64}, rig.main());
    ASSERT_FALSE(bad_rate.ok());
    EXPECT_EQ(bad_rate.error().message,
              "invalid Brindlewick config: sample_rate must be finite and positive");
    // The sender is still there for a good activation.
    rig.activate(44100.0, 1);
}
