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

// A log message is kept to a few KB, cut between characters, saying how long it was.
TEST(CutForLog, LongMessagesKeepTheirStartAndTheirLength) {
    using vremo_plugin::framework::util::cut_for_log;
    using vremo_plugin::framework::util::kMaxLogMessageBytes;
    EXPECT_EQ(cut_for_log("short"), "short");
    const std::string exact(kMaxLogMessageBytes, 'a');
    EXPECT_EQ(cut_for_log(exact), exact);
    const std::string cut = cut_for_log(std::string(1 << 20, 'b'));
    EXPECT_EQ(cut, std::string(kMaxLogMessageBytes, 'b') + "\u2026 (cut: 1048576 bytes in all)");
    // A three-byte character across the bound goes whole to the cut part.
    const std::string straddling = std::string(kMaxLogMessageBytes - 1, 'c') + "\u20ac" + "tail";
    const std::string kept = cut_for_log(straddling);
    EXPECT_TRUE(kept.starts_with(std::string(kMaxLogMessageBytes - 1, 'c') + "\u2026"));
    EXPECT_TRUE(vremo_plugin::framework::util::is_valid_utf8(kept));
}
