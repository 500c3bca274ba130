// The validating wrapper: its errors, their texts, and what it forwards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "src/brindlewick_cpp/brindlewick.hpp"

using brindlewick_cpp::Brindlewick;
using brindlewick_cpp::BrindlewickError;
using brindlewick_cpp::EngineParams;
using brindlewick_cpp::SpectrumFrame;
using Kind = BrindlewickError::Kind;

namespace {

// An infinite sample rate, refused with the same text as a zero, negative or NaN rate.
constexpr double kInf = std::numeric_limits<double>::infinity();

// One attempted create: the rate and block size passed in, and the error kind and exact message it
// must give.
struct CreateCase {
    double rate;
    uint64_t block;
    Kind kind;
    const char* message;
};

// The first six cases fail the wrapper's own checks and give InvalidConfig with a fixed text. The
// last three pass those checks, since each rate is finite and positive, but the engine then
// refuses them and the result is ConfigureFailed.
TEST(Wrapper, CreateRefusesBadConfigurations) {
    const char* rate_text = "invalid Brindlewick config: sample_rate must be finite and positive";
    // 4294967296 is 2^32, one past the largest u32, so it is refused here, while 4294967295 is
    // accepted below.
    const char* block_text =
        "invalid Brindlewick config: max_block_size must fit in u32 and be greater than zero";
    const char* refused = "Brindlewick rejected the requested configuration";
    const CreateCase cases[] = {
        {0.0, 512, Kind::InvalidConfig, rate_text},
        {-48000.0, 0, Kind::InvalidConfig, rate_text}, // the rate is checked before the block
        {kInf, 512, Kind::InvalidConfig, rate_text},
        {std::nan(""), 512, Kind::InvalidConfig, rate_text},
        {48000.0, 0, Kind::InvalidConfig, block_text},
        {48000.0, 4294967296ull, Kind::InvalidConfig, block_text},
        {100.0, 512, Kind::ConfigureFailed, refused},  // no 5 ms hop at this rate
        {1e-310, 512, Kind::ConfigureFailed, refused}, // positive but subnormal
        {1e12, 512, Kind::ConfigureFailed, refused},
    };
    // On a failure the rate is printed, which tells the nine cases apart.
    for (const CreateCase& c : cases) {
        auto r = Brindlewick::create(c.rate, c.block, 1u);
        ASSERT_FALSE(r) << c.rate;
        EXPECT_EQ(r.error().kind(), c.kind);
        EXPECT_STREQ(r.error().message(), c.message);
    }
    // 2^32 - 1 is the largest block size that fits, and it is accepted. A fresh engine reports
    // zero latency, and its last params record is the default EngineParams.
    auto ok = Brindlewick::create(48000.0, 4294967295ull, 1u);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok.value().max_block_size(), 4294967295ull);
    EXPECT_EQ(ok.value().sample_rate(), 48000.0);
    EXPECT_EQ(ok.value().latency_samples(), 0u);
    EXPECT_EQ(ok.value().last_params(), EngineParams{});
}

// message() is the kind's prefix followed by the detail. debug() is the kind's name, with the
// detail in escaped quotes for kinds that carry one, and the bare name for kinds that do not.
TEST(Wrapper, ErrorTextsAndDebugForms) {
    EXPECT_STREQ(BrindlewickError::kProcessFailed.message(), "Brindlewick failed to process audio");
    EXPECT_EQ(BrindlewickError::kProcessFailed.debug(), "ProcessFailed");
    EXPECT_EQ(BrindlewickError::kConfigureFailed.debug(), "ConfigureFailed");
    EXPECT_STREQ(BrindlewickError::kNativeParams.message(),
                 "invalid Brindlewick params: native parameter validation failed");
    EXPECT_STREQ(BrindlewickError::kFrameCount.message(),
                 "invalid Brindlewick buffers: frame count exceeds configured max_block_size");
    EXPECT_EQ(BrindlewickError::kFrameCount.debug(),
              "InvalidBuffers(\"frame count exceeds configured max_block_size\")");
    EXPECT_EQ(BrindlewickError::kSampleRate.debug(),
              "InvalidConfig(\"sample_rate must be finite and positive\")");
    // Index 8 is the ninth field, high_cut_hz, the same order the set_params test walks through.
    EXPECT_EQ(BrindlewickError::non_finite_param(8).debug(), "InvalidParams(\"high_cut_hz must be finite\")");
    // Pins the numeric value of the ProcessFailed kind to 4.
    EXPECT_EQ(static_cast<int>(BrindlewickError::kProcessFailed.kind()), 4);
}

TEST(Wrapper, SetParamsNamesTheFirstNonFiniteFieldAndKeepsTheLastRecord) {
    auto created = Brindlewick::create(48000.0, 512, 1u);
    ASSERT_TRUE(created);
    Brindlewick& engine = created.value();
    const char* names[] = {"mix",     "decay",      "damping",    "speed", "sparkle_decay", "sparkle_density",
                           "shimmer", "low_cut_hz", "high_cut_hz"};
    // Each pass makes field k NaN. For k below 8 the last field is also made infinite, so the
    // error must name field k: the first bad field in declaration order wins. When k is 8,
    // high_cut_hz is the only bad field.
    for (int k = 0; k < 9; ++k) {
        EngineParams p;
        float* fields[] = {&p.mix,     &p.decay,         &p.damping,
                           &p.speed,   &p.sparkle_decay, &p.sparkle_density,
                           &p.shimmer, &p.low_cut_hz,    &p.high_cut_hz};
        *fields[k] = std::numeric_limits<float>::quiet_NaN();
        if (k < 8) *fields[8] = std::numeric_limits<float>::infinity(); // a later bad field is not reported
        auto r = engine.set_params(p);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), Kind::InvalidParams);
        EXPECT_EQ(std::string(r.error().detail()), std::string(names[k]) + " must be finite");
        EXPECT_EQ(std::string(r.error().message()),
                  std::string("invalid Brindlewick params: ") + names[k] + " must be finite");
        // A refused set_params does not touch the recorded params, which stay at the defaults
        // across all nine refusals.
        EXPECT_EQ(engine.last_params(), EngineParams{});
    }
    // Accepted params are recorded as given, and a decay of 0 reaches the native effect's decay
    // target.
    EngineParams good;
    good.mix = 1.0f;
    good.decay = 0.0f;
    ASSERT_TRUE(engine.set_params(good));
    EXPECT_EQ(engine.last_params(), good);
    EXPECT_EQ(engine.native().effect().decay.target, 0.0);
}

// At 48000 Hz with a block size of 1, the 4800 single frames cover 0.1 s. The 20 expected spectrum
// frames are one every 240 samples, which is 5 ms. Meters are requested again before every frame.
TEST(Wrapper, ProcessesFramesAndGathersSpectrumFrames) {
    auto created = Brindlewick::create(48000.0, 1, 7u);
    ASSERT_TRUE(created);
    Brindlewick& engine = created.value();
    EXPECT_FALSE(engine.spectrum_frame()); // no meters requested yet
    EngineParams p;
    p.mix = 1.0f;
    ASSERT_TRUE(engine.set_params(p));

    SpectrumFrame into;
    // 869 bands, with the last one at 24000 Hz, half of the 48000 Hz rate.
    const std::size_t bands = engine.band_count();
    ASSERT_EQ(bands, 869u);
    int frames = 0;
    for (int i = 0; i < 4800; ++i) {
        engine.request_meters(true);
        // A sine wave goes into the left channel and silence into the right, and the left output
        // must stay finite.
        auto out = engine.process_stereo_frame(std::sin(0.05f * static_cast<float>(i)), 0.0f);
        ASSERT_TRUE(out);
        ASSERT_TRUE(std::isfinite(out.value().first));
        auto frame = engine.spectrum_frame();
        // On frames with no spectrum, spectrum_frame_into also reports nothing, even into the
        // buffer reserved earlier.
        if (!frame) {
            EXPECT_FALSE(engine.spectrum_frame_into(into));
            continue;
        }
        ++frames;
        ASSERT_EQ(frame->hz.size(), bands);
        ASSERT_EQ(frame->target_db.size(), bands);
        ASSERT_EQ(frame->sparkle_shimmer_db.size(), bands);
        EXPECT_EQ(frame->hz.back(), 24000.0f);
        // No room reserved: refused rather than allocating.
        SpectrumFrame unreserved;
        // A default SpectrumFrame has no capacity, so the copy is refused. Only after
        // reserve(bands) does it succeed, and then it matches the returned frame in every field.
        EXPECT_FALSE(engine.spectrum_frame_into(unreserved));
        into.reserve(bands);
        ASSERT_TRUE(engine.spectrum_frame_into(into));
        EXPECT_EQ(into.hz, frame->hz);
        EXPECT_EQ(into.target_db, frame->target_db);
        EXPECT_EQ(into.sparkle_left_db, frame->sparkle_left_db);
        EXPECT_EQ(into.sparkle_right_db, frame->sparkle_right_db);
        EXPECT_EQ(into.sparkle_shimmer_db, frame->sparkle_shimmer_db);
    }
    EXPECT_EQ(frames, 20);
    // With meters turned off, the next processed frame produces no spectrum.
    engine.request_meters(false);
    ASSERT_TRUE(engine.process_stereo_frame(0.0f, 0.0f));
    EXPECT_FALSE(engine.spectrum_frame());
}

} // namespace
