/*
 * Applies a tick's gesture requests to the set of open gestures, keeping only those that change
 * it.
 */
#include "plugin/src/shell/gesture.hpp"

namespace vremo_plugin::shell::gesture {

std::vector<GestureRequest>
GestureTracker::apply_gestures(const std::optional<std::vector<GestureRequest>>& requests) {
    std::vector<GestureRequest> effective;
    if (!requests) {
        for (uint32_t id : open_)
            effective.emplace_back(id, false);
        open_.clear();
        return effective;
    }
    for (const auto& [id, begin] : *requests) {
        // A begin counts only when it inserts the id, and an end only when it erases one. For
        // example, begin 3, begin 3, end 3, end 3 yields just begin 3 and end 3.
        if (begin ? open_.insert(id).second : open_.erase(id) == 1) effective.emplace_back(id, begin);
    }
    return effective;
}

} // namespace vremo_plugin::shell::gesture
