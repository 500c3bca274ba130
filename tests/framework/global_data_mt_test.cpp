/*
 * Exercises GlobalData, which shares one 8-byte double through a file between instances and
 * processes. create makes any missing folders and the file. A fetch thread then polls the file
 * every poll_interval: it pushes values written by others into incoming() and writes values taken
 * from outgoing() into the file. The optional accept check drops invalid values in both
 * directions. The tests watch the thread through LogCapture messages, poke the file as a foreign
 * writer would, and bound every wait by kPatience.
 */
#include "plugin/src/framework/ipc/global_data.hpp"

#include <gtest/gtest.h>

#include "tests/support/log_capture.hpp"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "plugin/src/framework/ipc/display_scale.hpp"
#include "plugin/src/shell/log.hpp"

using namespace vremo_plugin::framework::ipc;
using namespace vremo_plugin::framework::ipc::global_data;
using vremo_plugin::framework::util::channel::Receiver;
namespace fs = std::filesystem;
namespace vlog = vremo_plugin::shell::log;
using namespace std::chrono_literals;

using test_support::LogCapture;

namespace {

// Waits only for things that must happen; the bound just keeps a broken build from hanging.
constexpr auto kPatience = 20s;
// Compared with same(), never with ==, because NaN is unequal to itself.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Options for quick tests: a 2 ms poll and the display-scale check unless display is false. The
// capacity can be shrunk to 1 so the thread's send blocks on a full channel.
GlobalDataOptions fast(bool display = true, std::size_t capacity = 1024) {
    GlobalDataOptions o;
    if (display) o.accept = display_scale::is_valid;
    o.poll_interval = 2ms;
    o.channel_capacity = capacity;
    return o;
}

class TempDir {
  public:
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "bwk-gd-XXXXXX").string();
        path_ = mkdtemp(templ.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // The shared file sits two folders below the temp folder, so create must make those folders.
    fs::path file() const { return path_ / "Vremo Audio/Brindlewick/display_scale"; }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// The raw in-memory bytes of v, as the file stores them. Tests therefore compare contents byte for
// byte, which keeps NaN and the exact bits checkable.
std::string bytes_of(double v) {
    std::string s(8, '\0');
    std::memcpy(s.data(), &v, 8);
    return s;
}

// Replaces the whole file after making its folders, so a test can plant contents before create
// runs.
void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Another party changing the word in place, as a foreign instance would.
void poke(const fs::path& p, double v) {
    // Writes 8 bytes at offset 0 without O_CREAT or O_TRUNC, so the file keeps its length and must
    // already exist. A failing ASSERT here ends only this helper, not the calling test.
    const int fd = open(p.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, &v, 8, 0), 8);
    close(fd);
}

// Bitwise equality: NaN matches NaN, while 0.0 and -0.0 differ.
bool same(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// Everything received up to and including `target`; nothing if it never came.
std::optional<std::vector<double>> recv_until(Receiver<double>& rx, double target) {
    // Polls every millisecond. Any error other than Empty, such as a closed channel, gives up at
    // once. Values that arrive before target are kept, so callers can check that no echo of their
    // own write came first.
    std::vector<double> got;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        auto r = rx.try_recv();
        if (!r) {
            if (r.error() != vremo_plugin::framework::util::channel::TryRecvError::Empty) return std::nullopt;
            std::this_thread::sleep_for(1ms);
            continue;
        }
        got.push_back(r.value());
        if (same(got.back(), target)) return got;
    }
    return std::nullopt;
}

std::unique_ptr<GlobalData> open_data(const fs::path& p, GlobalDataOptions o = fast()) {
    auto r = GlobalData::create(p, display_scale::kDefault, std::move(o));
    // Marks the test failed without stopping it and returns nullptr, so callers ASSERT on the
    // pointer.
    if (!r) ADD_FAILURE() << r.error().message;
    return r ? std::move(r).value() : nullptr;
}

} // namespace

TEST(GlobalData, FirstUseCreatesFoldersAndAnInitialisedFile) {
    TempDir tmp;
    auto data = open_data(tmp.file());
    ASSERT_TRUE(data);
    // The first value received is the one the new file was initialised with.
    EXPECT_EQ(data->incoming().recv(), 11.0);
    EXPECT_EQ(read_file(tmp.file()), bytes_of(11.0));
}

TEST(GlobalData, ExistingFileGivesTheFirstValue) {
    struct Case {
        const char* what;
        std::string contents;
        bool display; // with the display-scale check
        double first;
        std::string after; // the file once the instance is gone
    };
    // Sixteen bytes: 12.0 followed by eight filler bytes. Only the first eight are read, and the
    // rest must survive.
    const std::string longer = bytes_of(12.0) + std::string(8, '\xaa');
    const Case cases[] = {
        {"kept value", bytes_of(14.0), true, 14.0, bytes_of(14.0)},
        {"3 bytes: extended, initialised", "abc", true, 11.0, bytes_of(11.0)},
        {"empty: initialised", "", true, 11.0, bytes_of(11.0)},
        {"longer file: first 8 bytes, never truncated", longer, true, 12.0, longer},
        {"NaN ignored, file untouched", bytes_of(kNaN), true, 11.0, bytes_of(kNaN)},
        {"zero ignored", bytes_of(0.0), true, 11.0, bytes_of(0.0)},
        {"infinity ignored", bytes_of(INFINITY), true, 11.0, bytes_of(INFINITY)},
        {"out of range ignored", bytes_of(20.0), true, 11.0, bytes_of(20.0)},
        {"unchecked: NaN passed on", bytes_of(kNaN), false, kNaN, bytes_of(kNaN)},
        {"unchecked: zero passed on", bytes_of(0.0), false, 0.0, bytes_of(0.0)},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        write_file(tmp.file(), c.contents);
        {
            auto data = open_data(tmp.file(), fast(c.display));
            ASSERT_TRUE(data) << c.what;
            auto first = data->incoming().recv();
            ASSERT_TRUE(first) << c.what;
            EXPECT_TRUE(same(*first, c.first)) << c.what << ": " << *first;
        }
        // Read after the inner scope has destroyed the instance, so this is the file as the
        // instance left it. A value the check rejects is neither passed on nor overwritten.
        EXPECT_EQ(read_file(tmp.file()), c.after) << c.what;
    }
}

TEST(GlobalData, CreateFailsWhenTheFolderCannotBeMade) {
    TempDir tmp;
    // A plain file where the first folder should be makes folder creation fail.
    write_file(tmp.path() / "Vremo Audio", "a file where the folder should be");
    auto r = GlobalData::create(tmp.file(), 11.0, fast());
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().message.empty());
}

TEST(GlobalData, TwoInstancesSeeEachOthersValuesNeverTheirOwn) {
    TempDir tmp;
    auto a = open_data(tmp.file());
    auto b = open_data(tmp.file());
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->incoming().recv(), 11.0);
    ASSERT_EQ(b->incoming().recv(), 11.0);

    // nullopt from try_send means the value was accepted.
    ASSERT_EQ(a->outgoing().try_send(12.0), std::nullopt);
    EXPECT_EQ(recv_until(b->incoming(), 12.0), std::vector<double>{12.0});
    ASSERT_EQ(b->outgoing().try_send(9.5), std::nullopt);
    // Had `a` echoed its own 12.0, it would sit before 9.5.
    EXPECT_EQ(recv_until(a->incoming(), 9.5), std::vector<double>{9.5});
    ASSERT_EQ(a->outgoing().try_send(13.0), std::nullopt);
    EXPECT_EQ(recv_until(b->incoming(), 13.0), std::vector<double>{13.0});
}

TEST(GlobalData, DamagedValuesAreIgnoredBothWays) {
    TempDir tmp;
    LogCapture logs;
    auto a = open_data(tmp.file());
    ASSERT_TRUE(a);
    ASSERT_EQ(a->incoming().recv(), 11.0);

    // Values others write: each one is seen (logged) and none is passed on.
    poke(tmp.file(), kNaN);
    ASSERT_TRUE(logs.wait_for("Received incoming data value nan", 1, kPatience));
    poke(tmp.file(), 0.0);
    ASSERT_TRUE(logs.wait_for("Received incoming data value 0 ", 1, kPatience));
    poke(tmp.file(), 12.5);
    EXPECT_EQ(recv_until(a->incoming(), 12.5), std::vector<double>{12.5});

    // A value the owner sends that is no display scale is not written.
    ASSERT_EQ(a->outgoing().try_send(20.0), std::nullopt);
    // 20.0 fails the check: it is taken from outgoing and logged, but no update to 20 follows, and
    // the file ends holding 13.0.
    ASSERT_TRUE(logs.wait_for("Received outgoing data value 20", 1, kPatience));
    ASSERT_EQ(a->outgoing().try_send(13.0), std::nullopt);
    ASSERT_TRUE(logs.wait_for("Data updated to 13", 1, kPatience));
    EXPECT_EQ(logs.count("Data updated to 20"), 0);
    EXPECT_EQ(read_file(tmp.file()), bytes_of(13.0));
}

// Without the check, a NaN already in the file is passed on once. Receiving only 13.0 later shows
// it was not re-sent on every poll while it stayed in the file.
TEST(GlobalData, UncheckedNaNIsPassedOnOnceNotOnEveryPoll) {
    TempDir tmp;
    write_file(tmp.file(), bytes_of(kNaN));
    LogCapture logs;
    auto a = open_data(tmp.file(), fast(false));
    ASSERT_TRUE(a);
    auto first = a->incoming().recv();
    ASSERT_TRUE(first && std::isnan(*first));
    // The cycle that writes 12.0 reads the NaN again first.
    ASSERT_EQ(a->outgoing().try_send(12.0), std::nullopt);
    ASSERT_TRUE(logs.wait_for("Data updated to 12", 1, kPatience));
    poke(tmp.file(), 13.0);
    EXPECT_EQ(recv_until(a->incoming(), 13.0), std::vector<double>{13.0});
}

TEST(GlobalData, FileShrunkByOthersNeitherCrashesNorYieldsAValue) {
    TempDir tmp;
    LogCapture logs;
    auto a = open_data(tmp.file());
    auto b = open_data(tmp.file());
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->incoming().recv(), 11.0);
    ASSERT_EQ(b->incoming().recv(), 11.0);

    ASSERT_EQ(truncate(tmp.file().c_str(), 0), 0);
    // Truncating to zero bytes makes both fetch threads log that the file is too short. a's later
    // write restores all 8 bytes.
    ASSERT_TRUE(logs.wait_for("Ignoring shared file shorter than 8 bytes", 2, kPatience)); // both noticed
    ASSERT_EQ(a->outgoing().try_send(12.0), std::nullopt);
    EXPECT_EQ(recv_until(b->incoming(), 12.0), std::vector<double>{12.0});
    EXPECT_EQ(read_file(tmp.file()), bytes_of(12.0)); // the write made it whole again
    // a wrote 12.0 itself, so nothing is waiting in its own channel.
    EXPECT_EQ(a->incoming().try_recv_latest(), std::nullopt);
}

TEST(GlobalData, TeardownWakesASyncThreadWaitingOnAFullChannel) {
    TempDir tmp;
    LogCapture logs;
    // Capacity one and an owner that never receives: 11.0 fills the channel, so the thread is left
    // blocked trying to send 12.0, and reset must still return.
    auto a = open_data(tmp.file(), fast(true, 1));
    ASSERT_TRUE(a);
    // The first value fills the channel; the owner never takes it.
    ASSERT_TRUE(logs.wait_for("Received incoming data value 11", 1, kPatience));
    poke(tmp.file(), 12.0);
    ASSERT_TRUE(logs.wait_for("Received incoming data value 12", 1, kPatience));
    a.reset(); // hangs if the thread stays blocked on its send
    EXPECT_EQ(logs.count("Fetch thread exiting normally"), 1);
    EXPECT_EQ(logs.count("Error in global data"), 0);
}

TEST(GlobalData, TeardownDoesNotWaitOutTheSleep) {
    TempDir tmp;
    LogCapture logs;
    GlobalDataOptions slow = fast();
    // An hour-long poll, so teardown finishing at all shows the sleep is cut short.
    slow.poll_interval = 1h;
    auto a = open_data(tmp.file(), slow);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->incoming().recv(), 11.0);
    a.reset(); // would take an hour if the sleep were not interrupted
    EXPECT_EQ(logs.count("Fetch thread exiting normally"), 1);
}

TEST(GlobalData, RepeatedFailureIsLoggedOnceAndRetried) {
    TempDir tmp;
    LogCapture logs;
    auto a = open_data(tmp.file());
    ASSERT_TRUE(a);
    ASSERT_EQ(a->incoming().recv(), 11.0);
    { auto gone = std::move(a->incoming()); } // the owner's end goes away while the thread runs
    poke(tmp.file(), 12.0);
    const char* failure = "Error in global data: sending on a closed channel";
    // At least five occurrences show the thread kept retrying after the failure.
    ASSERT_TRUE(logs.wait_for(failure, 5, kPatience)); // retried...
    // Only the first failure is logged at ERROR level.
    EXPECT_EQ(logs.count(failure, "ERROR"), 1);        // ...but reported as an error once
    a.reset();
}

// Two processes: the parent and a forked child each open the file and see
// the other's values, never their own.
TEST(GlobalData, TwoProcessesShareTheValue) {
    TempDir tmp;
    write_file(tmp.file(), bytes_of(11.0)); // no first-use race between the two
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // No gtest in here: the exit code tells the parent which step failed.
        int code = 0;
        {
            auto r = GlobalData::create(tmp.file(), 11.0, fast());
            if (!r) _exit(10);
            auto& b = *r.value();
            auto until_parent = recv_until(b.incoming(), 12.5); // 11.0 first, unless 12.5 came first
            // More than two values before 12.5 would mean the child saw something besides the
            // initial 11.0.
            if (!until_parent || until_parent->size() > 2)
                code = 11;
            else if (b.outgoing().try_send(9.5))
                code = 12;
            else if (recv_until(b.incoming(), 13.0) != std::vector<double>{13.0})
                code = 13;
        }
        // _exit skips the atexit handlers and static destructors inherited from the test process.
        // b's scope has already ended, so its thread is stopped first.
        _exit(code);
    }
    auto a = open_data(tmp.file());
    ASSERT_TRUE(a);
    ASSERT_EQ(a->incoming().recv(), 11.0);
    // The parent sends 12.5, waits for the child's 9.5, then sends 13.0, which the child waits for
    // before exiting.
    ASSERT_EQ(a->outgoing().try_send(12.5), std::nullopt);
    EXPECT_EQ(recv_until(a->incoming(), 9.5), std::vector<double>{9.5});
    ASSERT_EQ(a->outgoing().try_send(13.0), std::nullopt);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // A non-zero status names the failed step: 10 for create, and 11 to 13 for the three exchanges
    // in order.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
