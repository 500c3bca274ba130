// Ready-made conversions between a parameter's plain value and the text the
// host shows or the user types. Stateless; callable from any thread. None of
// them looks at a parameter's range: clamping is the caller's job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

// The value with exactly `decimals` digits after the point (rounded as printf
// does), a blank and the unit; trimmed, so an empty unit leaves no blank.
// NaN prints as "NaN", the infinities as "inf" and "-inf".
std::string value_to_text(double value, std::string_view unit, uint8_t decimals);

} // namespace tarvo

namespace tarvo::parameter::conversion {

// value × 100 rounded half away from zero, then "%": 0.125 gives "13%".
std::string value_to_text_percent(double value);

// The number at the start of the text divided by 100 ("50%", "50", "12.5 %").
// NaN and the infinities come through as they are.
std::optional<double> text_to_value_percent(std::string text);

// ---- helpers shared with products' own conversions ----------------------------------

// Fixed notation with `decimals` digits after the point, correctly rounded
// from the double's exact value (ties to even); "NaN", "inf", "-inf".
std::string format_fixed(double value, int decimals);

// The shortest decimal text that reads back as `value`, never with an
// exponent: 632.0 gives "632", -0.0 gives "-0"; "NaN", "inf", "-inf".
std::string format_shortest(double value);

// The longest number at the very start of `text`: optional sign, digits with
// an optional point, optional exponent, or the words nan, inf, infinity in any
// case. No white space is skipped. None when the text starts with no number.
std::optional<double> read_leading_number(std::string_view text);

// The whole text as one number in the syntax above; none for anything else.
std::optional<double> read_number(std::string_view text);

// The text without Unicode white space at either end (UTF-8).
std::string_view trim_white_space(std::string_view text) noexcept;

} // namespace tarvo::parameter::conversion
