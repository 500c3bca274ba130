// A thread that outlives its instance keeps the library's code loaded for as
// long as it runs, and the host's unload does not wait for it.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

// Waits (for a state, with a generous bound) until the probe is unloaded,
// which happens once its blocked thread has ended.
bool unloaded_once_its_thread_ends() {
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (loaded() && std::chrono::steady_clock::now() < patience)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !loaded();
}

} // namespace

TEST(Leftovers, AThreadLeftBlockedHoldsItsLibraryUntilItEndsAndTheUnloadDoesNotWait) {
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    void* library = dlopen(LEFTOVER_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto leave = reinterpret_cast<void (*)(int, int)>(dlsym(library, "probe_leave_blocked_thread"));
    ASSERT_NE(leave, nullptr);
    leave(pipe_fds[0], -1);

    // Returns while the thread still blocks (a wait would hang here), and
    // leaves the code it runs in place.
    ASSERT_EQ(dlclose(library), 0);
    EXPECT_TRUE(loaded());

    // Once it has ended, the library goes at the next unload; its list of
    // leftovers joins the thread then.
    ASSERT_EQ(write(pipe_fds[1], "x", 1), 1);
    EXPECT_TRUE(unloaded_once_its_thread_ends());
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

// A forked child (a host starting a tool, a crash reporter) holds a copy of
// the list but none of its threads: its exit neither tells them to stop nor
// looks at them, let alone waits for them.
TEST(Leftovers, AForkedChildsExitWaitsForNoneOfItsParentsThreads) {
    int blocker[2], told[2];
    ASSERT_EQ(pipe2(blocker, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(told, O_CLOEXEC | O_NONBLOCK), 0);
    void* library = dlopen(LEFTOVER_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto leave = reinterpret_cast<void (*)(int, int)>(dlsym(library, "probe_leave_blocked_thread"));
    ASSERT_NE(leave, nullptr);
    leave(blocker[0], told[1]);

    // Each child ends through exit() and the static destructors.
    for (int i = 0; i < 5; ++i) {
        const pid_t pid = fork();
        if (pid == 0) std::exit(0);
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
#ifndef __SANITIZE_ADDRESS__
        // (LeakSanitizer's last look in a child counts what only the
        // parent's threads hold as leaked, and fails the exit.)
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
    }
    char byte = 0;
    EXPECT_EQ(read(told[0], &byte, 1), -1)
        << "a child looked at or stopped its parent's thread: '" << byte << "'";

    ASSERT_EQ(write(blocker[1], "x", 1), 1);
    ASSERT_EQ(dlclose(library), 0);
    EXPECT_TRUE(unloaded_once_its_thread_ends());
    for (int fd : {blocker[0], blocker[1], told[0], told[1]})
        close(fd);
}
