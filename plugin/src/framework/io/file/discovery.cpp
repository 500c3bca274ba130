#include "plugin/src/framework/io/file/discovery.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fatal.hpp"
#include "base/util/ascii.hpp"
#include "base/util/utf8.hpp"
#include "platform/os/errno_text.hpp"
#include "platform/os/leftovers.hpp"
#include "plugin/src/framework/log.hpp"

namespace vremo_plugin::framework::io::file {

std::shared_ptr<const PreparedTree> PreparedTree::prepare(FileFolder tree, const TreeViewOptions& options,
                                                          framework::util::StopCheck stop) {
    auto prepared = std::make_shared<PreparedTree>();
    prepared->tree = std::move(tree);
    std::optional<std::string_view> pinned;
    if (options.pinned_stem) pinned = *options.pinned_stem;
    prepared->keys = prepared->tree.sorted_path_keys(pinned, stop);
    if (options.menu)
        prepared->menu = create_menu_with_pinned_root_file_stem(
            prepared->tree, options.menu->id_prefix, options.menu->empty_text, pinned,
            options.menu->max_depth, &prepared->menu_folders_left_out, stop);
    return prepared;
}

} // namespace vremo_plugin::framework::io::file

namespace vremo_plugin::framework::io::file::discovery {

namespace fs = std::filesystem;

namespace {

EntryKind kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return EntryKind::Folder;
    if (S_ISREG(mode)) return EntryKind::File;
    return EntryKind::Other;
}

// The last component of the path, as a name: "a/b/" and "a/b/." name "b";
// "/", "." and ".." have no name.
std::optional<std::string> last_component(const fs::path& path) {
    std::optional<fs::path> last;
    for (const auto& part : path) {
        if (part.empty() || part == ".") continue;
        last = part;
    }
    if (!last || *last == ".." || *last == path.root_directory()) return std::nullopt;
    return last->native();
}

// The text after the last "."; a name that starts with its only "." has none.
std::optional<std::string_view> extension_of(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

bool accepted(std::string_view name, std::span<const std::string> extensions) {
    if (!util::is_valid_utf8(name)) return false;
    const auto ext = extension_of(name);
    if (!ext) return false;
    return std::any_of(extensions.begin(), extensions.end(), [&](const std::string& wanted) {
        return util::equals_ignoring_ascii_case(*ext, wanted);
    });
}

struct CloseDir {
    void operator()(DIR* dir) const noexcept { closedir(dir); }
};

// The folders of the file system. Each is closed before the scan descends
// into its sub-folders, so a deep tree holds one descriptor at a time.
class FileSystemLister final : public FolderLister {
  public:
    Result<std::vector<FolderEntry>, int> list(const fs::path& path, bool nofollow,
                                               const framework::util::StopCheck& stop) override {
        const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (nofollow ? O_NOFOLLOW : 0));
        if (fd < 0) return errno;
        std::vector<FolderEntry> entries;
        std::unique_ptr<DIR, CloseDir> dir(fdopendir(fd));
        if (!dir) {
            close(fd);
            return entries;
        }
        // A read error ends the listing; what was read so far still counts.
        while (const dirent* ent = readdir(dir.get())) {
            stop();
            std::string_view name(ent->d_name);
            if (name == "." || name == "..") continue;
            EntryKind kind;
            switch (ent->d_type) {
            case DT_DIR: kind = EntryKind::Folder; break;
            case DT_REG: kind = EntryKind::File; break;
            case DT_UNKNOWN: {
                struct stat st {};
                if (fstatat(dirfd(dir.get()), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                kind = kind_of(st.st_mode);
                break;
            }
            default: kind = EntryKind::Other; break;
            }
            entries.push_back(FolderEntry{std::string(name), kind});
        }
        return entries;
    }
};

// Scans the folder at `path`, named `name`. `nofollow` keeps a sub-folder
// that was swapped for a link since its listing from being followed.
Result<FileFolder> scan(const fs::path& path, std::string name, std::span<const std::string> extensions,
                        bool nofollow, FolderLister& lister, const framework::util::StopCheck& stop) {
    FileFolder folder{std::move(name), {}, {}};
    auto listed = lister.list(path, nofollow, stop);
    if (!listed) {
        if (listed.error() == ENOENT) return folder;
        return Error{platform::os::errno_text(listed.error())};
    }
    auto& entries = listed.value();
    uint32_t compared = 0;
    std::stable_sort(entries.begin(), entries.end(),
                     framework::util::stoppable_less(
                         [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; }, stop,
                         compared)); // byte order
    for (auto& entry : entries) {
        stop();
        switch (entry.kind) {
        case EntryKind::Folder: {
            if (!util::is_valid_utf8(entry.name)) break;
            auto sub = scan(path / entry.name, entry.name, extensions, true, lister, stop);
            if (sub) folder.folders.push_back(std::move(sub).value());
            break;
        }
        case EntryKind::File:
            if (accepted(entry.name, extensions)) folder.files.push_back(FileLeaf{std::move(entry.name)});
            break;
        case EntryKind::Other: break;
        }
    }
    return folder;
}

// Everything the worker thread owns. Nothing of it belongs to the instance,
// which may be gone while the thread still ends: the host is reached only
// through `running`'s while_running, which stop() closes.
struct Worker {
    fs::path root;
    std::vector<std::string> extensions;
    TreeViewOptions views;
    std::unique_ptr<FolderLister> lister;
    framework::util::channel::Sender<SharedTree> sender;
    framework::util::channel::Receiver<SharedTree> disposal;
    framework::host::CallbackRequester requester;
    std::shared_ptr<framework::util::channel::StopFlag> running;
    DiscoveryTiming timing;
    // The last tree sent, to tell a changed folder from an unchanged one.
    SharedTree last_sent;
    bool depth_limit_logged = false;

    void log_error(std::string_view what) {
        running->while_running([&] { VLOG_ERROR(kLogTarget, "Error scanning directory: {}", what); });
    }

    void scan_and_send() {
        const framework::util::StopCheck stop = running->check();
        auto tree = scan_directory(root, extensions, *lister, stop);
        if (!tree) {
            log_error(tree.error().message);
            return;
        }
        stop();
        // Unchanged: the main thread already holds this tree.
        if (last_sent && last_sent->tree == tree.value()) return;
        auto prepared = PreparedTree::prepare(std::move(tree).value(), views, stop);
        running->while_running([&] {
            if (prepared->menu_folders_left_out > 0 && !depth_limit_logged) {
                depth_limit_logged = true;
                VLOG_WARN(
                    kLogTarget,
                    "The preset menu leaves out {} folder(s) whose presets lie more than {} menu levels deep",
                    prepared->menu_folders_left_out, views.menu ? views.menu->max_depth : 0);
            }
            last_sent = prepared;
            if (sender.send(std::move(prepared))) requester.request_callback();
        });
    }

    void run() {
        const uint32_t scan_at = timing.ticks_per_scan > 0 ? timing.ticks_per_scan - 1 : 0;
        uint32_t counter = scan_at; // the first scan happens at once
        while (!running->stopped()) {
            // Trees the main thread is done with are freed here, not there.
            while (disposal.try_recv()) {
            }
            if (counter < scan_at) {
                if (!running->sleep_for(timing.tick)) break;
                ++counter;
                continue;
            }
            try {
                scan_and_send();
            } catch (const framework::util::Stopped&) {
                break;
            } catch (const std::exception& e) {
                // Out of memory and the like: skip this pass, never take the host down.
                log_error(e.what());
            }
            if (!running->sleep_for(timing.tick)) break;
            counter = 0;
        }
        // The owner hands back what it still holds and then lets go of the
        // channel: all of it is freed here.
        while (disposal.recv()) {
        }
    }
};

} // namespace

// The worker's thread, which outlives the discoverer as a leftover of the
// library once the discoverer is dropped.
class FileTreeDiscoverer::WorkerThread final : public platform::os::Leftover {
  public:
    explicit WorkerThread(std::shared_ptr<framework::util::channel::StopFlag> running)
        : running_(std::move(running)) {}
    ~WorkerThread() override { join(); }

    void start(Worker worker) {
        thread_ = platform::os::start_thread_holding_library([this, w = std::move(worker)]() mutable {
            {
                Worker owned = std::move(w);
                owned.run();
            } // everything it held is freed before it counts as finished
            finished_.store(true, std::memory_order_release);
        });
    }

    bool finished() const noexcept override { return finished_.load(std::memory_order_acquire); }
    void stop() noexcept override { running_->stop(); }
    void join() noexcept override {
        if (thread_.joinable()) thread_.join();
    }

  private:
    std::shared_ptr<framework::util::channel::StopFlag> running_;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

std::unique_ptr<FolderLister> file_system_lister() {
    return std::make_unique<FileSystemLister>();
}

Result<FileFolder> scan_directory(const fs::path& dir, std::span<const std::string> extensions) {
    FileSystemLister lister;
    return scan_directory(dir, extensions, lister, {});
}

Result<FileFolder> scan_directory(const fs::path& dir, std::span<const std::string> extensions,
                                  FolderLister& lister, const framework::util::StopCheck& stop) {
    auto name = last_component(dir);
    if (!name || !util::is_valid_utf8(*name)) return Error{"invalid filename"};
    return scan(dir, std::move(*name), extensions, false, lister, stop);
}

FileTreeDiscoverer FileTreeDiscoverer::spawn_extensions(fs::path root, std::vector<std::string> extensions,
                                                        framework::host::CallbackRequester requester,
                                                        DiscoveryTiming timing, TreeViewOptions views,
                                                        std::unique_ptr<FolderLister> lister) {
    auto [sender, receiver] = framework::util::channel::unbounded<SharedTree>();
    auto [disposal_sender, disposal_receiver] = framework::util::channel::unbounded<SharedTree>();
    auto running = std::make_shared<framework::util::channel::StopFlag>();
    if (!lister) lister = file_system_lister();
    auto worker = std::make_shared<WorkerThread>(running);
    try {
        worker->start(Worker{std::move(root), std::move(extensions), std::move(views), std::move(lister),
                             std::move(sender), std::move(disposal_receiver), requester, running, timing,
                             nullptr, false});
    } catch (const std::system_error&) {
        vremo_plugin::fatal("failed to spawn thread");
    }
    return FileTreeDiscoverer(std::move(receiver), std::move(disposal_sender), std::move(worker));
}

FileTreeDiscoverer::FileTreeDiscoverer(framework::util::channel::Receiver<SharedTree> receiver,
                                       framework::util::channel::Sender<SharedTree> disposal,
                                       std::shared_ptr<WorkerThread> worker)
    : receiver_(std::move(receiver)), disposal_(std::move(disposal)), worker_(std::move(worker)) {}

void FileTreeDiscoverer::dispose(SharedTree tree) {
    if (tree) (void)disposal_.send(std::move(tree));
}

FileTreeDiscoverer::~FileTreeDiscoverer() {
    if (!worker_) return; // moved from
    // From here on the worker sends, calls back and logs nothing.
    worker_->stop();
    // Trees it sent that were never taken are freed on its thread too.
    while (auto tree = receiver_.try_recv())
        dispose(std::move(tree).value());
    receiver_.close();
    disposal_ = {};
    platform::os::Leftovers::instance().adopt(std::move(worker_));
}

} // namespace vremo_plugin::framework::io::file::discovery
