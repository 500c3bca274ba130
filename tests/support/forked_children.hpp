// Children forked one after the other, each running the test's code and
// ending with code 0, for tests of what a forked child may do.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

// ThreadSanitizer cannot follow a child of a multi-threaded process that
// starts threads (it ends the child, or, told not to, takes a thread handle
// the child is given again for a duplicate and aborts): there the children
// only do what starts none.
#ifdef __SANITIZE_THREAD__
inline constexpr bool kForkedChildMayStartThreads = false;
#else
inline constexpr bool kForkedChildMayStartThreads = true;
#endif

struct ForkedChildren {
    int forked = 0;
    int signalled = 0; // ended by a signal, as an abort does
    int failed = 0;    // ended with another code than 0 (or could not be forked)
    int hung = 0;      // not ended within the patience, and killed
};

// Forks up to `forks` children, each running `body` and then _exit(0) (a
// child's exit would run the test program's own static destructors); stops
// at the first that does not end so. The minute's patience only keeps a broken
// build from hanging the test.
inline ForkedChildren fork_children(int forks, const std::function<void()>& body) {
    ForkedChildren children;
    while (children.forked < forks && !children.signalled && !children.failed && !children.hung) {
        const pid_t pid = fork();
        if (pid < 0) {
            ++children.failed;
            break;
        }
        if (pid == 0) {
            body();
            _exit(0);
        }
        ++children.forked;
        int status = 0;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        pid_t ended;
        while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (ended != pid) {
            ++children.hung;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        } else if (WIFSIGNALED(status)) {
            ++children.signalled;
        } else if (WEXITSTATUS(status) != 0) {
            ++children.failed;
        }
    }
    return children;
}

} // namespace test_support
