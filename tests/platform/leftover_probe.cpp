// A library that leaves a thread behind, blocked in a read that only the test
// ends, as a folder scan blocks in the listing of a folder that does not
// answer. The test loads and unloads it as a host would.
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>

#include "platform/os/leftovers.hpp"

namespace {

using namespace vremo_plugin::platform::os;

class Blocked final : public Leftover {
  public:
    Blocked(int fd, int told_fd)
        : told_fd_(told_fd), thread_(start_thread_holding_library([this, fd] {
              char byte;
              (void)!read(fd, &byte, 1);
              finished_.store(true, std::memory_order_release);
          })) {}
    ~Blocked() override { join(); }
    bool finished() const noexcept override { return finished_.load(std::memory_order_acquire); }
    // Like a listing stuck in the system, it cannot be told to stop; being
    // told is written to `told_fd` (when not -1).
    void stop() noexcept override {
        if (told_fd_ >= 0) (void)!write(told_fd_, "s", 1);
    }
    void join() noexcept override {
        if (thread_.joinable()) thread_.join();
    }

  private:
    int told_fd_;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

} // namespace

extern "C" __attribute__((visibility("default"))) void probe_leave_blocked_thread(int fd, int told_fd) {
    Leftovers::instance().adopt(std::make_shared<Blocked>(fd, told_fd));
}
