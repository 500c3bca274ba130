// Long work on a helper thread (a folder scan, sorting and menu building for
// thousands of files) that its owner may abandon at any moment: the work
// looks at a StopCheck in its loops, which throws Stopped once the owner has
// asked it to stop, and the thread's loop catches that and ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace vremo_plugin::framework::util {

// Not a std::exception, so that no handler of real failures takes it for one.
struct Stopped {};

// A view of a flag that another thread raises; the default one never stops.
// The flag must outlive the check.
class StopCheck {
  public:
    StopCheck() = default;
    explicit StopCheck(const std::atomic<bool>& flag) noexcept : flag_(&flag) {}

    bool requested() const noexcept { return flag_ && flag_->load(std::memory_order_relaxed); }
    // Throws Stopped once a stop was asked for. One relaxed load: cheap
    // enough for every entry of a loop.
    void operator()() const {
        if (requested()) throw Stopped{};
    }

  private:
    const std::atomic<bool>* flag_ = nullptr;
};

// `less` for a sort that may be abandoned: it looks at `stop` every 1024
// comparisons. The count lives outside because a sort copies its comparison.
template <class Less> auto stoppable_less(Less less, StopCheck stop, uint32_t& count) {
    return [less = std::move(less), stop, &count](const auto& a, const auto& b) {
        if ((++count & 1023u) == 0) stop();
        return less(a, b);
    };
}

} // namespace vremo_plugin::framework::util
