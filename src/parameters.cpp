/*
 * Implements the parameter table's curves, the audio-side value mapping and the text conversions.
 * The cut curve maps [0, 1] exponentially onto 20 Hz to 20 kHz. The length curve is linear up to
 * its midpoint and exponential after it. Each curve has an inverse that is used when typed text is
 * read back. engine_params turns a row of values already taken through audio_value into engine
 * units. value_to_text and text_to_value dispatch on each row's TextKind, either to the helpers
 * here or to the conversion library.
 */
#include "src/parameters.hpp"

#include <algorithm>
#include <cmath>

#include "base/util/ascii.hpp"
#include "src/brindlewick_cpp/brindlewick.hpp"
#include "tarvo/src/conversion.hpp"
#include "tarvo/src/property.hpp"

namespace brindlewick::parameters {

namespace {

namespace conversion = tarvo::parameter::conversion;
using tarvo::property::clamp_to_range;

// Trimmed and with ASCII capitals made small, as the unit suffixes are matched.
std::string normalized(std::string_view text) {
    // Trimming runs first so that trailing spaces cannot hide a suffix. The lowercased copy is
    // returned as an owned string because callers take string_views into it.
    return vremo_plugin::framework::util::ascii_lowercase(conversion::trim_white_space(text));
}

// Drops `suffix` and the white space before it; false when the text does not end in it.
bool strip_suffix(std::string_view& text, std::string_view suffix) {
    if (!text.ends_with(suffix)) return false;
    text.remove_suffix(suffix.size());
    // Trimming after the cut lets "500 ms" and "500ms" both leave "500".
    text = conversion::trim_white_space(text);
    return true;
}

std::string value_to_text_cut(double value) {
    // Rounds to whole hertz before formatting, so 0.5 gives 20·1000^0.5 ≈ 632.46, which reads "632
    // Hz".
    return conversion::format_shortest(std::round(cut_hz(value))) + " Hz";
}

} // namespace

// ---- curves --------------------------------------------------------------------------------

double cut_hz(double cut) {
    // Exponential in the clamped value: 0 gives 20 Hz and 1 gives 20000 Hz. Each step of 0.1
    // multiplies the frequency by 1000^0.1 ≈ 2.
    return kCutMinHz * std::pow(kCutMaxHz / kCutMinHz, clamp_to_range(cut, 0.0, 1.0));
}

double cut_from_hz(double hz) {
    // Inverse of cut_hz, taking log base 1000 of hz/20. So 632 Hz gives about 0.5, and anything
    // above 20 kHz gives 1.
    return std::log(clamp_to_range(hz, kCutMinHz, kCutMaxHz) / kCutMinHz) / std::log(kCutMaxHz / kCutMinHz);
}

double length_ms(double length) {
    // Linear branch: 0.25 gives 5 + 995·0.5 = 502.5 ms.
    if (length <= kLengthMiddleAt)
        return kLengthMinMs + (kLengthMiddleMs - kLengthMinMs) * (length / kLengthMiddleAt);
    // Exponential branch: 0.75 gives 1000·50^0.5 ≈ 7071 ms. Callers check for 1 and above before
    // calling.
    return kLengthMiddleMs *
           std::pow(kLengthMaxMs / kLengthMiddleMs, (length - kLengthMiddleAt) / (1.0 - kLengthMiddleAt));
}

double length_from_ms(double ms) {
    // Any non-finite value, including NaN and the +inf from "inf ms", maps to 1, as does 50 s or
    // more. The text reader therefore rejects NaN before calling this.
    if (!std::isfinite(ms) || ms >= kLengthMaxMs) return 1.0;
    if (ms <= kLengthMinMs) return 0.0;
    if (ms <= kLengthMiddleMs)
        return (ms - kLengthMinMs) / (kLengthMiddleMs - kLengthMinMs) * kLengthMiddleAt;
    // Inverse of the exponential branch: 7071 ms gives log(7.071)/log(50)·0.5 + 0.5 ≈ 0.75.
    return std::log(ms / kLengthMiddleMs) * (1.0 - kLengthMiddleAt) /
               std::log(kLengthMaxMs / kLengthMiddleMs) +
           kLengthMiddleAt;
}

// ---- values for the audio part ---------------------------------------------------------------

double audio_value(const Parameter& parameter, double base_plus_modulation) {
    // A non-finite sum is replaced by the row's fallback before clamping into [min, max].
    const double v = std::isfinite(base_plus_modulation) ? base_plus_modulation : parameter.fallback;
    return clamp_to_range(v, parameter.min, parameter.max);
}

Values field_defaults() {
    Values values{};
    for (size_t i = 0; i < kParameters.size(); ++i)
        values[i] = static_cast<double>(static_cast<float>(kParameters[i].default_value));
    return values;
}

brindlewick_cpp::EngineParams engine_params(const Values& v) {
    const double length = value_of<kLength>(v);
    const double low_cut = value_of<kLowCut>(v);
    brindlewick_cpp::EngineParams e;
    e.mix = 1.0f;
    // The engine's decay is 3 over the tail's length in seconds; an infinite length never decays.
    e.decay = static_cast<float>(length >= 1.0 ? 0.0 : 3000.0 / length_ms(length));
    // Linear from 6 at tone 0 down to -0.95 at tone 1. The default of 0.8 gives 0.44.
    e.damping = static_cast<float>(6.0 - 6.95 * value_of<kTone>(v));
    e.speed = static_cast<float>(value_of<kRate>(v));
    // Decay's range of -1 to 1 becomes -40 to 40.
    e.sparkle_decay = static_cast<float>(40.0 * value_of<kDecay>(v));
    e.sparkle_density = static_cast<float>(value_of<kDensity>(v));
    e.shimmer = static_cast<float>(value_of<kShimmer>(v));
    e.low_cut_hz = static_cast<float>(cut_hz(low_cut));
    // Never below the low cut.
    e.high_cut_hz = static_cast<float>(cut_hz(std::max(value_of<kHighCut>(v), low_cut)));
    return e;
}

float wet_gain(double db) {
    // Converts dB to linear amplitude: +6 dB gives about 2.0, and -24 dB gives about 0.063.
    return static_cast<float>(std::pow(10.0, db / 20.0));
}

// ---- texts -----------------------------------------------------------------------------------

std::string value_to_text_time_control(double value) {
    // Values above 1 clamp to 1 and read "Infinite"; negative values clamp to 0 and read "5 ms".
    const double v = clamp_to_range(value, 0.0, 1.0);
    if (v >= 1.0) return "Infinite";
    const double ms = length_ms(v);
    if (!std::isfinite(ms)) return "Infinite";
    // Below a second the text shows whole milliseconds, so 502.5 rounds to "503 ms". From one
    // second up it shows seconds with two decimals, for example "1.00 s".
    if (ms < 1000.0) return conversion::format_shortest(std::round(ms)) + " ms";
    return conversion::format_fixed(ms / 1000.0, 2) + " s";
}

std::optional<double> text_to_value_time_control(std::string text) {
    const std::string s = normalized(text);
    if (s == "infinite" || s == "inf") return 1.0;
    std::string_view rest = s;
    double factor = 1.0;
    // "ms" is tried before "s" because "500ms" also ends in "s". A bare number keeps a factor of 1
    // and counts as milliseconds.
    if (!strip_suffix(rest, "ms") && strip_suffix(rest, "s")) factor = 1000.0;
    const auto number = conversion::read_number(rest);
    // "nan" gives no value rather than a length.
    if (!number || std::isnan(*number)) return std::nullopt;
    // For example, "2.5 s" gives 2500 ms, which maps to 0.5 + 0.5·log(2.5)/log(50) ≈ 0.62.
    return length_from_ms(*number * factor);
}

std::optional<double> text_to_value_cut_control(std::string text) {
    const std::string s = normalized(text);
    std::string_view rest = s;
    double factor = 1.0;
    // "1 kHz" becomes 1000 Hz, which cut_from_hz maps to about 0.566. If "khz" is not found, a
    // plain "hz" suffix is stripped if present, and a bare number counts as hertz.
    if (rest.size() >= 3 && strip_suffix(rest, "khz"))
        factor = 1000.0;
    else
        strip_suffix(rest, "hz");
    const auto number = conversion::read_number(rest);
    if (!number || std::isnan(*number)) return std::nullopt;
    return cut_from_hz(*number * factor);
}

std::string value_to_text(const Parameter& parameter, double value) {
    // Percent, Cut and Time write their own unit. Decibels and Hertz append the row's unit after
    // two decimals.
    switch (parameter.text) {
    case TextKind::Percent: return conversion::value_to_text_percent(value);
    case TextKind::Decibels:
    case TextKind::Hertz: return tarvo::value_to_text(value, parameter.unit, 2);
    case TextKind::Cut: return value_to_text_cut(value);
    case TextKind::Time: return value_to_text_time_control(value);
    }
    // Reached only for a TextKind value outside the enumerators, and gives an empty text.
    return {};
}

std::optional<double> text_to_value(const Parameter& parameter, std::string text) {
    std::optional<double> value;
    switch (parameter.text) {
    case TextKind::Percent:
        value = conversion::text_to_value_percent(std::move(text));
        // Percent text is clamped here, so "150%" on Mix gives 1.0, while "-50%" on Decay gives
        // -0.5.
        if (value) value = clamp_to_range(*value, parameter.min, parameter.max);
        break;
    case TextKind::Decibels:
    case TextKind::Hertz:
        // Not clamped: the host's value event is.
        value = conversion::read_leading_number(text);
        break;
    case TextKind::Cut: value = text_to_value_cut_control(std::move(text)); break;
    case TextKind::Time: value = text_to_value_time_control(std::move(text)); break;
    }
    // Covers the readers that can pass NaN through, such as Decibels or Hertz reading "nan".
    if (value && std::isnan(*value)) return std::nullopt;
    return value;
}

} // namespace brindlewick::parameters
