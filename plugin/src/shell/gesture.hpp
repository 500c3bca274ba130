// The field ids with an open editor gesture, and which begin and end requests
// of a tick take effect.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace vremo_plugin::shell::gesture {

// (field id, true for a begin / false for an end)
using GestureRequest = std::pair<uint32_t, bool>;

class GestureTracker {
  public:
    // Applies the requests in order and answers those that took effect: a
    // begin of an id not open, an end of an id that is. Without a list (no
    // editor open) every open gesture ends, in id order.
    std::vector<GestureRequest> apply_gestures(const std::optional<std::vector<GestureRequest>>& requests);

    bool contains(uint32_t id) const { return open_.contains(id); }
    bool empty() const noexcept { return open_.empty(); }

  private:
    std::set<uint32_t> open_;
};

} // namespace vremo_plugin::shell::gesture
