// Main-thread change notification of state domains: a broadcaster ORs flag
// bits into every live subscriber's cell; each subscriber consumes its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vremo_plugin::framework::state {

struct DirtyFlags {
    uint8_t bits = 0;

    static constexpr uint8_t EDITOR = 1;  // the editor must receive the domain again
    static constexpr uint8_t CONTENT = 2; // content or undo head changed since the last step assembly
    static constexpr uint8_t ALL = EDITOR | CONTENT;

    constexpr bool empty() const noexcept { return bits == 0; }
    constexpr bool contains(uint8_t mask) const noexcept { return (bits & mask) == mask; }
    constexpr bool operator==(const DirtyFlags&) const = default;
};

// Subscriber side. [main thread]
class DirtyFlagsCell {
  public:
    // Returns the flags under `mask` and clears exactly those bits.
    DirtyFlags consume(uint8_t mask) noexcept {
        const uint8_t taken = bits_ & mask;
        bits_ = static_cast<uint8_t>(bits_ & ~mask & DirtyFlags::ALL);
        return {taken};
    }
    DirtyFlags peek() const noexcept { return {bits_}; }
    void add(uint8_t bits) noexcept { bits_ = static_cast<uint8_t>((bits_ | bits) & DirtyFlags::ALL); }

  private:
    uint8_t bits_ = 0;
};

using DirtyFlagsReceiver = std::shared_ptr<DirtyFlagsCell>;

// Sender side: weak references to the subscribers, in subscription order. [main thread]
class DirtyBroadcast {
  public:
    DirtyFlagsReceiver subscribe() {
        auto cell = std::make_shared<DirtyFlagsCell>();
        subscribers_.push_back(cell);
        return cell;
    }

    // ORs `flags` into every live subscriber and forgets the dropped ones.
    DirtyBroadcast& operator|=(DirtyFlags flags) {
        std::erase_if(subscribers_, [&](const std::weak_ptr<DirtyFlagsCell>& weak) {
            auto cell = weak.lock();
            if (!cell) return true;
            cell->add(flags.bits);
            return false;
        });
        return *this;
    }

    size_t subscriber_count() const noexcept { return subscribers_.size(); }

  private:
    std::vector<std::weak_ptr<DirtyFlagsCell>> subscribers_;
};

} // namespace vremo_plugin::framework::state
