// Result holds a value or an error, whichever storage its types get, and
// reading the side it does not hold throws instead of reading garbage.
#include "base/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>

using vremo_plugin::Error;
using vremo_plugin::Result;
using vremo_plugin::Status;

namespace {

struct StaticError {
    const char* message;
};

// The same checks for a trivially copyable pair (a union) and for types
// that need a variant.
template <class R, class T, class E>
void check_both_sides(T value, E error, auto same_value, auto same_error) {
    R ok(value);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(same_value(*ok, value));
    EXPECT_THROW((void)ok.error(), std::bad_variant_access);

    R failed(error);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(same_error(failed.error(), error));
    EXPECT_THROW((void)failed.value(), std::bad_variant_access);
    EXPECT_TRUE(same_error(std::move(failed).error(), error));
}

TEST(Result, HoldsTheValueOrTheErrorAndRefusesTheOtherSide) {
    check_both_sides<Result<int, StaticError>>(
        7, StaticError{"bad port"}, [](int a, int b) { return a == b; },
        [](const StaticError& a, const StaticError& b) { return a.message == b.message; });
    check_both_sides<Result<std::string>>(
        std::string(100, 'x'), Error{"no such file"},
        [](const std::string& a, const std::string& b) { return a == b; },
        [](const Error& a, const Error& b) { return a.message == b.message; });
}

TEST(Result, MoveOnlyValuesAndStatus) {
    Result<std::unique_ptr<int>> owned(std::make_unique<int>(3));
    std::unique_ptr<int> taken = std::move(owned).value();
    EXPECT_EQ(*taken, 3);

    Status fine;
    EXPECT_TRUE(fine);
    EXPECT_THROW((void)fine.error(), std::bad_variant_access);
    Status failed(Error{"disk full"});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "disk full");
}

} // namespace
