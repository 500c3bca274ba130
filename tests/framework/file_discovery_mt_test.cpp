#include "plugin/src/framework/io/file/discovery.hpp"

#include <gtest/gtest.h>

#include "tests/support/log_capture.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

#include "plugin/src/shell/log.hpp"

using namespace vremo_plugin::framework::io::file;
using namespace vremo_plugin::framework::io::file::discovery;
namespace fs = std::filesystem;
using test_support::LogCapture;
namespace vlog = vremo_plugin::shell::log;
using namespace std::chrono_literals;

namespace {

// Scans every 3 ms instead of every 5.5 s.
constexpr DiscoveryTiming kFast{1ms, 3};
// Waits only for things that must happen; the bound just keeps a broken build from hanging.
constexpr auto kPatience = 20s;

class TempDir {
  public:
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "bwk-disc-XXXXXX").string();
        path_ = mkdtemp(templ.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

struct FakeHost {
    FakeHost() {
        host.host_data = this;
        host.request_callback = [](const clap_host_t* h) {
            static_cast<FakeHost*>(h->host_data)->callbacks.fetch_add(1, std::memory_order_relaxed);
        };
    }
    vremo_plugin::framework::host::CallbackRequester requester() const {
        return vremo_plugin::framework::host::CallbackRequester(&host);
    }
    clap_host_t host{};
    std::atomic<int> callbacks{0};
};

template <class Pred>
bool eventually(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Waits for a tree that satisfies `pred`; each tree the test sees comes from one pass.
template <class Pred>
std::optional<FileFolder> tree_where(FileTreeDiscoverer& d, Pred pred, int* seen = nullptr) {
    std::optional<FileFolder> found;
    eventually([&] {
        while (auto r = d.receiver().try_recv()) {
            if (seen) ++*seen;
            if (pred(r.value())) {
                found = std::move(r).value();
                return true;
            }
        }
        return false;
    });
    return found;
}

} // namespace

TEST(FileTreeDiscoverer, SendsTreesWithACallbackEachAndPicksUpANewFolder) {
    TempDir tmp;
    const fs::path root = tmp.path() / "Presets";
    FakeHost host;
    int seen = 0;
    {
        auto d = FileTreeDiscoverer::spawn_extensions(root, {"bwk"}, host.requester(), kFast);
        // Missing folder: empty trees, no error.
        auto first = tree_where(d, [](const FileFolder&) { return true; }, &seen);
        ASSERT_TRUE(first);
        EXPECT_EQ(*first, (FileFolder{"Presets", {}, {}}));

        fs::create_directories(root / "Pads");
        std::ofstream(root / "Pads/Soft.BWK") << "x";
        auto later = tree_where(
            d, [](const FileFolder& t) { return !t.folders.empty() && !t.folders[0].files.empty(); }, &seen);
        ASSERT_TRUE(later);
        EXPECT_EQ(*later, (FileFolder{"Presets", {FileFolder{"Pads", {}, {FileLeaf{"Soft.BWK"}}}}, {}}));
    }
    // Joined: every tree the test took had its callback requested.
    EXPECT_GE(host.callbacks.load(), seen);
    EXPECT_GE(seen, 2);
}

TEST(FileTreeDiscoverer, FailedScanLogsAndAsksForNoCallback) {
    TempDir tmp;
    std::ofstream(tmp.path() / "Presets") << "not a folder";
    LogCapture logs;
    FakeHost host;
    auto d = FileTreeDiscoverer::spawn_extensions(tmp.path() / "Presets", {"bwk"}, host.requester(), kFast);
    ASSERT_TRUE(eventually([&] { return logs.count("Error scanning directory: Not a directory") >= 3; }));
    EXPECT_EQ(host.callbacks.load(), 0);
    EXPECT_EQ(d.receiver().try_recv().error(), vremo_plugin::framework::util::channel::TryRecvError::Empty);
}

TEST(FileTreeDiscoverer, DropDoesNotWaitOutTheSleep) {
    TempDir tmp;
    FakeHost host;
    // One scan at once, then an hour's sleep: the drop must interrupt it.
    auto d = FileTreeDiscoverer::spawn_extensions(tmp.path() / "Presets", {"bwk"}, host.requester(),
                                                  DiscoveryTiming{1h, 11});
    ASSERT_TRUE(tree_where(d, [](const FileFolder&) { return true; }));
    auto moved = std::move(d); // the moved-from shell has nothing to stop
}
