#include "src/parameters.hpp"

#include <cmath>

#include "plugin/src/framework/util/ascii.hpp"
#include "tarvo/src/conversion.hpp"
#include "tarvo/src/property.hpp"

namespace brindlewick::parameters {

namespace {

namespace conversion = tarvo::parameter::conversion;
using tarvo::property::clamp_to_range;

// Trimmed and with ASCII capitals made small, as the unit suffixes are matched.
std::string normalized(std::string_view text) {
    return vremo_plugin::framework::util::ascii_lowercase(conversion::trim_white_space(text));
}

// Drops `suffix` and the white space before it; false when the text does not end in it.
bool strip_suffix(std::string_view& text, std::string_view suffix) {
    if (!text.ends_with(suffix)) return false;
    text.remove_suffix(suffix.size());
    text = conversion::trim_white_space(text);
    return true;
}

std::string value_to_text_cut(double value) {
    const double hz = 20.0 * std::pow(1000.0, clamp_to_range(value, 0.0, 1.0));
    return conversion::format_shortest(std::round(hz)) + " Hz";
}

} // namespace

std::string value_to_text_time_control(double value) {
    const double v = clamp_to_range(value, 0.0, 1.0);
    if (v >= 1.0) return "Infinite";
    const double ms = v <= 0.5 ? 5.0 + 995.0 * (2.0 * v) : 1000.0 * std::pow(50.0, 2.0 * (v - 0.5));
    if (!std::isfinite(ms)) return "Infinite";
    if (ms < 1000.0) return conversion::format_shortest(std::round(ms)) + " ms";
    return conversion::format_fixed(ms / 1000.0, 2) + " s";
}

std::optional<double> text_to_value_time_control(std::string text) {
    const std::string s = normalized(text);
    if (s == "infinite" || s == "inf") return 1.0;
    std::string_view rest = s;
    double factor = 1.0;
    if (!strip_suffix(rest, "ms") && strip_suffix(rest, "s")) factor = 1000.0;
    const auto number = conversion::read_number(rest);
    // "nan" gives no value rather than a length.
    if (!number || std::isnan(*number)) return std::nullopt;
    const double ms = *number * factor;
    if (!std::isfinite(ms) || ms >= 50000.0) return 1.0;
    if (ms <= 5.0) return 0.0;
    if (ms <= 1000.0) return (ms - 5.0) / 995.0 * 0.5;
    return std::log(ms / 1000.0) * 0.5 / std::log(50.0) + 0.5;
}

std::optional<double> text_to_value_cut_control(std::string text) {
    const std::string s = normalized(text);
    std::string_view rest = s;
    double factor = 1.0;
    if (rest.size() >= 3 && strip_suffix(rest, "khz"))
        factor = 1000.0;
    else
        strip_suffix(rest, "hz");
    const auto number = conversion::read_number(rest);
    if (!number || std::isnan(*number)) return std::nullopt;
    const double hz = clamp_to_range(*number * factor, 20.0, 20000.0);
    return std::log(hz / 20.0) / std::log(1000.0);
}

std::string value_to_text(const ParameterRow& row, double value) {
    switch (row.text) {
    case TextKind::Percent: return conversion::value_to_text_percent(value);
    case TextKind::Decibels: return tarvo::value_to_text(value, "dB", 2);
    case TextKind::Hertz: return tarvo::value_to_text(value, "Hz", 2);
    case TextKind::Cut: return value_to_text_cut(value);
    case TextKind::Time: return value_to_text_time_control(value);
    }
    return {};
}

std::optional<double> text_to_value(const ParameterRow& row, std::string text) {
    std::optional<double> value;
    switch (row.text) {
    case TextKind::Percent:
        value = conversion::text_to_value_percent(std::move(text));
        if (value) value = clamp_to_range(*value, row.min, row.max);
        break;
    case TextKind::Decibels:
    case TextKind::Hertz:
        // Not clamped: the host's value event is.
        value = conversion::read_leading_number(text);
        break;
    case TextKind::Cut: value = text_to_value_cut_control(std::move(text)); break;
    case TextKind::Time: value = text_to_value_time_control(std::move(text)); break;
    }
    if (value && std::isnan(*value)) return std::nullopt;
    return value;
}

} // namespace brindlewick::parameters
