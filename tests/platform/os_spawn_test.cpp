// Starting child processes: a child holds exactly the descriptors it was
// given (whatever the parent left open), the environment it was given, and
// no blocked or ignored signal of the parent's; failures name their call.
#include "platform/os/desktop_opener.hpp"
#include "platform/os/errno_text.hpp"
#include "platform/os/fd.hpp"
#include "platform/os/spawn.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace os = vremo_plugin::platform::os;
namespace fs = std::filesystem;

namespace {

// Gives what a descriptor of this process points at, read from /proc/self/fd. The zeroed buffer
// and the one byte kept free make the result end in NUL, and a failed read gives an empty string.
std::string link_of(int fd) {
    char target[256] = {};
    (void)!readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    return target;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The parent's state the child must not take over: a descriptor without
// close-on-exec, a blocked and an ignored signal.
class ParentMess : public ::testing::Test {
  protected:
    void SetUp() override {
        // Opened without O_CLOEXEC, so an exec keeps it open, yet the child's report must not show
        // it.
        stray_ = os::Fd(open("/dev/null", O_RDONLY));
        ASSERT_TRUE(stray_);
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        pipe_read_ = os::Fd(ends[0]);
        // F_DUPFD_CLOEXEC with 10 puts the write end at the lowest free descriptor from 10 up,
        // away from 3, so a pipe seen on the child's fd 3 can only come from the explicit mapping.
        pipe_write_ = os::Fd(fcntl(ends[1], F_DUPFD_CLOEXEC, 10));
        ::close(ends[1]);
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        // The old mask is kept for TearDown, which restores it along with SIGUSR2's old handler.
        ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &old_mask_), 0);
        old_usr2_ = signal(SIGUSR2, SIG_IGN);
        // REPORT names the file the reporter writes to; it is set here for the inherited
        // environment and given again in the explicit one.
        setenv("REPORT", report_.c_str(), 1);
        setenv("SPAWN_TEST_INHERITED", "yes", 1);
    }
    void TearDown() override {
        pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
        signal(SIGUSR2, old_usr2_);
        unsetenv("REPORT");
        unsetenv("SPAWN_TEST_INHERITED");
    }

    // Waits for the child to end, then reads what it reported.
    std::string report_of(pid_t pid) {
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        // The reporter must exit with 0; any other status fails the test before the report is
        // read.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return read_file(report_);
    }

    // Declared before report_, which is built from its path, because members are initialised in
    // declaration order.
    test_support::TempDir tmp_;
    const fs::path report_ = tmp_.path() / "report";
    os::Fd stray_, pipe_read_, pipe_write_;
    sigset_t old_mask_{};
    sighandler_t old_usr2_ = SIG_DFL;
};

// Nothing blocked, nothing ignored.
const std::string kCleanSignals = "SigBlk:\nSigIgn:\n";

} // namespace

TEST_F(ParentMess, TheChildHoldsOnlyTheDescriptorsAndEnvironmentItWasGiven) {
    // The child's fd 2 is inherited, so it must point where this process's stderr points.
    const std::string err = link_of(2);
    // The expected report shows SPAWN_TEST_GIVEN but not SPAWN_TEST_INHERITED, so a given
    // environment replaces the parent's instead of adding to it.
    const std::vector<std::string> environment = {"REPORT=" + report_.string(), "SPAWN_TEST_GIVEN=1"};
    struct Row {
        const char* what;
        std::vector<os::ChildFd> fds;
        const std::vector<std::string>* environment;
        std::string fds_seen, env_seen;
    };
    // A ChildFd's place in the list is the descriptor number it gets in the child, so
    // parent(pipe_write_) at place 3 becomes fd 3. Neither stray_ nor the pipe's read end appears
    // in any expected report.
    const Row rows[] = {
        {"standard streams from /dev/null or the parent, a pipe on 3, a given environment",
         {os::ChildFd::dev_null(), os::ChildFd::dev_null(), os::ChildFd::inherited(),
          os::ChildFd::parent(pipe_write_.get())},
         &environment,
         "fd 0 /dev/null\nfd 1 /dev/null\nfd 2 " + err + "\nfd 3 " + link_of(pipe_write_.get()) + "\n",
         "env SPAWN_TEST_GIVEN=1\n"},
        {"the parent's environment, nothing past the standard streams",
         {os::ChildFd::dev_null(), os::ChildFd::inherited(), os::ChildFd::inherited()},
         nullptr,
         "fd 0 /dev/null\nfd 1 " + link_of(1) + "\nfd 2 " + err + "\n",
         "env SPAWN_TEST_INHERITED=yes\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Removed first so that a report left by the previous row cannot pass for this one.
        fs::remove(report_);
        // "a b" and "$(x)" must come back unchanged in argv, so arguments reach the program as
        // they are, with no splitting or expansion.
        const os::Spawned child =
            os::spawn({FD_REPORTER, {"reporter", "a b", "$(x)"}, row.fds, row.environment});
        ASSERT_TRUE(child) << child.failed_call << ": " << os::errno_text(child.error);
        EXPECT_EQ(report_of(child.pid), "argv a b $(x)\n" + row.fds_seen + kCleanSignals + row.env_seen);
    }
}

// The opener's only argument is the URL, with its '?' and '&' unchanged, and all three of the
// child's standard streams are /dev/null.
TEST_F(ParentMess, TheDesktopOpenerAsTheCallersChildHearsNothingOfIt) {
    // As the editor's helper starts it for a link: output discarded, the
    // caller waits for it.
    const os::OpenStarted started =
        os::open_with_desktop({"https://example.com/?a=1&b", FD_REPORTER, false, true});
    // An empty error means the start succeeded.
    ASSERT_EQ(started.error, "");
    ASSERT_GT(started.pid, 0);
    EXPECT_EQ(started.program, FD_REPORTER);
    EXPECT_EQ(report_of(started.pid), "argv https://example.com/?a=1&b\nfd 0 /dev/null\nfd 1 /dev/null\n"
                                      "fd 2 /dev/null\n" +
                                          kCleanSignals + "env SPAWN_TEST_INHERITED=yes\n");
}

TEST(Spawn, FailuresNameTheirCall) {
    struct Row {
        os::SpawnRequest request;
        int error;
        std::string call;
    };
    // A missing program is reported as posix_spawn failing with ENOENT, while the bad mapping
    // fails earlier, in adddup2, with EINVAL.
    const Row rows[] = {
        {{"/no/such/program", {"x"}, {os::ChildFd::dev_null()}, nullptr}, ENOENT, "posix_spawn"},
        // A source below the child's descriptor count could be overwritten
        // before it is copied.
        {{FD_REPORTER, {"x"}, {os::ChildFd::dev_null(), os::ChildFd::parent(0)}, nullptr},
         EINVAL,
         "posix_spawn_file_actions_adddup2"},
    };
    for (const Row& row : rows) {
        const os::Spawned child = os::spawn(row.request);
        EXPECT_FALSE(child);
        EXPECT_EQ(child.error, row.error);
        EXPECT_EQ(std::string(child.failed_call), row.call);
        // A failed start leaves no pid: it stays -1.
        EXPECT_EQ(child.pid, -1);
    }
    // The opener's failure is text naming the program it could not find.
    EXPECT_EQ(os::open_with_desktop({"/tmp", "/no/such/opener", false, true}).error,
              "/no/such/opener: program not found");
}

// An Fd owns its descriptor: a move empties the source, release hands the number back without
// closing it, and reset takes one again.
TEST(Fd, ClosesWhatItOwnsOnceAndHandsOverOnRequest) {
    const int raw = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        os::Fd owner(raw);
        os::Fd moved(std::move(owner));
        EXPECT_FALSE(owner);
        EXPECT_EQ(moved.get(), raw);
        const int released = moved.release();
        EXPECT_EQ(released, raw);
        EXPECT_FALSE(moved);
        moved.reset(released);
        EXPECT_EQ(moved.close(), 0);
        // The second close returns 0 because nothing is held any more, and fcntl failing
        // afterwards shows the descriptor really was closed.
        EXPECT_EQ(moved.close(), 0) << "nothing held";
        EXPECT_EQ(fcntl(raw, F_GETFD), -1);
    }
    // 9999 is not open here, and close returns the error number itself, EBADF, not -1.
    os::Fd bad(9999);
    EXPECT_EQ(bad.close(), EBADF);
    // errno_text turns an error number into the system's message for it.
    EXPECT_EQ(os::errno_text(ENOENT), "No such file or directory");
}
