// The page's parameter table, as the build generated it for the page, holds
// the plug-in's own parameters: same order, ids, names, defaults, ranges,
// units and curves.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

#include "src/parameters.hpp"

namespace parameters = brindlewick::parameters;

TEST(PageParameterTable, IsTheProductsOwnTable) {
    std::ifstream in(BRINDLEWICK_PAGE_PARAMETERS);
    ASSERT_TRUE(in) << BRINDLEWICK_PAGE_PARAMETERS << " was not generated";
    const auto table = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}));

    const auto& rows = table.at("parameters");
    ASSERT_EQ(rows.size(), parameters::kParameters.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& p = parameters::kParameters[i];
        const auto& row = rows[i];
        EXPECT_EQ(row.at("id"), p.id);
        EXPECT_EQ(row.at("name"), p.name);
        EXPECT_EQ(row.at("defaultValue").get<double>(), p.default_value) << p.name;
        EXPECT_EQ(row.at("min").get<double>(), p.min) << p.name;
        EXPECT_EQ(row.at("max").get<double>(), p.max) << p.name;
        if (p.unit.empty())
            EXPECT_TRUE(row.at("unit").is_null()) << p.name;
        else
            EXPECT_EQ(row.at("unit"), p.unit);
    }
    // The page's key of a parameter is its name in lower camel case.
    const std::pair<const parameters::Parameter&, const char*> keys[] = {
        {parameters::kMix, "mix"}, {parameters::kWetGain, "wetGain"}, {parameters::kHighCut, "highCut"}};
    for (const auto& [p, key] : keys)
        EXPECT_EQ(rows[parameters::row_of(p)].at("key"), key);
    // The page's Tone default is 0.8 itself, not its f32.
    EXPECT_EQ(rows[parameters::row_of(parameters::kTone)].at("defaultValue").dump(), "0.8");
    EXPECT_EQ(table.at("cutHz").at("min").get<double>(), parameters::kCutMinHz);
    EXPECT_EQ(table.at("cutHz").at("max").get<double>(), parameters::kCutMaxHz);
    EXPECT_EQ(table.at("lengthMs").at("min").get<double>(), parameters::kLengthMinMs);
    EXPECT_EQ(table.at("lengthMs").at("middle").get<double>(), parameters::kLengthMiddleMs);
    EXPECT_EQ(table.at("lengthMs").at("middleAt").get<double>(), parameters::kLengthMiddleAt);
    EXPECT_EQ(table.at("lengthMs").at("max").get<double>(), parameters::kLengthMaxMs);
}
