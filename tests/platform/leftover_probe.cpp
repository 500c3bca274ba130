// A library that leaves a thread behind, blocked in a read that only the test
// ends. The test loads and unloads it as a host would.
#include <memory>

#include "platform/os/leftovers.hpp"
#include "tests/support/blocked_leftover.hpp"

extern "C" __attribute__((visibility("default"))) void probe_leave_blocked_thread(int fd, int told_fd) {
    vremo_plugin::platform::os::Leftovers::instance().adopt(
        std::make_shared<test_support::BlockedLeftover>(fd, told_fd));
}
