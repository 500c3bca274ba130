// Keeps the pointer over the same point of the page when the page's zoom
// grows or shrinks the view around its top-left corner. The arithmetic is
// portable; the platform reads and moves the pointer (Pointer).
//
// A zoom step moves the pointer to whole pixels; the fraction it rounded
// away is kept with the position it moved to. The next step starts from the
// exact point when the pointer is still there, so zooming in and back out
// without touching the mouse returns it exactly; once the mouse has moved,
// the pointer's own position counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "platform/editor/log_level.hpp"

namespace vremo_plugin::platform::editor::pointer_zoom {

// Screen coordinates: origin at the top-left, y growing downwards.
struct Point {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Point&) const = default;
};

struct Origin {
    double x = 0.0;
    double y = 0.0;
};

// Where the last step put the pointer, and the fraction it rounded away.
struct Remainder {
    double dx = 0.0;
    double dy = 0.0;
    Point target;
    bool operator==(const Remainder&) const = default;
};

class Pointer {
  public:
    virtual ~Pointer() = default;
    // The view's top-left corner on the screen; none when it cannot be found.
    virtual std::optional<Origin> view_origin() = 0;
    // The pointer's position in whole pixels.
    virtual Result<Point> position() = 0;
    virtual Status move_to(Point point) = 0;
};

// What went wrong, for the log.
struct Failure {
    LogLevel level;
    std::string message;
    bool operator==(const Failure&) const = default;
};

class ZoomPointerMover {
  public:
    // Moves the pointer for a zoom by `ratio` (new zoom / old zoom).
    std::optional<Failure> move_for_zoom(Pointer& pointer, double ratio);
    // The next step starts from the pointer's real position.
    void forget_remainder() noexcept { remainder_.reset(); }
    const std::optional<Remainder>& remainder() const noexcept { return remainder_; }

  private:
    std::optional<Remainder> remainder_;
};

// `value` rounded half away from zero into int32_t, saturating; NaN gives 0.
int32_t round_saturating(double value);

} // namespace vremo_plugin::platform::editor::pointer_zoom
