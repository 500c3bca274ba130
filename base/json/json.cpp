/*
 * Writes nlohmann values as compact JSON with its own double formatting, and parses JSON in three
 * ways. parse wraps nlohmann's callback parser: it tracks repeated keys per object, restores −0.0
 * for numbers written "-0", and rewords nlohmann's errors as line-and-column text. parse_checked
 * drives nlohmann's SAX interface through CheckedSax, which asks a ParseChecker about each event
 * and builds the tree itself on an explicit stack. While it parses, CountingIterator records how
 * far the lexer has read, so a failing checker can name a position. parse_record is built on
 * parse_checked and enforces a fixed field list in object or array form.
 */
#include "base/json/json.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "base/util/utf8.hpp"

namespace vremo_plugin::framework::json {

void append_f64(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Shortest round-trip digits and exponent from the scientific form.
    char buf[64];
    // Scientific form without a precision gives the shortest round-trip digits, for example 1234.5
    // becomes "1.2345e+03".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    (void)ec;
    std::string_view sci(buf, static_cast<size_t>(end - buf));
    const bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    const size_t e_pos = sci.find('e');
    std::string digits;
    // Dropping the point leaves only the significant digits: "1.2345e+03" gives digits "12345" and
    // exp10 3.
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits += c;
    int exp10 = 0;
    // from_chars does not accept a leading '+', so it is stepped over; a '-' exponent parses as
    // negative.
    std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
    // value = 0.digits * 10^kk, i.e. 10^(kk-1) <= |value| < 10^kk.
    const int length = static_cast<int>(digits.size());
    // kk is the number of digits before the decimal point and k the number of zeros that follow
    // the digits in a whole number; for 1234.5, length 5, kk 4 and k -1.
    const int kk = exp10 + 1;
    const int k = kk - length;

    if (negative) out += '-';
    // The sign is already written, so −0.0 comes out as "-0.0".
    if (value == 0.0) {
        out += "0.0";
        return;
    }
    // A whole number with at most 16 integer digits: 1500.0 has digits "15", kk 4 and k 2, giving
    // "1500.0".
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
    out += '"';
    util::append_escaped(out, text,
                         options.script_safe ? util::EscapeStyle::JsonInScript : util::EscapeStyle::Json);
    out += '"';
}

namespace {

// Templated so json (key order) and ordered_json (insertion order) are written by the same code;
// objects come out in each container's own iteration order.
template <class Json> void append_value(std::string& out, const Json& v, WriteOptions options) {
    switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: out += "null"; break;
    case nlohmann::json::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; break;
    case nlohmann::json::value_t::number_integer: out += std::to_string(v.template get<int64_t>()); break;
    case nlohmann::json::value_t::number_unsigned: out += std::to_string(v.template get<uint64_t>()); break;
    case nlohmann::json::value_t::number_float: append_f64(out, v.template get<double>()); break;
    case nlohmann::json::value_t::string:
        append_string(out, v.template get_ref<const std::string&>(), options);
        break;
    // Binary values have no JSON text form and are written as null, like discarded values.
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
    // Counts bytes, so a column is a byte count within the line; an offset past the text stops at
    // its end.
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
    // The neighbours checked include '.', '+' and '-', so a token such as "1e999" is not matched
    // inside "21e999" or "-1e999".
    auto is_word = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-';
    };
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Steps over the escaped character so that \" does not end the string.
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

// One entry per number token outside string literals, in order: whether it
// is written "-0". Empty when none is.
std::vector<bool> negative_zero_numbers(std::string_view text) {
    std::vector<bool> out;
    // Fast path for the common case: with no "-0" anywhere, an empty list means no number is
    // rewritten.
    if (text.find("-0") == std::string_view::npos) return out;
    auto in_number = [](char c) {
        return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    };
    bool any = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            // Skips a string literal, escapes included, so digits inside strings are never
            // counted; i stops on the closing quote.
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
        } else if (text[i] == '-' || (text[i] >= '0' && text[i] <= '9')) {
            size_t end = i + 1;
            while (end < text.size() && in_number(text[end]))
                ++end;
            // Only the exact token "-0" matters: "-0.0" already parses as a signed double. The
            // entries must follow the order in which nlohmann reports numbers, since parse indexes
            // them by a running count.
            out.push_back(text.substr(i, end - i) == "-0");
            any = any || out.back();
            // Leaves i on the token's last character, so the loop's increment lands just after it.
            i = end - 1;
        }
    }
    // An all-false list is dropped, so the callback's bounds check ends the lookup at once.
    if (!any) out.clear();
    return out;
}

Result<nlohmann::json> parse(std::string_view text, bool reject_duplicates,
                             std::vector<std::string>* repeated_outer = nullptr) {
    // One key set per open object, pushed and popped with the object events, so keys are compared
    // only among siblings.
    std::vector<std::set<std::string>> keys;
    std::optional<std::string> duplicate;
    // nlohmann reads "-0" as the integer 0; keeping it as −0.0 keeps its sign,
    // so that a reader of unsigned integers sees a negative number.
    const std::vector<bool> negative_zeros = negative_zero_numbers(text);
    size_t number = 0;
    auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using E = nlohmann::json::parse_event_t;
        if (event == E::value && parsed.is_number()) {
            // The callback gets the parsed value by reference, so assigning −0.0 here replaces the
            // integer 0 in the result.
            if (number < negative_zeros.size() && negative_zeros[number]) parsed = -0.0;
            ++number;
        } else if (event == E::object_start) {
            keys.emplace_back();
        } else if (event == E::object_end) {
            keys.pop_back();
        } else if (event == E::key) {
            const auto& k = parsed.get_ref<const std::string&>();
            if (!keys.back().insert(k).second) {
                // Only the first repeat is kept, and parsing goes on; a later syntax error is
                // thrown and reported in its place.
                if (reject_duplicates && !duplicate) duplicate = k;
                // Depth 1: a member of the outermost object.
                if (repeated_outer && depth == 1 &&
                    std::find(repeated_outer->begin(), repeated_outer->end(), k) == repeated_outer->end())
                    repeated_outer->push_back(k);
            }
        }
        // Returning true keeps every value; the callback only observes, apart from the −0.0
        // rewrite.
        return true;
    };
    try {
        // Exceptions are on, so syntax errors arrive as parse_error, and comments are not allowed.
        nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), callback, true, false);
        if (duplicate) return Error{fmt::format("duplicate field `{}`", util::lossy_utf8(*duplicate))};
        return value;
    } catch (const nlohmann::json::parse_error& e) {
        // Steps back one from e.byte (unless it is zero) to get the offset that line_column turns
        // into a position.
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
        // The token is taken from between the first and last single quotes, and the check close >
        // open needs two distinct quotes; otherwise the offset stays 0.
        if (auto open = what.find('\''), close = what.rfind('\''); open != std::string::npos && close > open)
            offset = locate_token(text, std::string_view(what).substr(open + 1, close - open - 1));
        const auto [line, column] = line_column(text, offset);
        return Error{fmt::format("{} at line {} column {}", what, line, column)};
    }
}

// Walks the text and remembers how far the parser has read, so that a
// checker's failure can say where it happened.
struct CountingIterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* p;
    const char** furthest;

    reference operator*() const { return *p; }
    CountingIterator& operator++() {
        ++p;
        // The shared high-water mark only moves forward, so copies made by postfix ++ or inside
        // the parser never pull it back.
        if (p > *furthest) *furthest = p;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    // Compares positions only, so the end iterator built from the text's end matches however
    // furthest stands.
    bool operator==(const CountingIterator& other) const { return p == other.p; }
};

std::string position_text(std::string_view text, size_t consumed) {
    // consumed counts characters read; one less points at the last character read.
    const auto [line, column] = line_column(text, consumed > 0 ? consumed - 1 : 0);
    return fmt::format("line {} column {}", line, column);
}

// Builds the value while the checker watches. Never recurses, and stops at
// the first failure.
class CheckedSax {
  public:
    // furthest refers to parse_checked's pointer, which CountingIterator keeps updating, so fail
    // always sees the live position.
    CheckedSax(std::string_view text, const ParseChecker& check, const char* const& furthest)
        : text_(text), check_(check), furthest_(furthest) {}

    nlohmann::json root;
    std::optional<Error> error;

    bool null() { return scalar(nullptr); }
    bool boolean(bool v) { return scalar(v); }
    bool number_integer(int64_t v) { return number(v); }
    bool number_unsigned(uint64_t v) { return number(v); }
    bool number_float(double v, const std::string&) { return number(v); }
    bool string(std::string& v) { return scalar(std::move(v)); }
    // Text JSON has no binary values; the event is refused in case it is ever reported.
    bool binary(nlohmann::json::binary_t&) { return fail("binary values are not JSON"); }
    bool start_object(size_t) { return start(true); }
    bool start_array(size_t) { return start(false); }
    bool end_object() { return end(true); }
    bool end_array() { return end(false); }

    bool key(std::string& k) {
        // Keys inside a skipped container never reach the checker.
        if (skipping_) return true;
        const nlohmann::json key_value(k);
        // The key's depth is the stack size, one deeper than the object it belongs to.
        const ParseCheck c = check_({ParseEvent::Key, depth(), &key_value});
        if (c.kind == ParseCheck::Kind::Fail) return fail(c.message);
        if (c.kind == ParseCheck::Kind::Skip) {
            // Skipping a key drops its whole member: the flag makes the next scalar or container
            // be ignored.
            skip_next_ = true;
        } else {
            // Held until the member's value arrives, when place uses it as the slot name.
            pending_key_ = std::move(k);
        }
        return true;
    }

    bool parse_error(size_t position, const std::string&, const nlohmann::json::exception& e) {
        // Drop nlohmann's exception tag and own position; say where in lines and columns.
        std::string_view what = e.what();
        if (what.starts_with('[')) {
            if (auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
        }
        if (what.starts_with("parse error")) {
            if (auto colon = what.find(": "); colon != std::string_view::npos) what.remove_prefix(colon + 2);
        }
        error = Error{fmt::format("{} at {}", what, position_text(text_, position))};
        // Returning false makes sax_parse stop at once, with the error already recorded.
        return false;
    }

  private:
    int depth() const { return static_cast<int>(stack_.size()); }

    bool fail(std::string_view message) {
        size_t consumed = static_cast<size_t>(furthest_ - text_.data());
        // The lexer reads one character past a number to find its end.
        if (in_number_ && consumed > 0 && !std::strchr("0123456789.eE+-", text_[consumed - 1])) --consumed;
        error = Error{fmt::format("{} at {}", message, position_text(text_, consumed))};
        return false;
    }

    bool number(nlohmann::json v) {
        in_number_ = true;
        const bool ok = scalar(std::move(v));
        in_number_ = false;
        return ok;
    }

    bool scalar(nlohmann::json v) {
        if (skipping_) return true;
        // A scalar whose key was skipped is dropped once, and the flag is cleared for the next
        // member.
        if (std::exchange(skip_next_, false)) return true;
        const ParseCheck c = check_({ParseEvent::Value, depth(), &v});
        if (c.kind == ParseCheck::Kind::Fail) return fail(c.message);
        // A Skip answer on a scalar simply drops it; only Keep stores it.
        if (c.kind == ParseCheck::Kind::Keep) place(std::move(v));
        return true;
    }

    bool start(bool object) {
        if (skipping_) {
            // Inside a skipped container, nested starts only deepen the counter, so the matching
            // ends can find its close.
            ++skipping_;
            return true;
        }
        if (std::exchange(skip_next_, false)) {
            // A container whose key was skipped is dropped with everything inside it.
            skipping_ = 1;
            return true;
        }
        // Checked before the checker is asked, so no input nests containers deeper than kMaxDepth.
        if (depth() >= kMaxDepth) return fail("recursion limit exceeded");
        const ParseCheck c =
            check_({object ? ParseEvent::ObjectStart : ParseEvent::ArrayStart, depth(), nullptr});
        if (c.kind == ParseCheck::Kind::Fail) return fail(c.message);
        if (c.kind == ParseCheck::Kind::Skip) {
            skipping_ = 1;
            return true;
        }
        // The new container is stored in its parent first, and the pointer to it is pushed so that
        // later values go inside it.
        stack_.push_back(place(object ? nlohmann::json::object() : nlohmann::json::array()));
        return true;
    }

    bool end(bool object) {
        if (skipping_) {
            --skipping_;
            return true;
        }
        const ParseCheck c =
            check_({object ? ParseEvent::ObjectEnd : ParseEvent::ArrayEnd, depth() - 1, nullptr});
        if (c.kind == ParseCheck::Kind::Fail) return fail(c.message);
        // Any answer other than Fail closes the container; Skip has no effect on an end.
        stack_.pop_back();
        return true;
    }

    // Stores a value in the innermost container (or as the root). Only the
    // innermost container ever grows, so the pointers on the stack stay valid.
    nlohmann::json* place(nlohmann::json v) {
        if (stack_.empty()) {
            root = std::move(v);
            return &root;
        }
        nlohmann::json& top = *stack_.back();
        if (top.is_object()) {
            // operator[] reuses an existing slot, so a repeated key overwrites the earlier member
            // and the last value wins.
            nlohmann::json& slot = top[pending_key_];
            slot = std::move(v);
            return &slot;
        }
        top.push_back(std::move(v));
        return &top.back();
    }

    std::string_view text_;
    const ParseChecker& check_;
    const char* const& furthest_;
    std::vector<nlohmann::json*> stack_;
    std::string pending_key_;
    int skipping_ = 0;       // nesting level inside a skipped container
    bool skip_next_ = false; // the next value belongs to a skipped member
    // Set only while the checker sees a number, so that fail can adjust the position for the
    // lexer's read-ahead.
    bool in_number_ = false;
};

} // namespace

Result<nlohmann::json> parse_checked(std::string_view text, const ParseChecker& check) {
    const char* furthest = text.data();
    CheckedSax sax(text, check, furthest);
    CountingIterator first{text.data(), &furthest};
    CountingIterator last{text.data() + text.size(), &furthest};
    if (!nlohmann::json::sax_parse(first, last, &sax)) {
        if (sax.error) return std::move(*sax.error);
        // A false return with no recorded error gets a generic message placed at the end of the
        // text.
        return Error{fmt::format("invalid JSON at {}", position_text(text, text.size()))};
    }
    return std::move(sax.root);
}

std::string describe(const ParseStep& step) {
    switch (step.event) {
    case ParseEvent::ObjectStart:
    case ParseEvent::ObjectEnd: return "map";
    case ParseEvent::ArrayStart:
    case ParseEvent::ArrayEnd: return "sequence";
    case ParseEvent::Key:
    case ParseEvent::Value: break;
    }
    // A Key or Value step with no value attached.
    if (!step.value) return "nothing";
    const nlohmann::json& v = *step.value;
    switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", v.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<uint64_t>());
    case nlohmann::json::value_t::number_float:
        return fmt::format("floating point `{}`", format_f64(v.get<double>()));
    // The string goes through write, so it appears quoted and escaped as JSON text, for example
    // string "x".
    case nlohmann::json::value_t::string: return "string " + write(v);
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    // Covers discarded and binary values.
    default: return "value";
    }
}

ParseCheck invalid_type(const ParseStep& step, std::string_view expected) {
    return ParseCheck::fail(fmt::format("invalid type: {}, expected {}", describe(step), expected));
}

Result<nlohmann::json> parse_record(std::string_view text, std::string_view record_name,
                                    std::span<const RecordField> fields, bool sequence_form) {
    enum class Form { Unknown, Object, Sequence };
    Form form = Form::Unknown;
    // seen runs parallel to fields and catches duplicates and missing fields; elements counts
    // top-level array elements.
    std::vector<bool> seen(fields.size(), false);
    size_t elements = 0;
    // The field whose value events are being passed to its checker; null while outside any known
    // field.
    const RecordField* current = nullptr;

    const auto invalid_length = [&](size_t n) {
        return ParseCheck::fail(
            fmt::format("invalid length {}, expected {} with {} elements", n, record_name, fields.size()));
    };

    auto result = parse_checked(text, [&](const ParseStep& step) -> ParseCheck {
        // Top-level events fix the form and check completeness when the record closes.
        if (step.depth == 0) {
            switch (step.event) {
            case ParseEvent::ObjectStart: form = Form::Object; return ParseCheck::keep();
            case ParseEvent::ArrayStart:
                if (!sequence_form) return invalid_type(step, record_name);
                form = Form::Sequence;
                return ParseCheck::keep();
            case ParseEvent::ObjectEnd:
                for (size_t i = 0; i < fields.size(); ++i)
                    if (fields[i].required && !seen[i])
                        return ParseCheck::fail(fmt::format("missing field `{}`", fields[i].name));
                return ParseCheck::keep();
            case ParseEvent::ArrayEnd:
                // Too few elements: two elements for three fields gives "invalid length 2,
                // expected <record_name> with 3 elements".
                if (elements < fields.size()) return invalid_length(elements);
                return ParseCheck::keep();
            // A scalar or key at the top is not a record and fails as an invalid type.
            default: return invalid_type(step, record_name);
            }
        }
        if (step.depth == 1) {
            if (form == Form::Object && step.event == ParseEvent::Key) {
                const auto& name = step.value->get_ref<const std::string&>();
                current = nullptr;
                for (size_t i = 0; i < fields.size(); ++i) {
                    if (fields[i].name != name) continue;
                    if (seen[i]) return ParseCheck::fail(fmt::format("duplicate field `{}`", fields[i].name));
                    seen[i] = true;
                    current = &fields[i];
                }
                // An unknown member name is skipped, so neither its value nor anything inside it
                // reaches a checker.
                return current ? ParseCheck::keep() : ParseCheck::skip();
            }
            if (form == Form::Sequence &&
                (step.event == ParseEvent::Value || step.event == ParseEvent::ObjectStart ||
                 step.event == ParseEvent::ArrayStart)) {
                // An element beyond the field list is reported with its own count: a fourth
                // element for three fields gives "invalid length 4".
                if (elements >= fields.size()) return invalid_length(elements + 1);
                // Only a scalar or a container start at depth 1 begins a new element; that
                // element's inner events and its end then go to the same field.
                current = &fields[elements++];
            }
        }
        // In object form, current stays set after a member's value until the next key resets it.
        if (!current || !current->check) return ParseCheck::keep();
        ParseStep inner = step;
        // Rebased so the field's checker sees its own value at depth 0.
        inner.depth -= 1;
        return current->check(inner);
    });
    // In object form the parsed object is already the record, with skipped members absent.
    if (!result || form != Form::Sequence) return result;

    nlohmann::json record = nlohmann::json::object();
    // The length checks leave exactly one element per field, so element i becomes the member named
    // fields[i].name.
    for (size_t i = 0; i < fields.size(); ++i)
        record[std::string(fields[i].name)] = std::move(result.value()[i]);
    return record;
}

std::string write(const nlohmann::json& value, WriteOptions options) {
    std::string out;
    append_value(out, value, options);
    return out;
}

std::string write(const nlohmann::ordered_json& value, WriteOptions options) {
    std::string out;
    append_value(out, value, options);
    return out;
}

Result<nlohmann::json> parse_strict(std::string_view text) {
    // Rejects a name repeated within one object.
    return parse(text, true);
}
Result<nlohmann::json> parse_lenient(std::string_view text) {
    return parse(text, false);
}

Result<LenientParse> parse_lenient_noting_repeats(std::string_view text) {
    LenientParse out;
    // Collects the names repeated directly in the outermost object, each listed once, while the
    // last value still wins.
    auto value = parse(text, false, &out.repeated_outer_names);
    if (!value) return std::move(value).error();
    out.value = std::move(value).value();
    return out;
}

} // namespace vremo_plugin::framework::json
