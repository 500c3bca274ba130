// The product's eleven parameters: the table the host sees, in field order,
// and the text conversions of each.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindlewick::parameters {

enum class TextKind { Percent, Decibels, Hertz, Cut, Time };

struct ParameterRow {
    uint32_t id;
    std::string_view name;
    double min;
    double max;
    float default_value; // f32, as the parameter holds it
    TextKind text;
};

namespace id {
inline constexpr uint32_t Mix = 0;
inline constexpr uint32_t WetGain = 13294;
inline constexpr uint32_t Width = 7;
inline constexpr uint32_t LowCut = 8;
inline constexpr uint32_t HighCut = 9;
inline constexpr uint32_t Length = 1;
inline constexpr uint32_t Tone = 2;
inline constexpr uint32_t Rate = 3;
inline constexpr uint32_t Decay = 4;
inline constexpr uint32_t Density = 6;
inline constexpr uint32_t Shimmer = 5;
} // namespace id

// Row order is the field order, the host's parameter index and the order of
// the serialized field ids.
inline constexpr std::array<ParameterRow, 11> kParameters{{
    {id::Mix, "Mix", 0.0, 1.0, 0.5f, TextKind::Percent},
    {id::WetGain, "Wet Gain", -24.0, 24.0, 0.0f, TextKind::Decibels},
    {id::Width, "Width", 0.0, 1.0, 1.0f, TextKind::Percent},
    {id::LowCut, "Low Cut", 0.0, 1.0, 0.0f, TextKind::Cut},
    {id::HighCut, "High Cut", 0.0, 1.0, 1.0f, TextKind::Cut},
    {id::Length, "Length", 0.0, 1.0, 0.5f, TextKind::Time},
    {id::Tone, "Tone", 0.0, 1.0, 0.8f, TextKind::Percent},
    {id::Rate, "Rate", 0.1, 100.0, 5.0f, TextKind::Hertz},
    {id::Decay, "Decay", -1.0, 1.0, 0.0f, TextKind::Percent},
    {id::Density, "Density", 0.0, 1.0, 1.0f, TextKind::Percent},
    {id::Shimmer, "Shimmer", 0.0, 1.0, 0.0f, TextKind::Percent},
}};

inline constexpr std::array<uint32_t, 11> kSerializedFieldIds{0, 13294, 7, 8, 9, 1, 2, 3, 4, 6, 5};

// Index of the row for a field id; none for any other id.
constexpr std::optional<size_t> index_of(uint32_t field_id) {
    for (size_t i = 0; i < kParameters.size(); ++i)
        if (kParameters[i].id == field_id) return i;
    return std::nullopt;
}

// Display text of a value of the parameter in `row` (not clamped unless the
// parameter's display says so).
std::string value_to_text(const ParameterRow& row, double value);
// Value of a typed text; none when it does not parse or reads as NaN (a
// parameter never holds NaN).
std::optional<double> text_to_value(const ParameterRow& row, std::string text);

// Length: 5 ms at 0, 1.00 s at 0.5, "Infinite" at 1.
std::string value_to_text_time_control(double value);
// "500 ms", "2.5 s", a bare number of milliseconds, "Infinite" or "inf".
std::optional<double> text_to_value_time_control(std::string text);
// Low and High Cut: "1 kHz", "632 Hz", a bare number of hertz.
std::optional<double> text_to_value_cut_control(std::string text);

} // namespace brindlewick::parameters
