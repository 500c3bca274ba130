// A thread that outlives its instance keeps the library's code loaded for as
// long as it runs, and the host's unload does not wait for it.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

bool loaded() {
    void* handle = dlopen(LEFTOVER_PROBE, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!handle) return false;
    // Dropped at once: this reference is only a look, and the dlclose is
    // where the loader unloads a library that nothing holds any more.
    dlclose(handle);
    return true;
}

} // namespace

TEST(Leftovers, AThreadLeftBlockedHoldsItsLibraryUntilItEndsAndTheUnloadDoesNotWait) {
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    void* library = dlopen(LEFTOVER_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto leave = reinterpret_cast<void (*)(int)>(dlsym(library, "probe_leave_blocked_thread"));
    ASSERT_NE(leave, nullptr);
    leave(pipe_fds[0]);

    // Returns while the thread still blocks (a wait would hang here), and
    // leaves the code it runs in place.
    ASSERT_EQ(dlclose(library), 0);
    EXPECT_TRUE(loaded());

    // Once it has ended, the library goes at the next unload; its list of
    // leftovers joins the thread then.
    ASSERT_EQ(write(pipe_fds[1], "x", 1), 1);
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (loaded() && std::chrono::steady_clock::now() < patience)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(loaded());
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}
