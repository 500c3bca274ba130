/*
 * Checks tarvo's conversions between numbers and text: fixed-decimal text with a unit, compared
 * case by case and against printf's %.*f on random doubles; percent text in both directions;
 * number readers that take either a leading number or the whole text; trimming of Unicode white
 * space; and formatting at the extremes of double. expect_same compares optional results strictly,
 * so NaN, -0 and a missing value each count.
 */
#include "tarvo/src/conversion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

namespace conversion = tarvo::parameter::conversion;

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Compares optionals of doubles, NaN equal to NaN and -0 distinct from 0.
void expect_same(std::optional<double> actual, std::optional<double> expected, const std::string& what) {
    // ASSERT stops the check when one side is empty, so *actual is never read from an empty
    // optional.
    ASSERT_EQ(actual.has_value(), expected.has_value()) << what;
    if (!expected) return;
    // NaN is never equal to itself, so it is checked with isnan.
    if (std::isnan(*expected)) {
        EXPECT_TRUE(std::isnan(*actual)) << what << " gave " << *actual;
    } else {
        EXPECT_EQ(*actual, *expected) << what;
        // EXPECT_EQ treats -0 and 0 as equal; the sign bit tells them apart.
        EXPECT_EQ(std::signbit(*actual), std::signbit(*expected)) << what;
    }
}
} // namespace

TEST(ValueToText, FixedDecimalsAndUnit) {
    struct Case {
        double value;
        const char* unit;
        uint8_t decimals;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        {0.0, "dB", 2, "0.00 dB"},
        {-24.0, "dB", 2, "-24.00 dB"},
        {5.0, "Hz", 2, "5.00 Hz"},
        {0.1, "Hz", 2, "0.10 Hz"},
        {3.14159, "dB", 2, "3.14 dB"},
        {-0.004, "dB", 2, "-0.00 dB"}, // the sign stays on a printed zero
        {-0.0, "dB", 2, "-0.00 dB"},
        {2.675, "dB", 2, "2.67 dB"},   // stored just below the tie
        {0.125, "dB", 2, "0.12 dB"},   // an exact tie goes to the even digit
        {0.375, "dB", 2, "0.38 dB"},
        {2.5, "x", 0, "2 x"},
        {3.5, "x", 0, "4 x"},
        {1e22, "", 0, "10000000000000000000000"},
        {1.0, "", 2, "1.00"}, // an empty unit leaves no trailing blank
        {1.0, " dB ", 1, "1.0  dB"},
        {kNaN, "dB", 2, "NaN dB"},
        {kInf, "Hz", 2, "inf Hz"},
        {-kInf, "Hz", 2, "-inf Hz"},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(tarvo::value_to_text(c.value, c.unit, c.decimals), c.text) << c.value;
}

TEST(ValueToText, MatchesPrintfDigitForDigit) {
    // A fixed seed makes the 200000 draws the same on every run.
    std::mt19937_64 rng(42);
    for (int i = 0; i < 200000; ++i) {
        double v;
        switch (i % 3) {
        case 0: { // any finite double
            uint64_t bits = rng();
            std::memcpy(&v, &bits, sizeof v);
            if (!std::isfinite(v)) continue;
            break;
        }
        case 1: // dyadic values, full of exact ties
            // An integer below 100000 scaled by 2^-k for k below 20 is exact in binary; for
            // example 3·2^-3 = 0.375, a tie at two decimals.
            v = std::ldexp(static_cast<double>(rng() % 100000), -static_cast<int>(rng() % 20));
            if (rng() & 1) v = -v;
            break;
        default: v = std::uniform_real_distribution<double>(-100.0, 100.0)(rng);
        }
        const int decimals = static_cast<int>(rng() % 5);
        char expected[512];
        std::snprintf(expected, sizeof expected, "%.*f", decimals, v);
        ASSERT_EQ(conversion::format_fixed(v, decimals), expected) << v << " with " << decimals;
    }
}

// Unlike format_fixed's ties to even, 0.125 is 12.5 percent and rounds up to 13%; -0.004 keeps its
// sign as "-0%".
TEST(PercentText, RoundsHalvesAwayFromZero) {
    struct Case {
        double value;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        {0.5, "50%"},   {1.0, "100%"},  {static_cast<double>(0.8f), "80%"},
        {-1.0, "-100%"}, {0.125, "13%"}, {0.0, "0%"},
        {-0.004, "-0%"}, {0.005, "1%"},  {-0.005, "-1%"},
        {-0.35, "-35%"}, {1e20, "10000000000000000000000%"},
        {kNaN, "NaN%"},  {kInf, "inf%"}, {-kInf, "-inf%"},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(conversion::value_to_text_percent(c.value), c.text) << c.value;
}

// The leading number is read, the rest ignored, then divided by 100: "1e2%" is 100 and gives 1.0,
// while "1e%" stops before the e and gives 0.01.
TEST(PercentText, ReadsTheLeadingNumberAsAPercentage) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // clang-format off
    const Case cases[] = {
        {"50%", 0.5},
        {"50", 0.5},
        {"12.5 %", 0.125},
        {"-100%", -1.0},
        {"1e2%", 1.0},
        {"+30%", 0.3},
        {".5%", 0.005},
        {"5.%", 0.05},
        {"1e%", 0.01},        // an exponent without digits is not part of the number
        {"1e+%", 0.01},
        {"2E-2", 0.0002},
        {"inf", kInf},
        {"-Infinity%", -kInf},
        {"NaN", kNaN},
        {"nAn%", kNaN},
        {"1e999", kInf},
        {"%", std::nullopt},
        {"", std::nullopt},
        {" 50%", std::nullopt}, // no white space before the number
        {"abc", std::nullopt},
        {".", std::nullopt},
        {"+", std::nullopt},
        {"-.e5", std::nullopt},
        {"++5", std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases)
        expect_same(conversion::text_to_value_percent(c.text), c.value, c.text);
}

TEST(PercentText, RoundTripsEveryWholePercent) {
    for (int p = -100; p <= 100; ++p) {
        const double v = p / 100.0;
        const auto back = conversion::text_to_value_percent(conversion::value_to_text_percent(v));
        ASSERT_TRUE(back.has_value()) << v;
        EXPECT_NEAR(*back, v, 1e-15) << v;
    }
}

TEST(NumberReaders, SyntaxOverflowAndWholeText) {
    struct Case {
        const char* text;
        std::optional<double> leading;
        std::optional<double> whole;
    };
    // The whole reader accepts only a number with nothing after it, a trailing space included;
    // "0x10" reads 0 and stops at x; "0.0001e310" gives 1e306 though e310 alone would overflow,
    // while "0.0000001e316" is 1e309 and becomes inf; "1e-999" underflows to 0 and keeps the sign.
    const Case cases[] = {
        {"6 dB", 6.0, std::nullopt},
        {"2.5Hz", 2.5, std::nullopt},
        {"+30", 30.0, 30.0},
        {"-0", -0.0, -0.0},
        {"1e999", kInf, kInf},
        {"-1e999", -kInf, -kInf},
        {"1e99999999999999999999", kInf, kInf},
        {"0.0001e310", 1e306, 1e306},
        {"0.0000001e316", kInf, kInf},
        {"1e-999", 0.0, 0.0},
        {"-1e-999", -0.0, -0.0},
        {"0e999", 0.0, 0.0},
        {"infinity", kInf, kInf},
        {"INFx", kInf, std::nullopt},
        {"infinit", kInf, std::nullopt},
        {"nan(1)", kNaN, std::nullopt},
        {"0x10", 0.0, std::nullopt},
        {"1.5e3x", 1500.0, std::nullopt},
        {"1e", 1.0, std::nullopt},
        {"5 ", 5.0, std::nullopt},
        {" 5", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"e5", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        expect_same(conversion::read_leading_number(c.text), c.leading, std::string("leading ") + c.text);
        expect_same(conversion::read_number(c.text), c.whole, std::string("whole ") + c.text);
    }
    // Not bound to a NUL: only the view's bytes count.
    expect_same(conversion::read_number(std::string_view("125", 2)), 12.0, "view");
}

TEST(TrimWhiteSpace, UnicodeWhiteSpaceAtBothEnds) {
    EXPECT_EQ(conversion::trim_white_space(" \t\n 5 Hz \r\f\v"), "5 Hz");
    // No-break space, en quad, ideographic space, next line.
    EXPECT_EQ(conversion::trim_white_space("\u00A0\u20005 ms\u3000\u0085"), "5 ms");
    EXPECT_EQ(conversion::trim_white_space("\u200B5\u200B"),
              "\u200B5\u200B"); // zero-width space is not white space
    EXPECT_EQ(conversion::trim_white_space("\xC0\xA0"
                                           "5"),
              "\xC0\xA0"
              "5"); // an overlong blank is not one
    EXPECT_EQ(conversion::trim_white_space("   "), "");
    // An incomplete UTF-8 sequence is left in place rather than trimmed or dropped.
    EXPECT_EQ(conversion::trim_white_space("\xE2\x80"), "\xE2\x80");
}

TEST(ValueToText, ExtremeMagnitudes) {
    const double max = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    char expected[1024];
    std::snprintf(expected, sizeof expected, "%.255f", -max);
    // With the sign, 309 integer digits, the point and 255 decimals the text is 566 characters,
    // within the 1024-byte buffer.
    EXPECT_EQ(conversion::format_fixed(-max, 255), expected);
    std::snprintf(expected, sizeof expected, "%.400f", tiny);
    EXPECT_EQ(conversion::format_fixed(tiny, 400), expected);
    // 310 is the sign and the 309 digits of max, written with no decimal point.
    EXPECT_EQ(conversion::format_shortest(-max).size(), 310u);
    // The shortest digits of denorm_min are the single 5 at the 324th decimal place.
    EXPECT_EQ(conversion::format_shortest(tiny), "0." + std::string(323, '0') + "5");
    EXPECT_EQ(tarvo::value_to_text(-max, "dB", 255), conversion::format_fixed(-max, 255) + " dB");
}
