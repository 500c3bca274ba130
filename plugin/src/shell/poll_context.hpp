// Per-tick bookkeeping of the poll.
#pragma once

#include <map>
#include <string_view>

#include "plugin/src/framework/state/dirty.hpp"

namespace vremo_plugin::shell::poll_context {

// The flags each of the product's own state domains raised in one tick,
// built anew in every tick. [main thread]
class DirtyDomainSet {
  public:
    // Empty flags add nothing; flags for an id already present are ORed in.
    // `id` must outlive the set (a domain id is a static text).
    void insert(std::string_view id, framework::state::DirtyFlags flags) {
        if (flags.empty()) return;
        domains_[id].bits |= flags.bits;
    }
    const std::map<std::string_view, framework::state::DirtyFlags>& domains() const noexcept {
        return domains_;
    }

  private:
    std::map<std::string_view, framework::state::DirtyFlags> domains_;
};

} // namespace vremo_plugin::shell::poll_context
