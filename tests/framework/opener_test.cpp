// Opening the preset folder: the opener gets exactly the folder as one
// argument (no shell in between), none of the host's descriptors, and leaves
// no child behind to reap.
#include "plugin/src/framework/io/opener.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/temp_dir.hpp"

using vremo_plugin::framework::io::opener::open_folder;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string read_when_there(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(OpenFolder, RunsTheOpenerWithTheFolderAloneAndNothingInherited) {
    test_support::TempDir tmp;
    const fs::path report = tmp.path() / "report";
    // A stand-in opener that reports its arguments and whether it holds the
    // descriptor the test leaves open (without close-on-exec) below.
    const fs::path opener = tmp.path() / "fake-opener";
    {
        std::ofstream script(opener);
        script << "#!/bin/sh\n"
               << "{ printf 'arg:%s\\n' \"$@\"; [ -e /proc/$$/fd/$LEAK_FD ] && echo leaked; } > '"
               << report.string() << ".tmp'\n"
               << "mv '" << report.string() << ".tmp' '" << report.string() << "'\n";
    }
    fs::permissions(opener, fs::perms::owner_all);

    const int leak = open("/dev/null", O_RDONLY); // inherited by default
    ASSERT_GE(leak, 3);
    setenv("LEAK_FD", std::to_string(leak).c_str(), 1);

    const fs::path folder = tmp.path() / "My \"Presets\"; $(touch pwned) `x` & *";
    fs::create_directory(folder);
    const auto status = open_folder(folder, opener.string());
    close(leak);
    ASSERT_TRUE(status) << status.error().message;

    // The intermediate was reaped before the call returned; the opener runs
    // in a session of its own and is no child of ours.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    EXPECT_EQ(read_when_there(report), "arg:" + folder.string() + "\n");
    EXPECT_FALSE(fs::exists(tmp.path() / "pwned"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST(OpenFolder, AMissingOpenerFailsAtOnce) {
    const auto status = open_folder("/tmp", "no-such-opener-anywhere");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, "no-such-opener-anywhere: program not found");
}
