/*
 * Reads and formats numbers for parameter texts. scan_number reads the longest number at the front
 * of a text: an optional sign, inf, infinity, nan, or a decimal mantissa with an optional
 * exponent. It turns out-of-range results into infinity or zero. read_number requires the number
 * to fill the whole text, while read_leading_number lets anything follow it. Trimming decodes
 * UTF-8 and strips white space code points at both ends, and the formatters write NaN and
 * infinities as words.
 */
#include "tarvo/src/conversion.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "base/util/ascii.hpp"
#include "base/util/utf8.hpp"

namespace tarvo::parameter::conversion {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// A case-insensitive ASCII prefix test, used for the inf and nan words.
bool starts_with_word(std::string_view text, std::string_view word) noexcept {
    return text.size() >= word.size() &&
           vremo_plugin::framework::util::equals_ignoring_ascii_case(text.substr(0, word.size()), word);
}

std::optional<std::string> special_text(double value) {
    // Gives the word for NaN or ±infinity, and none for finite values.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    return std::nullopt;
}

// Decimal exponent of the leading non-zero digit of a mantissa (digits with an
// optional point) times 10^exponent. Tells overflow from underflow.
int64_t leading_magnitude(std::string_view mantissa, int64_t exponent) noexcept {
    const size_t point = mantissa.find('.');
    const size_t int_digits = point == std::string_view::npos ? mantissa.size() : point;
    int64_t position = static_cast<int64_t>(int_digits) - 1;
    // For "0.05" with exponent 3, the position starts at 0 and drops to -2 past the two zeros, so
    // '5' gives 1 and counts as overflow.
    for (char c : mantissa) {
        if (c == '.') continue;
        if (c != '0') return position + exponent;
        --position;
    }
    // An all-zero mantissa returns 0, which the caller treats as underflow.
    return 0;
}

struct Scanned {
    size_t length; // bytes of the text that make up the number
    double value;
};

// The longest number at the start of `text`, or none.
std::optional<Scanned> scan_number(std::string_view text) noexcept {
    const size_t n = text.size();
    size_t i = 0;
    bool negative = false;
    // The sign is applied to infinities and numbers, but NaN is returned without it.
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const double sign = negative ? -1.0 : 1.0;

    const std::string_view rest = text.substr(i);
    // "infinity" is tested before "inf" so the longer word is consumed whole: "-Infinity" reads as
    // -inf with a length of 9.
    if (starts_with_word(rest, "infinity")) return Scanned{i + 8, sign * kInf};
    if (starts_with_word(rest, "inf")) return Scanned{i + 3, sign * kInf};
    if (starts_with_word(rest, "nan")) return Scanned{i + 3, kNaN};

    const size_t mantissa_begin = i;
    size_t digits = 0;
    // Digits before and after the point both count, and at least one is required. So ".5" and "5."
    // read, but "." does not.
    while (i < n && is_digit(text[i]))
        ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && is_digit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    const size_t mantissa_end = i;
    size_t end = i;

    // An exponent counts only with at least one digit; "1e" reads as 1.
    int64_t exponent = 0;
    // "2e3x" reads 2000 with a length of 3, while "2e+" stops before the e and reads 2.
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        bool exponent_negative = false;
        if (j < n && (text[j] == '+' || text[j] == '-')) exponent_negative = text[j++] == '-';
        const size_t exponent_digits = j;
        while (j < n && is_digit(text[j])) {
            // The exponent is capped at 2^40 so that a long run of digits cannot overflow int64.
            exponent = std::min<int64_t>(exponent * 10 + (text[j] - '0'), int64_t{1} << 40);
            ++j;
        }
        if (j > exponent_digits) {
            end = j;
            if (exponent_negative) exponent = -exponent;
        }
    }

    double magnitude = 0.0;
    const char* first = text.data() + mantissa_begin;
    const char* last = text.data() + end;
    // Only the scanned span is parsed, so text after the number cannot affect the result.
    const auto [ptr, ec] = std::from_chars(first, last, magnitude, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Past the double range: overflow is infinite, underflow zero.
        const std::string_view mantissa(first, mantissa_end - mantissa_begin);
        // "1e400" overflows to inf and "1e-400" underflows to 0, and the sign is applied
        // afterwards.
        magnitude = leading_magnitude(mantissa, exponent) > 0 ? kInf : 0.0;
    } else if (ec != std::errc() || ptr != last) {
        // A parse that fails, or that does not end exactly at the scanned end, is rejected.
        return std::nullopt;
    }
    return Scanned{end, sign * magnitude};
}

bool is_white_space(char32_t c) noexcept {
    // Compares the code point with fixed ranges of white space code points, including ASCII tab
    // through carriage return and space.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Bytes of the white space character at the front (or back) of `text`, or 0.
size_t white_space_at_front(std::string_view text) noexcept {
    if (text.empty()) return 0;
    // Only a character that decodes as valid can count as white space.
    const auto c = vremo_plugin::framework::util::decode_utf8(text, 0);
    return c.valid && is_white_space(c.code_point) ? c.length : 0;
}

size_t white_space_at_back(std::string_view text) noexcept {
    // The last character starts at most three continuation bytes before the end.
    size_t start = text.size();
    // Steps back over at most three continuation bytes (10xxxxxx) to find where the last character
    // starts.
    while (start > 0 && text.size() - start < 4) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
    }
    if (start == text.size()) return 0;
    const auto c = vremo_plugin::framework::util::decode_utf8(text, start);
    // The decoded character must end exactly at the end of the text.
    return c.valid && start + c.length == text.size() && is_white_space(c.code_point) ? c.length : 0;
}

} // namespace

std::string format_fixed(double value, int decimals) {
    if (auto special = special_text(value)) return *special;
    // Negative decimal counts are treated as 0.
    decimals = std::max(decimals, 0);
    // Sign, up to 309 integer digits, the point and the decimals.
    std::string text(312 + static_cast<size_t>(decimals), '\0');
    const auto [end, ec] =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
    // On failure the text is left empty.
    text.resize(ec == std::errc() ? static_cast<size_t>(end - text.data()) : 0);
    return text;
}

std::string format_shortest(double value) {
    if (auto special = special_text(value)) return *special;
    // Every finite double fits: the smallest ones need about 330 characters.
    std::array<char, 400> buffer;
    const auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    return ec == std::errc() ? std::string(buffer.data(), end) : std::string();
}

std::optional<double> read_leading_number(std::string_view text) {
    const auto scanned = scan_number(text);
    if (!scanned) return std::nullopt;
    return scanned->value;
}

std::optional<double> read_number(std::string_view text) {
    const auto scanned = scan_number(text);
    // Rejects any text after the number: "5x" fails here, while read_leading_number returns 5.
    if (!scanned || scanned->length != text.size()) return std::nullopt;
    return scanned->value;
}

std::string_view trim_white_space(std::string_view text) noexcept {
    // Removes whole code points from each end until neither end is white space.
    while (size_t len = white_space_at_front(text))
        text.remove_prefix(len);
    while (size_t len = white_space_at_back(text))
        text.remove_suffix(len);
    return text;
}

std::string value_to_text_percent(double value) {
    // Rounds to a whole percent: 0.125 gives 12.5, which rounds to "13%".
    return format_shortest(std::round(value * 100.0)) + "%";
}

std::optional<double> text_to_value_percent(std::string text) {
    const auto number = read_leading_number(text);
    if (!number) return std::nullopt;
    // Only the leading number is read, so "50%" and "50 %" both give 0.5.
    return *number / 100.0;
}

} // namespace tarvo::parameter::conversion

namespace tarvo {

std::string value_to_text(double value, std::string_view unit, uint8_t decimals) {
    std::string text = parameter::conversion::format_fixed(value, decimals);
    text += ' ';
    text += unit;
    // The unit follows a single space, and trimming drops that space when the unit is empty. So 5
    // with "Hz" gives "5.00 Hz".
    return std::string(parameter::conversion::trim_white_space(text));
}

} // namespace tarvo
