#pragma once

#include <cstddef>

namespace counting_malloc {

// Counts allocations and frees made on this thread during its life.
class Scope {
  public:
    Scope();
    ~Scope();
    size_t count() const;

  private:
    size_t before_;
};

} // namespace counting_malloc
