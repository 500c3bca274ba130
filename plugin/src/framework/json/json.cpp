/*
 * Writes nlohmann values as compact JSON text, and parses text into them with error messages that
 * give a position. append_value walks a value recursively, sending doubles through append_f64 and
 * strings and member names through append_string, so both container types share one writer. parse
 * runs the nlohmann reader with a callback that keeps a stack of the member names seen in each
 * open object, which is how repeated names are caught. Strict and lenient parsing differ only in
 * whether a repeat becomes the error; the noting variant also collects repeats in the outermost
 * object. Reader exceptions become errors that name a 1-based line and a byte column, found
 * through line_column.
 */
#include "plugin/src/framework/json/json.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "plugin/src/framework/util/utf8.hpp"

namespace vremo_plugin::framework::json {

void append_f64(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Shortest round-trip digits and exponent from the scientific form.
    char buf[64];
    // With no precision given, std::to_chars in scientific form gives the shortest digits that
    // read back as the same double (1234.5 gives "1.2345e+03"). 64 bytes is more than that form
    // ever needs, so ec is not examined.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    (void)ec;
    std::string_view sci(buf, static_cast<size_t>(end - buf));
    const bool negative = sci.front() == '-';
    // The sign is taken off here and written again before the digits, so -0.0 comes out as "-0.0".
    if (negative) sci.remove_prefix(1);
    const size_t e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits += c;
    int exp10 = 0;
    // std::from_chars accepts no leading '+', so it is skipped; for "1.2345e+03" exp10 becomes 3.
    std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
    // value = 0.digits * 10^kk, i.e. 10^(kk-1) <= |value| < 10^kk.
    const int length = static_cast<int>(digits.size());
    const int kk = exp10 + 1;
    // For 1234.5, kk = 4 digits stand before the point and k = 4 - 5 = -1, so the digits run one
    // place past it; k >= 0 means a whole number.
    const int k = kk - length;

    if (negative) out += '-';
    if (value == 0.0) {
        out += "0.0";
        return;
    }
    // A whole number below 1e16 gets its digits padded with k zeros: "1e+02" gives digits "1", kk
    // 3 and k 2, written as "100.0".
    if (0 <= k && kk <= 16) {
        out += digits;
        out.append(static_cast<size_t>(k), '0');
        out += ".0";
    } else if (0 < kk && kk <= 16) {
        out.append(digits, 0, static_cast<size_t>(kk));
        out += '.';
        out.append(digits, static_cast<size_t>(kk));
    } else if (-5 < kk && kk <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
}

std::string format_f64(double value) {
    std::string out;
    append_f64(out, value);
    return out;
}

void append_string(std::string& out, std::string_view text, WriteOptions options) {
    // repaired owns the fixed-up bytes that text then views, so it must live until the loop ends.
    std::string repaired;
    if (!util::is_valid_utf8(text)) {
        repaired = util::lossy_utf8(text);
        text = repaired;
    }
    out += '"';
    // Works byte by byte. Bytes of 0x80 and above pass through unchanged, so valid multi-byte
    // characters are copied as they are.
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += fmt::format("\\u{:04x}", c);
            } else if (options.script_safe && c == 0xE2 && i + 2 < text.size() &&
                       static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                       (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                        static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
                // U+2028 and U+2029 are the UTF-8 bytes E2 80 A8 and E2 80 A9. The size check
                // makes sure both trailing bytes exist, and i steps past them once they are
                // escaped.
                out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                i += 2;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

namespace {

// Templated so that nlohmann::json (members in key order) and ordered_json (members in insertion
// order) share one writer; objects come out in their container's iteration order.
template <class Json>
void append_value(std::string& out, const Json& v, WriteOptions options) {
    switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: out += "null"; break;
    case nlohmann::json::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; break;
    // Integers are written without ".0", so they stay distinct from whole doubles, which
    // append_f64 writes with it.
    case nlohmann::json::value_t::number_integer: out += std::to_string(v.template get<int64_t>()); break;
    case nlohmann::json::value_t::number_unsigned: out += std::to_string(v.template get<uint64_t>()); break;
    case nlohmann::json::value_t::number_float: append_f64(out, v.template get<double>()); break;
    case nlohmann::json::value_t::string: append_string(out, v.template get_ref<const std::string&>(), options); break;
    // Binary data has no JSON text and is written as null, like a discarded value.
    case nlohmann::json::value_t::binary: out += "null"; break;
    case nlohmann::json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& e : v) {
            if (!first) out += ',';
            first = false;
            append_value(out, e, options);
        }
        out += ']';
        break;
    }
    case nlohmann::json::value_t::object: {
        out += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out += ',';
            first = false;
            // Member names get the same UTF-8 repair and escaping as string values.
            append_string(out, it.key(), options);
            out += ':';
            append_value(out, it.value(), options);
        }
        out += '}';
        break;
    }
    }
}

// Line and column (1-based) of a byte offset.
std::pair<size_t, size_t> line_column(std::string_view text, size_t offset) {
    // Columns count bytes, not characters. An offset past the end stops counting at the end of the
    // text.
    size_t line = 1, column = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return {line, column};
}

// Byte offset of the first `token` outside string literals that stands on its
// own (not inside a longer number or word); the start when there is none.
size_t locate_token(std::string_view text, std::string_view token) {
    // '.', '+' and '-' count as word characters, so a token such as 1e400 is not matched inside
    // 21e400 or 1e4000.
    auto is_word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-'; };
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // The byte after a backslash is skipped, so an escaped quote does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
            continue;
        }
        if (text.substr(i).starts_with(token) && (i == 0 || !is_word(text[i - 1])) &&
            (i + token.size() >= text.size() || !is_word(text[i + token.size()])))
            return i;
    }
    return 0;
}

Result<nlohmann::json> parse(std::string_view text, bool reject_duplicates,
                             std::vector<std::string>* repeated_outer = nullptr) {
    // Holds one set of seen names per currently open object, innermost last; the object_start and
    // object_end events keep it in step with the nesting.
    std::vector<std::set<std::string>> keys;
    std::optional<std::string> duplicate;
    auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using E = nlohmann::json::parse_event_t;
        if (event == E::object_start) {
            keys.emplace_back();
        } else if (event == E::object_end) {
            keys.pop_back();
        } else if (event == E::key) {
            const auto& k = parsed.get_ref<const std::string&>();
            if (!keys.back().insert(k).second) {
                // Only the first repeated name is kept for the error.
                if (reject_duplicates && !duplicate) duplicate = k;
                // Depth 1: a member of the outermost object.
                if (repeated_outer && depth == 1 &&
                    std::find(repeated_outer->begin(), repeated_outer->end(), k) == repeated_outer->end())
                    repeated_outer->push_back(k);
            }
        }
        // Returning true keeps every value, so the callback only observes.
        return true;
    };
    try {
        // true makes the reader throw on errors, and false makes comments a syntax error.
        nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), callback, true, false);
        // A repeat is reported only after the whole text has parsed, so a syntax error anywhere
        // takes precedence. The name is repaired to UTF-8 before it is quoted.
        if (duplicate) return Error{fmt::format("duplicate field `{}`", util::lossy_utf8(*duplicate))};
        return value;
    } catch (const nlohmann::json::parse_error& e) {
        // e.byte counts the bytes read starting from 1, so one less is the zero-based offset of
        // the last byte read; 0 stays 0.
        const auto [line, column] = line_column(text, e.byte > 0 ? e.byte - 1 : 0);
        std::string what = e.what();
        // Drop nlohmann's own position prefix; say where in lines and columns.
        if (auto colon = what.find(": "); colon != std::string::npos) what = what.substr(colon + 2);
        return Error{fmt::format("{} at line {} column {}", what, line, column)};
    } catch (const nlohmann::json::exception& e) {
        // A number too large for a double: the reader names the token only.
        std::string what = e.what();
        if (auto bracket = what.find("] "); bracket != std::string::npos) what = what.substr(bracket + 2);
        size_t offset = 0;
        if (auto open = what.find('\''), close = what.rfind('\''); open != std::string::npos && close > open)
            offset = locate_token(text, std::string_view(what).substr(open + 1, close - open - 1));
        const auto [line, column] = line_column(text, offset);
        return Error{fmt::format("{} at line {} column {}", what, line, column)};
    }
}

} // namespace

std::string write(const nlohmann::json& value, WriteOptions options) {
    std::string out;
    append_value(out, value, options);
    return out;
}

// The same writer, used for records, whose members come out in field order.
std::string write(const nlohmann::ordered_json& value, WriteOptions options) {
    std::string out;
    append_value(out, value, options);
    return out;
}

// Strict and lenient parsing differ only in whether a repeated name becomes the error.
Result<nlohmann::json> parse_strict(std::string_view text) { return parse(text, true); }
Result<nlohmann::json> parse_lenient(std::string_view text) { return parse(text, false); }

Result<LenientParse> parse_lenient_noting_repeats(std::string_view text) {
    LenientParse out;
    // Repeats are collected during the same single parse; on an error, out and its partial list
    // are dropped.
    auto value = parse(text, false, &out.repeated_outer_names);
    if (!value) return std::move(value).error();
    out.value = std::move(value).value();
    return out;
}

} // namespace vremo_plugin::framework::json
