// Full Unicode lower-casing, as the preset order uses it.
#include "plugin/src/framework/util/lowercase.hpp"

#include <gtest/gtest.h>

#include <string>

using vremo_plugin::framework::util::to_lowercase;

TEST(ToLowercase, FullMappingBeyondAscii) {
    struct Row {
        std::string in, out;
    };
    const Row rows[] = {
        {"", ""},
        {"Init Preset.BWK", "init preset.bwk"},
        {"ÄÖÜ Straße", "äöü straße"},
        {"\xE1\xBA\x9E", "\xC3\x9F"}, // capital sharp s becomes ß
        {"\xC4\xB0", "i\xCC\x87"},    // İ: one character becomes two
        {"ΣΟΦΟΣ ΣΑ", "σοφος σα"},     // a sigma that ends a word becomes ς
        {"ДОМ 東京 Ǆ", "дом 東京 ǆ"},
        {"bad\xFF", "bad\xEF\xBF\xBD"},                 // invalid bytes decoded lossily
        {std::string(300, 'A'), std::string(300, 'a')}, // past the stack buffer
    };
    for (const auto& row : rows)
        EXPECT_EQ(to_lowercase(row.in), row.out) << row.in;
}
