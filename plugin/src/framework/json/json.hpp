// JSON text as the plug-in writes and reads it.
//
// Values are nlohmann::json (objects with members in key order: free JSON
// values) or nlohmann::ordered_json (records written in field order). The
// writer is compact and prints doubles in their shortest round-trip form,
// without an exponent for magnitudes from 1e-5 up to below 1e16 and with one
// otherwise ("1e-7", "1.5e16"); whole numbers keep ".0". Non-finite numbers
// are written as null.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugin/src/framework/result.hpp"

namespace vremo_plugin::framework::json {

// Shortest round-trip text of a finite double; "null" for NaN and infinities.
std::string format_f64(double value);
void append_f64(std::string& out, double value);

struct WriteOptions {
    // Also escape U+2028 and U+2029 so the text is valid inside a script.
    bool script_safe = false;
};

// Compact text. Strings that are not valid UTF-8 are repaired, not rejected.
std::string write(const nlohmann::json& value, WriteOptions options = {});
std::string write(const nlohmann::ordered_json& value, WriteOptions options = {});
void append_string(std::string& out, std::string_view text, WriteOptions options = {});

// Parses one JSON value (white space around it allowed, nothing after it).
// A member name repeated inside one object is an error naming it. The error
// text names the line and column.
Result<nlohmann::json> parse_strict(std::string_view text);
// The same, but a repeated name is no error (the last value wins).
Result<nlohmann::json> parse_lenient(std::string_view text);

// parse_lenient, also listing the member names that the outermost value
// repeats when it is an object (each name once).
struct LenientParse {
    nlohmann::json value;
    std::vector<std::string> repeated_outer_names;
};
Result<LenientParse> parse_lenient_noting_repeats(std::string_view text);

} // namespace vremo_plugin::framework::json
