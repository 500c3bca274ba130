/*
 * Checks the JSON layer by exact text: format_f64's shortest round-trip numbers, write's compact
 * output (sorted keys for nlohmann::json, insertion order for ordered_json), string escaping with
 * lossy repair of invalid UTF-8, and the parsers. parse_strict rejects duplicate keys while
 * parse_lenient keeps the last one, and both report number overflow with a line and column.
 * parse_lenient_noting_repeats also lists repeated top-level names. parse_checked calls a checker
 * for every parse event; the checker may keep or skip the item, or fail it with the position
 * appended.
 */
#include "base/json/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vremo_plugin::framework::json;

// The cases pin where the output switches to exponent form: 1e-5 prints as 0.00001 but 9.99e-6
// stays 9.99e-6, and 9999999999999998 is written out in full while 1e16 becomes 1e16. Decimal
// forms of integral values keep a trailing .0; exponent forms do not. NaN and infinity have no
// JSON number and become null.
TEST(JsonNumbers, ShortestRoundTripWithExponentOutsideTheDecimalRange) {
    struct Case {
        double v;
        const char* text;
    };
    // 0.8f widened to double is not the double nearest 0.8, so its shortest text needs every digit
    // that tells that double apart.
    const Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {-24.0, "-24.0"},
        {0.5, "0.5"},
        {0.1, "0.1"},
        {static_cast<double>(0.8f), "0.800000011920929"},
        {5.0, "5.0"},
        {13294.0, "13294.0"},
        {1e-5, "0.00001"},
        {1.5e-5, "0.000015"},
        {9.99e-6, "9.99e-6"},
        {1e-7, "1e-7"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {123.456, "123.456"},
        {-0.004, "-0.004"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_f64(c.v), c.text) << c.text;
        // Only finite values are parsed back, since null has no double to return; the text must
        // yield a value equal to the input.
        if (std::isfinite(c.v)) {
            EXPECT_EQ(std::strtod(format_f64(c.v).c_str(), nullptr), c.v) << c.text;
        }
    }
}

// nlohmann::json keeps object keys sorted, so zeta is written last; ordered_json writes them in
// insertion order. Neither output has any spaces.
TEST(JsonWrite, CompactWithSortedFreeObjectsAndOrderedRecords) {
    nlohmann::json free = {{"zeta", 1}, {"alpha", 0.5}, {"mid", {true, nullptr, "x"}}};
    EXPECT_EQ(write(free), R"({"alpha":0.5,"mid":[true,null,"x"],"zeta":1})");
    nlohmann::ordered_json record;
    record["parameters"] = nlohmann::ordered_json::object();
    record["properties"] = nlohmann::ordered_json::object();
    EXPECT_EQ(write(record), R"({"parameters":{},"properties":{}})");
    // The largest uint64_t is written digit for digit, with no trip through double.
    EXPECT_EQ(write(nlohmann::json(uint64_t{18446744073709551615ull})), "18446744073709551615");
    EXPECT_EQ(write(nlohmann::json(-3)), "-3");
}

TEST(JsonWrite, StringsAreEscapedRepairedAndOptionallyScriptSafe) {
    EXPECT_EQ(write(nlohmann::json("a\"b\\c\n\x01")), R"("a\"b\\c\n\u0001")");
    // The lone 0xFF byte is replaced by the UTF-8 of U+FFFD instead of failing the write.
    EXPECT_EQ(write(nlohmann::json(std::string("bad \xFF name"))), "\"bad \xEF\xBF\xBD name\"");
    const std::string separators = "x\xE2\x80\xA8y\xE2\x80\xA9z";
    EXPECT_EQ(write(nlohmann::json(separators)), "\"" + separators + "\"");
    // U+2028 and U+2029 pass through raw unless script_safe asks for them to be escaped.
    EXPECT_EQ(write(nlohmann::json(separators), {.script_safe = true}), R"("x\u2028y\u2029z")");
}

TEST(JsonParse, DuplicatesLargeIntegersAndTrailingText) {
    // Strict parsing fails on the repeated top-level a; the a inside b lives in another object and
    // is not a duplicate.
    auto dup = parse_strict(R"({"a":1,"b":{"a":2},"a":3})");
    ASSERT_FALSE(dup.ok());
    EXPECT_EQ(dup.error().message, "duplicate field `a`");
    auto lenient = parse_lenient(R"({"a":1,"a":3})");
    ASSERT_TRUE(lenient.ok());
    // Lenient parsing keeps the last of the repeated values.
    EXPECT_EQ(lenient.value()["a"], 3);

    // Above the int64 range the value is still read exactly, as unsigned.
    auto big = parse_strict("18446744073709551557");
    ASSERT_TRUE(big.ok());
    EXPECT_EQ(big.value().get<uint64_t>(), 18446744073709551557ull);

    EXPECT_TRUE(parse_strict(" {} \n").ok());
    auto trailing = parse_strict("{} {}");
    ASSERT_FALSE(trailing.ok());
    // Only whitespace may follow the value; a second value is a syntax error that names its
    // position.
    EXPECT_NE(trailing.error().message.find("line 1 column"), std::string::npos) << trailing.error().message;
    EXPECT_FALSE(parse_strict("").ok());
}

TEST(JsonParse, NegativeZeroKeepsItsSign) {
    // A -0 integer becomes a float with its sign bit set, whereas 0 stays unsigned; the string
    // "-0" and the key "-0" stay text.
    auto r = parse_lenient(R"({"a":-0,"b":[0,-0,"-0",-0.0,-0e1,10,-0.5],"-0":-0})");
    ASSERT_TRUE(r.ok()) << r.error().message;
    const auto& v = r.value();
    for (const auto* x : {&v["a"], &v["b"][1], &v["-0"]}) {
        EXPECT_TRUE(x->is_number_float()) << *x;
        EXPECT_TRUE(std::signbit(x->get<double>())) << *x;
    }
    EXPECT_TRUE(v["b"][0].is_number_unsigned());
    EXPECT_EQ(v["b"][2], "-0");
    EXPECT_TRUE(std::signbit(v["b"][3].get<double>()));
    EXPECT_EQ(v["b"][5], 10);
    EXPECT_EQ(v["b"][6], -0.5);
}

TEST(JsonParse, NumberOverflowIsAnErrorWithItsPosition) {
    for (auto* parse : {&parse_strict, &parse_lenient}) {
        auto r = parse("{\"s\":\"1e400\",\n \"v\": 1e400}");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, "number overflow parsing '1e400' at line 2 column 7");
    }
    // Overflow towards negative infinity is refused too.
    EXPECT_FALSE(parse_lenient("[-1e999]").ok());
}

TEST(JsonParse, RepeatedOuterNamesAreListedOnce) {
    // Only names repeated in the top-level object are listed, each once, in the order they first
    // repeat: type before id. The repeat of x inside a is not listed, and the last value still
    // wins in both places.
    auto r = parse_lenient_noting_repeats(R"({"type":1,"a":{"x":1,"x":2},"type":2,"id":3,"type":3,"id":4})");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.value().repeated_outer_names, (std::vector<std::string>{"type", "id"}));
    EXPECT_EQ(r.value().value["type"], 3);
    EXPECT_EQ(r.value().value["a"]["x"], 2);
    // With an array at the top there are no outer names, so the repeated a inside it is not
    // listed.
    auto nested = parse_lenient_noting_repeats(R"([{"a":1,"a":2}])");
    ASSERT_TRUE(nested.ok());
    EXPECT_TRUE(nested.value().repeated_outer_names.empty());
}

TEST(JsonParseChecked, CheckerSeesEventsSkipsAndFailsWithAPosition) {
    using namespace vremo_plugin::framework::json;
    std::vector<std::string> seen;
    auto parsed =
        parse_checked("{\"a\":[1,{\"b\":true}],\n\"skip\":{\"x\":[1]},\"c\":\"t\"}", [&](const ParseStep& s) {
            std::string what = std::to_string(s.depth) + ":";
            switch (s.event) {
            case ParseEvent::ObjectStart: what += "{"; break;
            case ParseEvent::ObjectEnd: what += "}"; break;
            case ParseEvent::ArrayStart: what += "["; break;
            case ParseEvent::ArrayEnd: what += "]"; break;
            case ParseEvent::Key:
                what += 'k';
                what += s.value->get<std::string>();
                break;
            case ParseEvent::Value: what += write(*s.value); break;
            }
            seen.push_back(what);
            // Skipping a key drops it together with its value, and the checker hears nothing from
            // inside that value, so x and its 1 never appear in seen.
            if (s.event == ParseEvent::Key && s.value->get<std::string>() == "skip")
                return ParseCheck::skip();
            // Skipping a value drops only that item: the 1 leaves a, which then holds just the
            // object.
            if (s.event == ParseEvent::Value && *s.value == 1) return ParseCheck::skip();
            return ParseCheck::keep();
        });
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(write(*parsed), R"({"a":[{"b":true}],"c":"t"})");
    EXPECT_EQ(seen, (std::vector<std::string>{"0:{", "1:ka", "1:[", "2:1", "2:{", "3:kb", "3:true", "2:}",
                                              "1:]", "1:kskip", "1:kc", "1:\"t\"", "0:}"}));

    auto failed = parse_checked("[\n  1,\n  2]", [](const ParseStep& s) {
        return s.event == ParseEvent::Value && *s.value == 2 ? ParseCheck::fail("no twos")
                                                             : ParseCheck::keep();
    });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "no twos at line 3 column 3");

    const auto keep = [](const ParseStep&) { return ParseCheck::keep(); };
    // Integers beyond 2^53 stay exact.
    EXPECT_EQ(parse_checked("18446744073709551557", keep)->get<uint64_t>(), 18446744073709551557ull);
    // kMaxDepth nested arrays still parse; one more level fails at the first bracket past the
    // limit, column kMaxDepth + 1, which the expected 129 ties to a limit of 128.
    std::string deep(kMaxDepth, '[');
    deep += std::string(kMaxDepth, ']');
    EXPECT_TRUE(parse_checked(deep, keep).ok());
    auto too_deep = parse_checked("[" + deep + "]", keep);
    ASSERT_FALSE(too_deep.ok());
    EXPECT_EQ(too_deep.error().message, "recursion limit exceeded at line 1 column 129");
    // Syntax errors keep the reader's text and say where, too.
    const auto trailing = parse_checked("[1]\n x", keep).error().message;
    EXPECT_TRUE(trailing.starts_with("syntax error") && trailing.ends_with(" at line 2 column 2"))
        << trailing;
}
