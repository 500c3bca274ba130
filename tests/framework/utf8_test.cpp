#include "plugin/src/framework/util/utf8.hpp"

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
