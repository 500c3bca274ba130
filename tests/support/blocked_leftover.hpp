// A leftover thread blocked in a read that only the test ends, as a folder
// scan blocks in the listing of a folder that does not answer. With a byte
// already written it ends at once: a finished leftover not yet joined.
#pragma once

#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/os/leftovers.hpp"

namespace test_support {

class BlockedLeftover final : public vremo_plugin::platform::os::Leftover {
  public:
    BlockedLeftover(int fd, int told_fd)
        : told_fd_(told_fd), thread_(vremo_plugin::platform::os::start_thread_holding_library([this, fd] {
              char byte;
              (void)!read(fd, &byte, 1);
              finished_.store(true, std::memory_order_release);
          })) {}
    ~BlockedLeftover() override { join(); }
    bool finished() const noexcept override {
        tell_if_foreign();
        return finished_.load(std::memory_order_acquire);
    }
    // Like a listing stuck in the system, it cannot be told to stop; being
    // told is written to `told_fd` (when not -1), as is any look at it from
    // another process (a forked child's copy).
    void stop() noexcept override {
        if (told_fd_ >= 0) (void)!write(told_fd_, "s", 1);
    }
    void join() noexcept override {
        tell_if_foreign();
        if (thread_.joinable()) thread_.join();
    }

  private:
    void tell_if_foreign() const noexcept {
        if (told_fd_ >= 0 && !ours()) (void)!write(told_fd_, "o", 1);
    }

    int told_fd_;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

} // namespace test_support
