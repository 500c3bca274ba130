/*
 * Checks the logging front end. Filter::parse turns a comma-separated spec of levels, module
 * paths, module=level pairs and an optional /regex into a filter whose enabled() picks the most
 * specific module match. use_colour decides on ANSI colour, format_line lays out one record, and a
 * Logger installed with install_for_tests sends enabled records to a sink. The last test pins how
 * long, broken or multi-line records are cut and escaped so each stays one line.
 */
#include "plugin/src/shell/log.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "base/util/utf8.hpp"

using namespace vremo_plugin::shell::log;

// The longest matching module wins: under info,vremo_plugin::shell=error, shell::state takes error
// and drops Info, while framework falls back to info. A bare module enables every level down to
// trace, and when the spec has no bare level, a target that no module covers logs nothing, not
// even errors.
TEST(LogFilter, DirectivesPickTheMostSpecificModule) {
    struct Case {
        const char* spec;
        Level level;
        const char* target;
        bool expected;
    };
    // Level names match in any case (DEBUG), off turns everything off, and the invalid bogus=level
    // is dropped without harming the info after it.
    const Case cases[] = {
        {"warn", Level::Warn, "any::module", true},
        {"warn", Level::Info, "any::module", false},
        {"warn", Level::Debug, "vremo_plugin::host_capabilities", false},
        {"vremo_plugin::host_capabilities=debug", Level::Debug, "vremo_plugin::host_capabilities", true},
        {"vremo_plugin::host_capabilities=debug", Level::Debug, "vremo_plugin::shell::main_thread", false},
        {"vremo_plugin::host_capabilities=debug", Level::Error, "vremo_plugin::shell::main_thread", false},
        {"info,vremo_plugin::shell=error", Level::Info, "vremo_plugin::shell::state", false},
        {"info,vremo_plugin::shell=error", Level::Info, "vremo_plugin::framework", true},
        {"vremo_plugin::shell", Level::Trace, "vremo_plugin::shell::util", true},
        {"DEBUG", Level::Debug, "x", true},
        {"off", Level::Error, "x", false},
        {"bogus=level,info", Level::Info, "x", true},
        // Only the five level names are levels; any other text is a module path.
        {"warning", Level::Warn, "x", false},
        {"warning", Level::Trace, "warning::x", true},
        {"off", Level::Trace, "off", true},
        {"my-mod=debug", Level::Debug, "my-mod::x", true},
        {"my-mod=debug", Level::Debug, "my_mod", false},
        {"bad module", Level::Trace, "bad module", true},
    };
    for (const auto& c : cases) {
        auto f = Filter::parse(c.spec);
        EXPECT_EQ(f.enabled(c.level, c.target), c.expected) << c.spec << " " << c.target;
    }
}

TEST(LogFilter, InvalidDirectivesAreReportedAndSkipped) {
    std::vector<std::string> invalid;
    // Each rejected directive is reported as written, in order: an unknown level word, an empty
    // module, warning (not a level name), off after =, and a second =. The valid info still sets
    // the default.
    auto f = Filter::parse("info,what=ever,=debug,x=warning,x=off,a=b=debug", &invalid);
    EXPECT_EQ(invalid, (std::vector<std::string>{"what=ever", "=debug", "x=warning", "x=off", "a=b=debug"}));
    EXPECT_TRUE(f.enabled(Level::Info, "x"));
    EXPECT_FALSE(f.enabled(Level::Debug, "x"));
}

// Only the exact words always and never override; unset, empty, another case, a leading space or
// auto all fall back to whether output is a terminal.
TEST(LogStyle, OnlyTheExactWordsForceColour) {
    struct Case {
        const char* style;
        bool terminal;
        bool expected;
    };
    const Case cases[] = {
        {nullptr, true, true},  {nullptr, false, false},   {"always", false, true},
        {"never", true, false}, {"ALWAYS", false, false},  {"Never", true, true},
        {"", true, true},       {" always", false, false}, {"auto", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(use_colour(c.style, c.terminal), c.expected)
            << (c.style ? c.style : "(unset)") << " terminal " << c.terminal;
}

TEST(LogFilter, RegexRestrictsMessages) {
    // Text after / is a regex that only has to be found in the message, not match all of it; a
    // spec without / lets every message through.
    auto f = Filter::parse("debug/gesture (begin|end)");
    EXPECT_TRUE(f.message_matches("Parameter gesture begin: 3"));
    EXPECT_FALSE(f.message_matches("host state load"));
    EXPECT_TRUE(Filter::parse("debug").message_matches("anything"));
}

TEST(LogFormat, PlainLine) {
    // The level is padded to five characters, then a space, the target, a colon and the line
    // number.
    auto line = format_line(Level::Warn, "vremo_plugin::shell::util", 0, "queue full", false);
    EXPECT_TRUE(std::regex_match(
        line, std::regex(R"(\[\d\d:\d\d:\d\d WARN  vremo_plugin::shell::util:0\] queue full\n)")))
        << line;
    auto error = format_line(Level::Error, "", 12, "m", false);
    // An empty target is shown as unknown.
    EXPECT_NE(error.find(" ERROR unknown:12] m\n"), std::string::npos) << error;
}

TEST(LogFormat, ColouredLineStylesEachPart) {
    // Each part gets its own colour and reset; the level's padding sits inside its colour, and
    // ERROR is bold red.
    auto line = format_line(Level::Info, "t", 7, "msg", true);
    const std::string expected_tail =
        " \x1b[32mINFO \x1b[0m \x1b[38;2;200;200;200mt:\x1b[0m\x1b[38;2;100;255;100m7\x1b[0m"
        "\x1b[38;2;130;130;130m]\x1b[0m msg\n";
    EXPECT_TRUE(line.starts_with("\x1b[38;2;130;130;130m[\x1b[0m"));
    ASSERT_GE(line.size(), expected_tail.size());
    EXPECT_EQ(line.substr(line.size() - expected_tail.size()), expected_tail);
    EXPECT_NE(format_line(Level::Error, "t", 1, "m", true).find("\x1b[1;31mERROR\x1b[0m"), std::string::npos);
}

TEST(Logger, WritesOnlyEnabledRecords) {
    std::vector<std::string> lines;
    // The sink receives each formatted line; install_for_tests(nullptr) removes the logger, so the
    // error logged afterwards reaches no sink.
    install_for_tests(std::make_shared<Logger>(Filter::parse("warn"), false,
                                               [&](std::string_view l) { lines.emplace_back(l); }));
    VLOG_DEBUG("vremo_plugin::x", "hidden {}", 1);
    VLOG_WARN("vremo_plugin::x", "shown {}", 2);
    install_for_tests(nullptr);
    VLOG_ERROR("vremo_plugin::x", "after uninstall");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("] shown 2\n"), std::string::npos);
}

// Whatever a record's target and message hold (a helper's 1 MiB target, a
// parser's excerpt of bytes that are not UTF-8, a newline), its line is one
// line of valid UTF-8 of a few KB.
TEST(Logger, EveryLineIsOneBoundedLineOfValidUtf8) {
    std::vector<std::string> lines;
    install_for_tests(std::make_shared<Logger>(Filter::parse("warn"), false,
                                               [&](std::string_view l) { lines.emplace_back(l); }));
    // The message is the 9-byte prefix plus 8 << 20 = 8388608 x's, so the cut note reports 8388617
    // bytes.
    VLOG_WARN("vremo_plugin::x", "content: {}", std::string(8 << 20, 'x'));
    // The target is 1 << 20 t's and a lone 0xC3 lead byte, 1048577 bytes in all; the message holds
    // another lone 0xC3 and a newline.
    VLOG_WARN(std::string(1 << 20, 't') + "\xC3", "last read: '\xC3'\nforged line");
    install_for_tests(nullptr);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with(" (cut: 8388617 bytes in all)\n")) << lines[0].substr(4000);
    // The cut target ends in an ellipsis before its note.
    EXPECT_NE(lines[1].find("tttt\u2026 (cut: 1048577 bytes in all):"), std::string::npos) << lines[1];
    // In the message the stray byte is shown as \x{c3} and the newline as the two characters \n,
    // so no second line appears.
    EXPECT_TRUE(lines[1].ends_with("] last read: '\\x{c3}'\\nforged line\n")) << lines[1].substr(200);
    for (const auto& line : lines) {
        EXPECT_LT(line.size(), 4300u);
        EXPECT_TRUE(vremo_plugin::framework::util::is_valid_utf8(line));
        EXPECT_EQ(line.find('\n'), line.size() - 1);
    }
}
