#include "base/util/utf8.hpp"

#include <gtest/gtest.h>

using vremo_plugin::framework::util::escape_for_log;
using vremo_plugin::framework::util::quoted_for_log;

TEST(EscapeForLog, ControlCharactersAndBadBytesCannotForgeOrColourALogLine) {
    EXPECT_EQ(escape_for_log("Fields"), "Fields");
    EXPECT_EQ(escape_for_log("a\nb\r\t\\"), "a\\nb\\r\\t\\\\");
    EXPECT_EQ(escape_for_log("\x1b[31mred\x7f"), "\\u{1b}[31mred\\u{7f}");
    EXPECT_EQ(escape_for_log(std::string_view("nul\0", 4)), "nul\\u{0}");
    EXPECT_EQ(escape_for_log("\xC2\x85 next line, \xC3\xA9"), "\\u{85} next line, \xC3\xA9");
    EXPECT_EQ(escape_for_log("bad \xFF"), "bad \xEF\xBF\xBD");
    EXPECT_EQ(escape_for_log("say \"hi\""), "say \"hi\"");
    // The quoted form escapes quotes too, so the text cannot close its quotes.
    EXPECT_EQ(quoted_for_log(""), R"("")");
    EXPECT_EQ(quoted_for_log("say \"hi\"\n\\"), R"("say \"hi\"\n\\")");
    EXPECT_EQ(quoted_for_log("\x1b \xFF"), "\"\\u{1b} \xEF\xBF\xBD\"");
}

TEST(DecodeUtf8, WellFormedSequencesAndTheMaximalInvalidSubparts) {
    using vremo_plugin::framework::util::decode_utf8;
    struct Case {
        std::string_view text;
        char32_t code_point;
        size_t length;
        bool valid;
    };
    const Case cases[] = {
        {"a", U'a', 1, true},
        {"\xC3\xA9", U'\u00E9', 2, true},
        {"\xE3\x80\x80", U'\u3000', 3, true},
        {"\xF0\x9F\x8E\xB5", U'\U0001F3B5', 4, true},
        {"\xC0\xA0", 0xFFFD, 1, false},     // overlong: the lead byte alone
        {"\xED\xA0\x80", 0xFFFD, 1, false}, // a surrogate
        {"\xE2\x80", 0xFFFD, 2, false},     // cut short: both bytes go together
        {"\xF4\x90\x80\x80", 0xFFFD, 1, false},
    };
    for (const auto& c : cases) {
        const auto decoded = decode_utf8(c.text, 0);
        EXPECT_EQ(decoded.code_point, c.code_point) << c.text;
        EXPECT_EQ(decoded.length, c.length) << c.text;
        EXPECT_EQ(decoded.valid, c.valid) << c.text;
    }
}

// A log line's field is one line of UTF-8 of a few KB, whatever it holds: cut
// between characters (saying how long it was), bytes that are not UTF-8 and
// control characters escaped, text already escaped for a log left as it is.
TEST(FitForLog, FieldsAreOneLineOfValidUtf8WithinTheirBound) {
    using vremo_plugin::framework::util::fit_for_log;
    using vremo_plugin::framework::util::fits_log;
    using vremo_plugin::framework::util::is_valid_utf8;
    constexpr size_t kLimit = 40;
    const auto cut = [](size_t all) { return "\u2026 (cut: " + std::to_string(all) + " bytes in all)"; };
    struct Case {
        std::string text;
        std::string fit;
    };
    for (const Case& c : {
             Case{"short \xC3\xA9", "short \xC3\xA9"},
             Case{std::string(kLimit, 'a'), std::string(kLimit, 'a')},
             Case{std::string(1 << 20, 'b'), std::string(kLimit, 'b') + cut(1 << 20)},
             // A three-byte character across the bound goes whole to the cut part.
             Case{std::string(kLimit - 1, 'c') + "\u20ac" + "tail",
                  std::string(kLimit - 1, 'c') + cut(kLimit + 6)},
             Case{"read: '\xC3'", "read: '\\x{c3}'"},
             Case{"\xE2\x82 \xFF\xFE", "\\x{e2}\\x{82} \\x{ff}\\x{fe}"},
             Case{"a\nb\r\t\x1b[1m\x7f\xC2\x9b", "a\\nb\\r\\t\\u{1b}[1m\\u{7f}\\u{9b}"},
             Case{"ok \\u{1b} \\n", "ok \\u{1b} \\n"},
             // An escape is not split at the bound either.
             Case{std::string(kLimit - 3, 'd') + "\xFF", std::string(kLimit - 3, 'd') + cut(kLimit - 2)},
         }) {
        const std::string fit = fit_for_log(c.text, kLimit);
        EXPECT_EQ(fit, c.fit) << c.text;
        EXPECT_TRUE(is_valid_utf8(fit)) << c.text;
        EXPECT_EQ(fits_log(c.text, kLimit), fit == c.text) << c.text;
    }
}
