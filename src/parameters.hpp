// The product's parameters, each defined once below: what the host is
// told (id, name, range, default), how a value reads as text and how typed
// text reads back, the value the audio part takes when base + modulation is
// not finite, and the curves that map values to engine units and texts.
// Everything else derives from this: the host's parameter extension, the text
// conversions, the audio part's mapping, the benchmarks, and the page's
// parameter table (generated at build time, src/tools/page_parameters.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindlewick_cpp {
struct EngineParams;
}

namespace brindlewick::parameters {

// How a value reads as text (and typed text reads back).
enum class TextKind {
    Percent,  // value × 100 and "%"
    Decibels, // two decimals and "dB"
    Hertz,    // two decimals and "Hz"
    Cut,      // the cut curve's whole hertz: "632 Hz"
    Time,     // the length curve: "503 ms", "1.00 s", "Infinite"
};

struct Parameter {
    uint32_t id; // the field id, which is also the host's parameter id
    std::string_view name;
    double min;
    double max;
    double default_value;  // as written; the field holds it as f32
    std::string_view unit; // written after the value; empty for none
    TextKind text;
    // What the audio part takes for a base + modulation that is not finite.
    double fallback;
};

// clang-format off
//                                 id     name        min    max    default unit  text               fallback
inline constexpr Parameter kMix     {0,     "Mix",       0.0,   1.0,   0.5,    "%",  TextKind::Percent,  0.5};
inline constexpr Parameter kWetGain {13294, "Wet Gain", -24.0,  24.0,  0.0,    "dB", TextKind::Decibels, 0.0};
inline constexpr Parameter kWidth   {7,     "Width",     0.0,   1.0,   1.0,    "%",  TextKind::Percent,  1.0};
inline constexpr Parameter kLowCut  {8,     "Low Cut",   0.0,   1.0,   0.0,    "Hz", TextKind::Cut,      0.0};
inline constexpr Parameter kHighCut {9,     "High Cut",  0.0,   1.0,   1.0,    "Hz", TextKind::Cut,      1.0};
inline constexpr Parameter kLength  {1,     "Length",    0.0,   1.0,   0.5,    "",   TextKind::Time,     0.5};
// Tone's fallback is a brighter 6/7, not its default.
inline constexpr Parameter kTone    {2,     "Tone",      0.0,   1.0,   0.8,    "%",  TextKind::Percent,  6.0 / 7.0};
inline constexpr Parameter kRate    {3,     "Rate",      0.1,   100.0, 5.0,    "Hz", TextKind::Hertz,    5.0};
inline constexpr Parameter kDecay   {4,     "Decay",    -1.0,   1.0,   0.0,    "%",  TextKind::Percent,  0.0};
inline constexpr Parameter kDensity {6,     "Density",   0.0,   1.0,   1.0,    "%",  TextKind::Percent,  1.0};
inline constexpr Parameter kShimmer {5,     "Shimmer",   0.0,   1.0,   0.0,    "%",  TextKind::Percent,  0.0};
// clang-format on

// The field order: the order of both state halves' fields, the host's
// parameter index and the order of the serialized field ids.
inline constexpr std::array kParameters{kMix,  kWetGain, kWidth, kLowCut,  kHighCut, kLength,
                                        kTone, kRate,    kDecay, kDensity, kShimmer};

// The serialized field ids: the ids in field order.
inline constexpr std::array<uint32_t, kParameters.size()> kSerializedFieldIds = [] {
    std::array<uint32_t, kParameters.size()> ids{};
    for (size_t i = 0; i < kParameters.size(); ++i)
        ids[i] = kParameters[i].id;
    return ids;
}();

// The row of a field id; none for any other id.
constexpr std::optional<size_t> index_of(uint32_t field_id) {
    for (size_t i = 0; i < kParameters.size(); ++i)
        if (kParameters[i].id == field_id) return i;
    return std::nullopt;
}
constexpr size_t row_of(const Parameter& parameter) {
    return *index_of(parameter.id);
}

// The field ids by name.
namespace id {
inline constexpr uint32_t Mix = kMix.id;
inline constexpr uint32_t WetGain = kWetGain.id;
inline constexpr uint32_t Width = kWidth.id;
inline constexpr uint32_t LowCut = kLowCut.id;
inline constexpr uint32_t HighCut = kHighCut.id;
inline constexpr uint32_t Length = kLength.id;
inline constexpr uint32_t Tone = kTone.id;
inline constexpr uint32_t Rate = kRate.id;
inline constexpr uint32_t Decay = kDecay.id;
inline constexpr uint32_t Density = kDensity.id;
inline constexpr uint32_t Shimmer = kShimmer.id;
} // namespace id

// ---- curves --------------------------------------------------------------------------------

// Low and High Cut: 20 Hz at 0, 20000 Hz at 1, evenly in octaves between.
inline constexpr double kCutMinHz = 20.0;
inline constexpr double kCutMaxHz = 20000.0;
// Length: 5 ms at 0, linear up to 1 s at 0.5, then exponential towards 50 s
// before 1, which is infinite.
inline constexpr double kLengthMinMs = 5.0;
inline constexpr double kLengthMiddleMs = 1000.0;
inline constexpr double kLengthMiddleAt = 0.5;
inline constexpr double kLengthMaxMs = 50000.0;

// The value is clamped into [0, 1] first.
double cut_hz(double cut);
// The frequency is clamped into [20, 20000] Hz first; a NaN stays NaN.
double cut_from_hz(double hz);
// For a length below 1 (infinite at 1 and above).
double length_ms(double length);
double length_from_ms(double ms);

// ---- values for the audio part ---------------------------------------------------------------

// One value per parameter, in field order.
using Values = std::array<double, kParameters.size()>;
// The value of parameter P (its row found at compile time).
template <const Parameter& P> constexpr double value_of(const Values& values) {
    constexpr size_t row = row_of(P);
    return values[row];
}

// The value the audio part takes from base + modulation: the fallback for a
// value that is not finite, clamped into the range.
double audio_value(const Parameter& parameter, double base_plus_modulation);
// What the fields hold before anything sets them: every default as f32.
Values field_defaults();

// The engine's parameters for the values the audio part took. The engine
// mixes nothing itself (mix 1); the product mixes dry, wet and width.
brindlewick_cpp::EngineParams engine_params(const Values& values);
// The linear gain of Wet Gain in dB, as f32.
float wet_gain(double db);

// ---- texts -----------------------------------------------------------------------------------

// Display text of a value (not clamped unless the text kind says so).
std::string value_to_text(const Parameter& parameter, double value);
// Value of a typed text; none when it does not parse or reads as NaN (a
// parameter never holds NaN).
std::optional<double> text_to_value(const Parameter& parameter, std::string text);

// Length: 5 ms at 0, 1.00 s at 0.5, "Infinite" at 1.
std::string value_to_text_time_control(double value);
// "500 ms", "2.5 s", a bare number of milliseconds, "Infinite" or "inf".
std::optional<double> text_to_value_time_control(std::string text);
// Low and High Cut: "1 kHz", "632 Hz", a bare number of hertz.
std::optional<double> text_to_value_cut_control(std::string text);

} // namespace brindlewick::parameters
