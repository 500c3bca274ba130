/*
 * Checks GestureTracker, which keeps the set of open gesture ids. apply_gestures returns only the
 * requests that change that set, in list order. Passing nullopt instead of a list ends every open
 * gesture.
 */
#include "plugin/src/shell/gesture.hpp"

#include <gtest/gtest.h>

using vremo_plugin::shell::gesture::GestureRequest;
using vremo_plugin::shell::gesture::GestureTracker;
using Requests = std::vector<GestureRequest>;

TEST(GestureTracker, OnlyTransitionsTakeEffect) {
    GestureTracker t;
    EXPECT_EQ(t.apply_gestures(Requests{{3, true}, {3, true}, {5, false}, {5, true}}),
              (Requests{{3, true}, {5, true}}));
    EXPECT_TRUE(t.contains(3));
    // An end then a new begin of the same id in one list both count.
    EXPECT_EQ(t.apply_gestures(Requests{{3, false}, {3, true}, {9, false}}),
              (Requests{{3, false}, {3, true}}));
    EXPECT_EQ(t.apply_gestures(Requests{}), Requests{});
}

TEST(GestureTracker, NoListEndsEveryOpenGesture) {
    GestureTracker t;
    (void)t.apply_gestures(Requests{{13294, true}, {0, true}});
    // Both open gestures are ended, here 0 before 13294 although 0 was opened second, and the
    // tracker is left empty.
    EXPECT_EQ(t.apply_gestures(std::nullopt), (Requests{{0, false}, {13294, false}}));
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(t.apply_gestures(std::nullopt), Requests{});
}
