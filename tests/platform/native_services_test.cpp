// What the native services decide without a toolkit: where the pointer goes
// on a zoom (with the fraction carried to the next step), and the save
// dialog's file name and filter.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "platform/editor/pointer_zoom.hpp"
#include "platform/editor/save_dialog.hpp"

namespace pointer_zoom = vremo_plugin::platform::editor::pointer_zoom;
namespace save_dialog = vremo_plugin::platform::editor::save_dialog;
using pointer_zoom::Point;
using vremo_plugin::platform::editor::LogLevel;

namespace {

// A screen with a view at `origin` and a pointer that goes where it is sent.
class FakePointer final : public pointer_zoom::Pointer {
  public:
    // Returns the origin as set; resetting it gives the "no origin" case, which fails with a
    // warning.
    std::optional<pointer_zoom::Origin> view_origin() override { return origin; }
    // Fails with the set text instead of a position, as the "unreadable" case needs.
    vremo_plugin::Result<Point> position() override {
        if (read_error) return vremo_plugin::Error{*read_error};
        return at;
    }
    // Only a successful move is recorded and changes `at`; a refused one changes neither, so
    // `moves.size()` counts exactly the steps that took effect.
    vremo_plugin::Status move_to(Point p) override {
        if (move_error) return vremo_plugin::Error{*move_error};
        moves.push_back(p);
        at = p;
        return {};
    }

    // With the pointer at (500, 300), this puts it 400 and 200 pixels from the view's corner, the
    // offsets that each zoom scales.
    std::optional<pointer_zoom::Origin> origin = pointer_zoom::Origin{100.0, 100.0};
    Point at{500, 300};
    std::vector<Point> moves;
    std::optional<std::string> read_error, move_error;
};

} // namespace

// The mover scales the pointer's offset from the origin by the factor, moves to the rounded point
// and keeps the dropped fraction, so the step back starts from the exact point: 100 + 11/12 *
// 436.36... = 500 and 100 + 11/12 * 218.18... = 300.
TEST(PointerZoom, ZoomingInAndBackWithoutTouchingTheMouseReturnsThePointerExactly) {
    FakePointer pointer;
    pointer_zoom::ZoomPointerMover mover;
    // An empty result is success; a failure comes back as a level and a message.
    EXPECT_FALSE(mover.move_for_zoom(pointer, 12.0 / 11.0));
    // 100 + 12/11 * 400 = 536.36..., 100 + 12/11 * 200 = 318.18...
    EXPECT_EQ(pointer.at, (Point{536, 318}));
    // 536.36... - 536 = 4/11 and 318.18... - 318 = 2/11.
    ASSERT_TRUE(mover.remainder());
    EXPECT_NEAR(mover.remainder()->dx, 4.0 / 11.0, 1e-12);
    EXPECT_NEAR(mover.remainder()->dy, 2.0 / 11.0, 1e-12);
    EXPECT_FALSE(mover.move_for_zoom(pointer, 11.0 / 12.0));
    EXPECT_EQ(pointer.at, (Point{500, 300}));

    // Steps of one each way, many times: no drift.
    for (int i = 0; i < 50; ++i) {
        // Each pair multiplies to one, so only rounding could move the pointer, and the carried
        // fraction keeps it at (500, 300).
        EXPECT_FALSE(mover.move_for_zoom(pointer, 13.0 / 11.0));
        EXPECT_FALSE(mover.move_for_zoom(pointer, 11.0 / 13.0));
    }
    EXPECT_EQ(pointer.at, (Point{500, 300}));
}

// The remainder also records the point the pointer was put at. When the pointer is found elsewhere
// the fraction is dropped and the step scales the offset of where the pointer really is.
TEST(PointerZoom, AMovedMouseOrAForgottenRemainderStartsFromThePointer) {
    FakePointer pointer;
    pointer_zoom::ZoomPointerMover mover;
    (void)mover.move_for_zoom(pointer, 12.0 / 11.0);
    pointer.at = {537, 318}; // the user moved it by a pixel
    (void)mover.move_for_zoom(pointer, 11.0 / 12.0);
    // 100 + 11/12 * 437 = 500.58... -> 501; 100 + 11/12 * 218 = 299.83... -> 300
    EXPECT_EQ(pointer.at, (Point{501, 300}));

    (void)mover.move_for_zoom(pointer, 12.0 / 11.0);
    // The step before took (501, 300) to 100 + 12/11 * 401 = 537.45... -> 537 and 318.18... ->
    // 318; forgetting its fraction makes the next step start from (537, 318).
    mover.forget_remainder();
    (void)mover.move_for_zoom(pointer, 11.0 / 12.0);
    // From (537, 318) itself, not from the exact point.
    EXPECT_EQ(pointer.at, (Point{501, 300}));
}

// Each case first makes one good step, so a remainder and one recorded move exist before the
// failure is set up. The failed step must clear the remainder and record no move.
TEST(PointerZoom, FailuresLeaveThePointerAndNoRemainder) {
    struct Case {
        const char* name;
        void (*setup)(FakePointer&);
        pointer_zoom::Failure failure;
    };
    const Case cases[] = {
        {"no origin",
         [](FakePointer& p) { p.origin.reset(); },
         {LogLevel::Warn, "Error moving mouse cursor: could not determine WebView screen origin"}},
        {"unreadable",
         [](FakePointer& p) { p.read_error = "the pointer is on another screen"; },
         {LogLevel::Error, "Error moving mouse cursor: the pointer is on another screen"}},
        {"unmovable",
         [](FakePointer& p) { p.move_error = "refused"; },
         {LogLevel::Error, "Error moving mouse cursor: refused"}},
    };
    for (const auto& c : cases) {
        FakePointer pointer;
        pointer_zoom::ZoomPointerMover mover;
        (void)mover.move_for_zoom(pointer, 12.0 / 11.0);
        c.setup(pointer);
        EXPECT_EQ(mover.move_for_zoom(pointer, 11.0 / 12.0), c.failure) << c.name;
        EXPECT_FALSE(mover.remainder()) << c.name;
        EXPECT_EQ(pointer.moves.size(), 1u) << c.name;
    }
    // A pointer already where the step puts it is not moved, but the fraction is kept.
    FakePointer still;
    // An offset of zero scales to zero, so the target equals the position and move_to is not
    // called.
    still.at = {100, 100}; // the view's corner stays put
    pointer_zoom::ZoomPointerMover mover;
    EXPECT_FALSE(mover.move_for_zoom(still, 1.3));
    EXPECT_TRUE(still.moves.empty());
    // The remainder holds the two fractions and the point they belong to.
    EXPECT_EQ(mover.remainder(), (pointer_zoom::Remainder{0.0, 0.0, {100, 100}}));
}

// Halves go away from zero, values outside int32 clamp to its bounds, infinity clamps to the
// maximum and NaN becomes 0.
TEST(PointerZoom, RoundingIsHalfAwayFromZeroAndSaturates) {
    constexpr auto max = std::numeric_limits<int32_t>::max();
    constexpr auto min = std::numeric_limits<int32_t>::min();
    const std::pair<double, int32_t> table[] = {
        {0.5, 1},
        {-0.5, -1},
        {1.49, 1},
        {-2.5, -3},
        {3e9, max},
        {-3e9, min},
        {std::numeric_limits<double>::infinity(), max},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& [value, rounded] : table)
        EXPECT_EQ(pointer_zoom::round_saturating(value), rounded) << value;
}

// Only the last extension is replaced (x.tar.gz -> x.tar.bwk), and an extension in another case is
// rewritten in the given one. A bare trailing dot takes the extension after it, and a leading-dot
// name keeps its whole name as the stem.
TEST(SaveDialog, TheSavedFileGetsTheExtensionAndTheFilterTakesAnyCase) {
    const std::pair<const char*, const char*> table[] = {
        {"/p/Warm", "/p/Warm.bwk"},       {"/p/Warm.bwk", "/p/Warm.bwk"},
        {"/p/Warm.BWK", "/p/Warm.bwk"},   {"/p/Warm.txt", "/p/Warm.bwk"},
        {"/p/x.tar.gz", "/p/x.tar.bwk"},  {"/p/Warm.", "/p/Warm.bwk"},
        {"/p/.hidden", "/p/.hidden.bwk"}, {"/p/Pads/Soft pad", "/p/Pads/Soft pad.bwk"},
    };
    for (const auto& [chosen, saved] : table)
        EXPECT_EQ(save_dialog::saved_path(chosen, "bwk"), std::filesystem::path(saved)) << chosen;
    // Each letter becomes a bracket of both its cases, so the filter matches the extension in any
    // case.
    EXPECT_EQ(save_dialog::filter_pattern("bwk"), "*.[bB][wW][kK]");
    // A digit stays as it is, while '*' is bracketed so that it matches only itself and not any
    // text.
    EXPECT_EQ(save_dialog::filter_pattern("a1*"), "*.[aA]1[*]");
}
