// JSON text as the plug-in writes and reads it.
//
// Values are nlohmann::json (objects with members in key order: free JSON
// values) or nlohmann::ordered_json (records written in field order). The
// writer is compact and prints doubles in their shortest round-trip form,
// without an exponent for magnitudes from 1e-5 up to below 1e16 and with one
// otherwise ("1e-7", "1.5e16"); whole numbers keep ".0". Non-finite numbers
// are written as null.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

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
// text names the line and column. A number written "-0" is the double −0.0.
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

// ---- checked parsing ---------------------------------------------------------------------
//
// For readers of records from outside: a checker sees every parse event as it
// happens and can skip a value or fail the parse, whose error then names the
// line and column reached. A repeated member name inside one object is no
// error here (the last value wins); checkers decide where it is one.

enum class ParseEvent : uint8_t { ObjectStart, ObjectEnd, ArrayStart, ArrayEnd, Key, Value };

struct ParseStep {
    ParseEvent event;
    // 0 for the top value; a member's key and value, and an array's
    // elements, are one deeper than their container. An end has the depth
    // of its start.
    int depth;
    // The key (a string) or the scalar value; null for starts and ends.
    const nlohmann::json* value;
};

struct ParseCheck {
    enum class Kind : uint8_t { Keep, Skip, Fail };
    Kind kind = Kind::Keep;
    std::string message;

    static ParseCheck keep() { return {}; }
    // The value (for a key: the member) is parsed but left out, and nothing
    // inside it is shown to the checker.
    static ParseCheck skip() { return {Kind::Skip, {}}; }
    static ParseCheck fail(std::string message) { return {Kind::Fail, std::move(message)}; }
};

using ParseChecker = std::function<ParseCheck(const ParseStep&)>;

// Containers nest at most this deep.
inline constexpr int kMaxDepth = 128;

// Parses one JSON value (white space around it allowed, nothing after it).
Result<nlohmann::json> parse_checked(std::string_view text, const ParseChecker& check);

// "null", "boolean `true`", "integer `5`", "floating point `0.5`",
// "string \"x\"", "map" or "sequence": what a step holds, for messages.
std::string describe(const ParseStep& step);
// "invalid type: <what the step holds>, expected <expected>".
ParseCheck invalid_type(const ParseStep& step, std::string_view expected);

// One named member of a record.
struct RecordField {
    std::string_view name;
    bool required = true;
    // Sees the events inside the member's value, with depths relative to it
    // (0 = the value itself). None: any value.
    ParseChecker check;
};

// Parses a record: an object holding the fields in any order, where a field
// given twice fails ("duplicate field `name`"), a required field missing fails
// ("missing field `name`") and other members are skipped; with
// `sequence_form`, also an array of exactly one element per field, in field
// order ("invalid length n, expected <record_name> with k elements"). Any other
// value fails as an invalid type, expected <record_name>. Answers an object
// holding the fields found.
Result<nlohmann::json> parse_record(std::string_view text, std::string_view record_name,
                                    std::span<const RecordField> fields, bool sequence_form = false);

} // namespace vremo_plugin::framework::json
