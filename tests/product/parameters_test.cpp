// Display and typed texts of the parameters, reached by field id
// through the main state half as the host reaches them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "base/fatal.hpp"
#include "src/parameters.hpp"
#include "src/state.hpp"
#include "tests/support/parameter_rows.hpp"

namespace id = brindlewick::parameters::id;
namespace parameters = brindlewick::parameters;

namespace {

// Non-finite inputs for the tables below: NaN and infinity each have their own display and
// typed-text rules per parameter.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Both helpers go through the main state half by field id, as the host does, rather than calling
// the product's conversion functions directly.
class ParameterTexts : public ::testing::Test {
  protected:
    std::string text(uint32_t field, double value) { return state->value_to_text(field, value); }
    std::optional<double> value(uint32_t field, const std::string& typed) {
        return state->text_to_value(field, typed);
    }

    tarvo::state::StatePair pair = brindlewick::state::create_state_pair();
    // Borrowed from pair, which is declared first and owns it, so the pointer stays valid for the
    // whole test.
    tarvo::state::MainThreadPluginState* state = pair.main.get();
};

} // namespace

TEST_F(ParameterTexts, DisplayTextOfEachParameter) {
    struct Case {
        uint32_t field;
        double value;
        const char* text;
    };
    // Worked examples: Length 0.25 is 5 + 0.5 * 995 = 502.5 ms, shown as 503 ms. Length 0.75 is
    // 1000 * 50^0.5 = 7071 ms, shown as 7.07 s. LowCut 0.5 is 20 * 1000^0.5 = 632.46 Hz, shown as
    // 632 Hz. Density 0.125 is 12.5%, shown as 13%. A tiny negative Decay or WetGain keeps its
    // minus sign.
    const Case cases[] = {
        {id::Mix, 0.5, "50%"},
        {id::Mix, 1.5, "150%"}, // percent texts are not clamped
        {id::WetGain, -6.0, "-6.00 dB"},
        {id::WetGain, 0.0, "0.00 dB"},
        {id::WetGain, -0.004, "-0.00 dB"},
        {id::Width, 1.0, "100%"},
        {id::LowCut, 0.0, "20 Hz"},
        {id::LowCut, 0.5, "632 Hz"},
        {id::LowCut, 1.0, "20000 Hz"},
        {id::LowCut, -3.0, "20 Hz"}, // the cut display clamps
        {id::HighCut, 7.0, "20000 Hz"},
        {id::HighCut, kNaN, "NaN Hz"},
        {id::Length, 0.0, "5 ms"},
        {id::Length, 0.25, "503 ms"},
        {id::Length, 0.49985, "1000 ms"}, // 999.7 ms rounds up but stays in ms
        {id::Length, 0.5, "1.00 s"},
        {id::Length, 0.75, "7.07 s"},
        {id::Length, 0.999, "49.61 s"},
        {id::Length, 1.0, "Infinite"},
        {id::Length, 2.0, "Infinite"},
        {id::Length, -1.0, "5 ms"},
        {id::Length, kNaN, "Infinite"},
        {id::Tone, static_cast<double>(0.8f), "80%"},
        {id::Rate, 5.0, "5.00 Hz"},
        {id::Rate, 0.1, "0.10 Hz"},
        {id::Decay, -0.35, "-35%"},
        {id::Decay, -0.004, "-0%"},
        {id::Density, 0.125, "13%"},
        {id::Shimmer, 0.0, "0%"},
    };
    // Each failure message names the field and the value, so one bad row among many can be found.
    for (const auto& c : cases)
        EXPECT_EQ(text(c.field, c.value), c.text) << c.field << " " << c.value;
}

TEST_F(ParameterTexts, TypedTextOfEachParameter) {
    struct Case {
        uint32_t field;
        const char* typed;
        std::optional<double> value;
    };
    // Inverse of the lower half of the Length curve, where 5 ms maps to 0 and 1000 ms maps to 0.5,
    // linearly. For example, 500 ms gives 495 / 995 * 0.5 = 0.2487.
    const auto ms = [](double ms) { return (ms - 5.0) / 995.0 * 0.5; };
    // Inverse of the cut curve, where 20 Hz maps to 0 and 20000 Hz maps to 1 on a log scale. For
    // example, 1000 Hz gives ln 50 / ln 1000 = 0.5663.
    const auto hz = [](double hz) { return std::log(hz / 20.0) / std::log(1000.0); };
    // The upper half of Length is logarithmic, from 1 s at 0.5 to 50 s at 1. So 2.5 s gives ln 2.5
    // * 0.5 / ln 50 + 0.5 = 0.6171, and anything at or past 50 s, or any infinity, reads as 1.0. A
    // bare number is taken as ms for Length and as Hz for the cut fields.
    const Case cases[] = {
        // percent, clamped into the range
        {id::Decay, "-35%", -0.35},
        {id::Decay, "-150%", -1.0},
        {id::Mix, "150%", 1.0},
        {id::Mix, "-20%", 0.0},
        {id::Mix, "50", 0.5},
        {id::Mix, "inf", 1.0},
        {id::Width, "-inf%", 0.0},
        {id::Mix, "nan", std::nullopt}, // a parameter never holds NaN
        {id::Tone, " 50%", std::nullopt},
        // leading number, not clamped
        {id::WetGain, "-6.5 dB", -6.5},
        {id::WetGain, "+30", 30.0},
        {id::WetGain, " -6", std::nullopt},
        {id::WetGain, "1e999 dB", kInf},
        {id::WetGain, "NaN", std::nullopt},
        {id::Rate, "2.5Hz", 2.5},
        {id::Rate, "6 dB", 6.0},
        {id::Rate, "Hz", std::nullopt},
        // cut
        {id::LowCut, "1 kHz", hz(1000.0)},
        {id::LowCut, "632 Hz", hz(632.0)},
        {id::LowCut, "20000", 1.0},
        {id::LowCut, "5 hz", 0.0},
        {id::LowCut, "30 kHz", 1.0},
        {id::LowCut, "10", 0.0},
        {id::HighCut, "  2.5KHZ ", hz(2500.0)},
        {id::HighCut, "1e3hz", hz(1000.0)},
        {id::HighCut, "inf", 1.0},
        {id::HighCut, "-inf hz", 0.0},
        {id::HighCut, "khz", std::nullopt},
        {id::HighCut, "1 k hz", std::nullopt},
        {id::HighCut, "nan Hz", std::nullopt},
        {id::HighCut, "1 kHz!", std::nullopt}, // the whole text must be read
        // time
        {id::Length, "Infinite", 1.0},
        {id::Length, "INF", 1.0},
        {id::Length, " infinite\t", 1.0},
        {id::Length, "infinity", 1.0},
        {id::Length, "-inf", 1.0},
        {id::Length, "50 s", 1.0},
        {id::Length, "60 s", 1.0},
        {id::Length, "1 s", 0.5},
        {id::Length, "1S", 0.5},
        {id::Length, "1000", 0.5},
        {id::Length, "1e3ms", 0.5},
        {id::Length, "500 ms", ms(500.0)},
        {id::Length, "500", ms(500.0)},
        {id::Length, "2.5 s", std::log(2500.0 / 1000.0) * 0.5 / std::log(50.0) + 0.5},
        {id::Length, "5", 0.0},
        {id::Length, "-3", 0.0},
        {id::Length, "abc", std::nullopt},
        {id::Length, "ms", std::nullopt},
        {id::Length, "", std::nullopt},
        {id::Length, "nan", std::nullopt},
        {id::Length, "1 m s", std::nullopt},
    };
    // A row expecting no value must also get none, so the check on presence comes first and stops
    // the loop before dereferencing.
    for (const auto& c : cases) {
        const auto got = value(c.field, c.typed);
        ASSERT_EQ(got.has_value(), c.value.has_value()) << c.field << " '" << c.typed << "'";
        if (c.value) {
            EXPECT_DOUBLE_EQ(*got, *c.value) << c.field << " '" << c.typed << "'";
        }
    }
    // The examples to four places.
    EXPECT_NEAR(*value(id::LowCut, "1 kHz"), 0.5663, 5e-5);
    // The hz and ms lambdas compute the same value as the code under test, so these fixed numbers
    // also pin the curves themselves.
    EXPECT_NEAR(*value(id::LowCut, "632 Hz"), 0.4999, 5e-5);
    EXPECT_NEAR(*value(id::Length, "500 ms"), 0.2487, 5e-5);
    EXPECT_NEAR(*value(id::Length, "2.5 s"), 0.6171, 5e-5);
}

TEST_F(ParameterTexts, DisplayedTextsReadBackToTheSameText) {
    // Round trip over 1001 evenly spaced values from each row's min to max: typing the shown text
    // back must give a value that displays as exactly the same text.
    for (uint32_t field : {id::LowCut, id::HighCut, id::Length, id::Mix, id::Decay, id::WetGain, id::Rate}) {
        const auto& row = parameters::kParameters[*parameters::index_of(field)];
        for (int i = 0; i <= 1000; ++i) {
            const double v = row.min + (row.max - row.min) * i / 1000.0;
            const std::string shown = text(field, v);
            const auto typed = value(field, shown);
            ASSERT_TRUE(typed.has_value()) << field << " " << shown;
            // Only the text must match, not the value, since rounding in the display maps many
            // values to one text.
            EXPECT_EQ(text(field, *typed), shown) << field << " " << v;
        }
    }
}

TEST_F(ParameterTexts, ConversionFunctionsOfTheProduct) {
    // The same curves are exposed as free functions, and they match the state-routed results
    // above.
    EXPECT_EQ(parameters::value_to_text_time_control(0.25), "503 ms");
    EXPECT_EQ(parameters::text_to_value_time_control("1 s"), 0.5);
    EXPECT_EQ(parameters::text_to_value_time_control("x"), std::nullopt);
    EXPECT_EQ(parameters::text_to_value_cut_control("20000 Hz"), 1.0);
    EXPECT_EQ(parameters::text_to_value_cut_control("Hz"), std::nullopt);
}

TEST_F(ParameterTexts, UnknownIds) {
    // An unknown id makes value_to_text throw FatalError with the id in its message, while
    // text_to_value on the state returns nullopt instead.
    for (uint32_t bad : {test_support::kUnknownId, 13295u, 0xFFFFFFFFu}) {
        try {
            text(bad, 0.5);
            ADD_FAILURE() << "no fatal error for " << bad;
        } catch (const vremo_plugin::FatalError& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid parameter id: " + std::to_string(bad));
        }
        EXPECT_EQ(value(bad, "50%"), std::nullopt);
    }
    // The bare parameters pair is stricter than the state: its main half throws for an unknown id
    // in both directions.
    auto [main, audio] = brindlewick::state::create_parameters_pair();
    EXPECT_THROW(main.text_to_value(test_support::kUnknownId, "1"), vremo_plugin::FatalError);
    EXPECT_THROW(main.value_to_text(test_support::kUnknownId, 1.0), vremo_plugin::FatalError);
}
