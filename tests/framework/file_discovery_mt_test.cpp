#include "plugin/src/framework/io/file/discovery.hpp"

#include <gtest/gtest.h>

#include "tests/support/blocked_leftover.hpp"
#include "tests/support/forked_children.hpp"
#include "tests/support/log_capture.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "platform/os/leftovers.hpp"
#include "plugin/src/framework/ipc/global_data.hpp"
#include "plugin/src/shell/log.hpp"

using namespace vremo_plugin::framework::io::file;
using namespace vremo_plugin::framework::io::file::discovery;
using vremo_plugin::framework::ipc::global_data::GlobalData;
using vremo_plugin::platform::os::Leftover;
using vremo_plugin::platform::os::Leftovers;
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
    vremo_plugin::framework::host::CallbackRequester requester() {
        return vremo_plugin::framework::host::CallbackRequester(&relay);
    }
    clap_host_t host{};
    vremo_plugin::framework::host::CallbackRelay relay{&host};
    std::atomic<int> callbacks{0};
};

template <class Pred> bool eventually(Pred pred) {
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
            if (pred(r.value()->tree)) {
                found = r.value()->tree;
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
        auto first = tree_where(
            d, [](const FileFolder&) { return true; }, &seen);
        ASSERT_TRUE(first);
        EXPECT_EQ(*first, (FileFolder{"Presets", {}, {}}));

        fs::create_directories(root / "Pads");
        std::ofstream(root / "Pads/Soft.BWK") << "x";
        auto later = tree_where(
            d, [](const FileFolder& t) { return !t.folders.empty() && !t.folders[0].files.empty(); }, &seen);
        ASSERT_TRUE(later);
        EXPECT_EQ(*later, (FileFolder{"Presets", {FileFolder{"Pads", {}, {FileLeaf{"Soft.BWK"}}}}, {}}));
    }
    // Dropped: every tree the test took had its callback requested (the drop
    // waits for a send and its callback under way).
    EXPECT_GE(host.callbacks.load(), seen);
    EXPECT_GE(seen, 2);
}

// An unchanged folder is not handed over again: the main thread keeps the
// tree it has, and is not called for it. Each scan opens the root folder,
// which is how the test counts scans.
TEST(FileTreeDiscoverer, AnUnchangedFolderIsSentOnce) {
    TempDir tmp;
    const fs::path root = tmp.path() / "Presets";
    fs::create_directories(root);
    std::ofstream(root / "B.bwk") << "x";
    std::ofstream(root / "a.bwk") << "x";
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, root.c_str(), IN_OPEN), 0);
    int opened = 0;
    const auto count_opens = [&] {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                opened += event->len == 0; // the root itself, not an entry in it
                at += sizeof(inotify_event) + event->len;
            }
        return opened;
    };

    FakeHost host;
    int seen = 0;
    {
        auto d = FileTreeDiscoverer::spawn_extensions(root, {"bwk"}, host.requester(), kFast);
        // Six scans begun: five ended, each after a send if it sent.
        ASSERT_TRUE(eventually([&] { return count_opens() >= 6; }));
        while (auto r = d.receiver().try_recv()) {
            ++seen;
            // Sorted (and its menu built) on the discovery thread.
            ASSERT_EQ(r.value()->keys.size(), 2u);
            EXPECT_EQ(r.value()->keys[0].path(), FlatPath{"a.bwk"});
        }
        EXPECT_EQ(seen, 1);
        EXPECT_EQ(host.callbacks.load(), 1);

        std::ofstream(root / "c.bwk") << "x";
        ASSERT_TRUE(tree_where(d, [](const FileFolder& t) { return t.files.size() == 3; }));
    }
    close(watch);
    EXPECT_EQ(host.callbacks.load(), 2);
}

// Folders too deep for the menu are left out of it, which an instance logs
// once, however often the folder changes.
TEST(FileTreeDiscoverer, AMenuTooDeepIsLoggedOnce) {
    TempDir tmp;
    const fs::path root = tmp.path() / "Presets";
    fs::create_directories(root / "A" / "B");
    std::ofstream(root / "A" / "B" / "deep.bwk") << "x";
    LogCapture logs;
    FakeHost host;
    {
        auto d =
            FileTreeDiscoverer::spawn_extensions(root, {"bwk"}, host.requester(), kFast,
                                                 TreeViewOptions{std::nullopt, MenuTexts{"P:", "None", 2}});
        std::optional<SharedTree> first;
        ASSERT_TRUE(eventually([&] { return (first = d.receiver().try_recv_latest()).has_value(); }));
        EXPECT_EQ((*first)->menu_folders_left_out, 1u);
        std::ofstream(root / "A" / "B" / "deeper.bwk") << "x";
        ASSERT_TRUE(tree_where(
            d, [](const FileFolder& t) { return t.folders.at(0).folders.at(0).files.size() == 2; }));
    }
    EXPECT_EQ(
        logs.count("The preset menu leaves out 1 folder(s) whose presets lie more than 2 menu levels deep",
                   "WARN"),
        1);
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

namespace {

// A preset folder with four sub-folders of 2,000 presets each, one of whose
// listings does not answer (a stalled network folder) until the test lets
// it go; then it lists, or fails as a worker that outlived its stop would log.
struct StalledFolder {
    int stalls_at = 1; // the listing that blocks, counted from 1 (the root's)
    bool then_fails = false;

    std::mutex mutex;
    std::condition_variable changed;
    int listings = 0;
    bool stalled = false;
    bool answered = false;
    bool lister_gone = false;

    template <class Pred> void wait_until(Pred pred) {
        std::unique_lock lock(mutex);
        changed.wait(lock, pred);
    }
    template <class T> T read(T StalledFolder::*field) {
        std::lock_guard lock(mutex);
        return this->*field;
    }
    void set(bool StalledFolder::*flag) {
        {
            std::lock_guard lock(mutex);
            this->*flag = true;
        }
        changed.notify_all();
    }
};

class StalledLister final : public FolderLister {
  public:
    explicit StalledLister(std::shared_ptr<StalledFolder> folder) : folder_(std::move(folder)) {}
    ~StalledLister() override { folder_->set(&StalledFolder::lister_gone); }

    vremo_plugin::Result<std::vector<FolderEntry>, int>
    list(const fs::path& path, bool, const vremo_plugin::framework::util::StopCheck&) override {
        int listing;
        {
            std::unique_lock lock(folder_->mutex);
            listing = ++folder_->listings;
            if (listing == folder_->stalls_at) {
                folder_->stalled = true;
                folder_->changed.notify_all();
                folder_->changed.wait(lock, [&] { return folder_->answered; });
            }
        }
        if (listing == folder_->stalls_at && folder_->then_fails) return EIO;
        std::vector<FolderEntry> entries;
        if (path.filename() == "Presets") {
            for (const char* name : {"A", "B", "C", "D"})
                entries.push_back(FolderEntry{name, EntryKind::Folder});
        } else {
            // Listed out of order: sorting them takes thousands of comparisons.
            for (int i = 2000; i > 0; --i)
                entries.push_back(FolderEntry{std::to_string(i) + ".bwk", EntryKind::File});
        }
        return entries;
    }

  private:
    std::shared_ptr<StalledFolder> folder_;
};

} // namespace

// Dropped while a listing blocks, the discoverer returns at once; when the
// listing answers, the scan goes no further (no other folder is listed), its
// thread ends, and nothing reaches the host or the log.
TEST(FileTreeDiscoverer, DropDoesNotWaitForAListingThatBlocks) {
    const struct {
        const char* what;
        int stalls_at;
        bool then_fails;
    } cases[] = {
        {"the root's listing, which then fails", 1, true},
        {"the root's listing, which then lists four folders", 1, false},
        {"a sub-folder's listing, which then lists 2,000 presets", 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture logs;
        FakeHost host;
        auto folder = std::make_shared<StalledFolder>();
        folder->stalls_at = c.stalls_at;
        folder->then_fails = c.then_fails;
        std::optional<FileTreeDiscoverer> d =
            FileTreeDiscoverer::spawn_extensions("/stalled/Presets", {"bwk"}, host.requester(), kFast, {},
                                                 std::make_unique<StalledLister>(folder));
        folder->wait_until([&] { return folder->stalled; });

        // Dropped on a thread of its own, so that a drop that waits fails the
        // test instead of hanging it.
        std::atomic<bool> dropped{false};
        std::thread dropper([&] {
            d.reset();
            dropped = true;
        });
        EXPECT_TRUE(eventually([&] { return dropped.load(); })) << "the drop waits for the listing";
        // The thread is left running, on its own.
        EXPECT_FALSE(folder->read(&StalledFolder::lister_gone));
        EXPECT_GE(Leftovers::instance().join_finished(), 1u);

        folder->set(&StalledFolder::answered);
        dropper.join();
        folder->wait_until([&] { return folder->lister_gone; });
        EXPECT_TRUE(eventually([] { return Leftovers::instance().join_finished() == 0; }));
        EXPECT_EQ(folder->read(&StalledFolder::listings), c.stalls_at);
        EXPECT_EQ(host.callbacks.load(), 0);
        EXPECT_EQ(logs.count("discovery"), 0);
    }
}

// ---- in a forked child ------------------------------------------------------------------
// A forked child (a host that scans its plug-ins in one) copies the library's
// list of leftover threads, which names threads of its parent that the child
// does not have: it joins, stops, waits for and locks none of them, whatever
// its own threads do with the list.

namespace {

// A leftover without a thread, which ends when the test says.
class Idle final : public Leftover {
  public:
    explicit Idle(const std::atomic<bool>& over) : over_(over) {}
    bool finished() const noexcept override { return over_.load(std::memory_order_acquire); }
    void stop() noexcept override {}
    void join() noexcept override {}

  private:
    const std::atomic<bool>& over_;
};

} // namespace

// The parent's list holds a blocked thread and two finished ones not yet
// joined (as right after a host destroyed a few instances), whose thread
// handles the child's own new threads are given again. Each child does what
// an instance's creation and destruction do, a few times: starts a preset
// scan and a shared value's sync thread, joins the sync thread and hands the
// scan to the list, which joins the finished threads it holds.
TEST(FileTreeDiscoverer, AForkedChildsScansLeaveItsParentsLeftoverThreadsAlone) {
    int blocker[2], ender[2], told[2];
    ASSERT_EQ(pipe2(blocker, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(ender, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(told, O_CLOEXEC | O_NONBLOCK), 0);
    std::vector<std::shared_ptr<Leftover>> leftovers;
    for (int fd : {blocker[0], ender[0], ender[0]})
        leftovers.push_back(std::make_shared<test_support::BlockedLeftover>(fd, told[1]));
    ASSERT_EQ(write(ender[1], "xx", 2), 2);
    ASSERT_TRUE(eventually([&] { return leftovers[1]->finished() && leftovers[2]->finished(); }));
    const std::weak_ptr<Leftover> blocked = leftovers[0];
    // The list joins what had finished before it took these.
    Leftovers::instance().adopt(std::move(leftovers));

    TempDir tmp;
    FakeHost host;
    const auto children = test_support::fork_children(200, [&] {
        for (int i = 0; i < 3 && test_support::kForkedChildMayStartThreads; ++i) {
            auto scan = FileTreeDiscoverer::spawn_extensions(tmp.path() / "Presets", {"bwk"},
                                                             host.requester(), kFast);
            if (!GlobalData::create(tmp.path() / "shared", 1.0)) _exit(1);
        }
        Leftovers::instance().join_finished();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // Its exit joins its own leftovers and leaves its parent's alone.
        // (LeakSanitizer's last look in a child counts what only the
        // parent's threads hold as leaked, and fails the exit;
        // ThreadSanitizer's exit sleeps a second.)
        std::exit(0);
#endif
    });
    EXPECT_EQ(children.signalled, 0) << "at fork " << children.forked;
    EXPECT_EQ(children.failed, 0);
    EXPECT_EQ(children.hung, 0);
    char byte;
    EXPECT_EQ(read(told[0], &byte, 1), -1) << "a child told its parent's thread to stop";

    ASSERT_EQ(write(blocker[1], "x", 1), 1);
    EXPECT_TRUE(eventually([] { return Leftovers::instance().join_finished() == 0; }));
    EXPECT_TRUE(blocked.expired());
    for (int fd : {blocker[0], blocker[1], ender[0], ender[1], told[0], told[1]})
        close(fd);
}

// Forks while another thread looks at the list (as a host's main thread
// drops an instance while another of its threads forks): the child's copy of
// the list's lock is free, and its own scans can hand their threads over.
TEST(FileTreeDiscoverer, AForkWhileAnotherThreadHoldsTheLeftoversLeavesTheChildsListUsable) {
    // Entries enough that the lock is held most of the time, few enough that
    // the fork gets it soon.
    std::atomic<bool> over{false};
    std::vector<std::shared_ptr<Leftover>> idle;
    for (int i = 0; i < 200; ++i)
        idle.push_back(std::make_shared<Idle>(over));
    Leftovers::instance().adopt(std::move(idle));
    std::atomic<bool> done{false};
    std::thread looker([&] {
        while (!done.load(std::memory_order_relaxed))
            Leftovers::instance().join_finished();
    });

    TempDir tmp;
    FakeHost host;
    const auto children = test_support::fork_children(50, [&] {
        if (test_support::kForkedChildMayStartThreads)
            (void)FileTreeDiscoverer::spawn_extensions(tmp.path() / "Presets", {"bwk"}, host.requester(),
                                                       kFast);
        else
            Leftovers::instance().join_finished();
    });
    done = true;
    looker.join();
    EXPECT_EQ(children.signalled, 0) << "at fork " << children.forked;
    EXPECT_EQ(children.failed, 0);
    EXPECT_EQ(children.hung, 0);

    over = true;
    EXPECT_TRUE(eventually([] { return Leftovers::instance().join_finished() == 0; }));
}
