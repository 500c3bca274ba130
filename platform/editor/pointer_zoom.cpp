/*
 * Moves the pointer so it stays over the same page point when zoom scales the view about its
 * screen origin, keeping the rounded-away fraction between steps so repeated zooms do not drift.
 */
#include "platform/editor/pointer_zoom.hpp"

#include <cmath>
#include <limits>
#include <utility>

namespace vremo_plugin::platform::editor::pointer_zoom {

int32_t round_saturating(double value) {
    // NaN has no nearest integer, so it maps to 0; the clamps below keep the cast defined for
    // infinities and huge values.
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(rounded);
}

std::optional<Failure> ZoomPointerMover::move_for_zoom(Pointer& pointer, double ratio) {
    // Taken out first, so any failure below also drops the remainder and the next step starts from
    // the real position.
    const std::optional<Remainder> last = std::exchange(remainder_, std::nullopt);
    const auto origin = pointer.view_origin();
    if (!origin)
        return Failure{LogLevel::Warn,
                       "Error moving mouse cursor: could not determine WebView screen origin"};
    auto read = pointer.position();
    if (!read) return Failure{LogLevel::Error, "Error moving mouse cursor: " + read.error().message};
    const Point p = read.value();

    // Still where the last step put it: start from the exact point it aimed at.
    double cx = p.x, cy = p.y;
    if (last && last->target == p) {
        cx = last->target.x + last->dx;
        cy = last->target.y + last->dy;
    }
    // Example: origin 0, pointer 3, ratio 1.5 gives 4.5, moved to 5 with remainder -0.5; zooming
    // back by 2/3 starts from 4.5 and returns exactly 3.
    const double qx = origin->x + ratio * (cx - origin->x);
    const double qy = origin->y + ratio * (cy - origin->y);
    const Point n{round_saturating(qx), round_saturating(qy)};
    if (n != p) {
        if (auto moved = pointer.move_to(n); !moved)
            return Failure{LogLevel::Error, "Error moving mouse cursor: " + moved.error().message};
    }
    remainder_ = Remainder{qx - n.x, qy - n.y, n};
    return std::nullopt;
}

} // namespace vremo_plugin::platform::editor::pointer_zoom
