#include "plugin/src/framework/io/file/discovery.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string_view>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/errno_text.hpp"
#include "plugin/src/framework/fatal.hpp"
#include "plugin/src/framework/log.hpp"
#include "plugin/src/framework/util/ascii.hpp"
#include "plugin/src/framework/util/utf8.hpp"

namespace vremo_plugin::framework::io::file {

std::shared_ptr<const PreparedTree> PreparedTree::prepare(FileFolder tree, const TreeViewOptions& options) {
    auto prepared = std::make_shared<PreparedTree>();
    prepared->tree = std::move(tree);
    std::optional<std::string_view> pinned;
    if (options.pinned_stem) pinned = *options.pinned_stem;
    prepared->keys = prepared->tree.sorted_path_keys(pinned);
    if (options.menu)
        prepared->menu = create_menu_with_pinned_root_file_stem(prepared->tree, options.menu->id_prefix,
                                                                options.menu->empty_text, pinned,
                                                                options.menu->max_depth,
                                                                &prepared->menu_folders_left_out);
    return prepared;
}

} // namespace vremo_plugin::framework::io::file

namespace vremo_plugin::framework::io::file::discovery {

namespace fs = std::filesystem;

namespace {

enum class Kind : uint8_t { Folder, File, Other };

struct Entry {
    std::string name; // raw bytes
    Kind kind;
};

Kind kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return Kind::Folder;
    if (S_ISREG(mode)) return Kind::File;
    return Kind::Other;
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

// Lists the open folder `fd` (taking ownership of it), without "." and "..",
// each entry with its own type as the listing reports it (links unfollowed).
std::vector<Entry> list(int fd) {
    std::vector<Entry> entries;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return entries;
    }
    // A read error ends the listing; what was read so far still counts.
    while (const dirent* ent = readdir(dir)) {
        std::string_view name(ent->d_name);
        if (name == "." || name == "..") continue;
        Kind kind;
        switch (ent->d_type) {
        case DT_DIR: kind = Kind::Folder; break;
        case DT_REG: kind = Kind::File; break;
        case DT_UNKNOWN: {
            struct stat st {};
            if (fstatat(dirfd(dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            kind = kind_of(st.st_mode);
            break;
        }
        default: kind = Kind::Other; break;
        }
        entries.push_back(Entry{std::string(name), kind});
    }
    closedir(dir);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.name < b.name; }); // byte order
    return entries;
}

// Scans the folder at `path`, named `name`. `nofollow` keeps a sub-folder
// that was swapped for a link since its listing from being followed.
Result<FileFolder> scan(const fs::path& path, std::string name, std::span<const std::string> extensions,
                        bool nofollow) {
    FileFolder folder{std::move(name), {}, {}};
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (nofollow ? O_NOFOLLOW : 0));
    if (fd < 0) {
        if (errno == ENOENT) return folder;
        return Error{platform::os::errno_text(errno)};
    }
    // The folder is closed before descending, so a deep tree holds one
    // descriptor at a time.
    for (auto& entry : list(fd)) {
        switch (entry.kind) {
        case Kind::Folder: {
            if (!util::is_valid_utf8(entry.name)) break;
            auto sub = scan(path / entry.name, entry.name, extensions, true);
            if (sub) folder.folders.push_back(std::move(sub).value());
            break;
        }
        case Kind::File:
            if (accepted(entry.name, extensions)) folder.files.push_back(FileLeaf{std::move(entry.name)});
            break;
        case Kind::Other: break;
        }
    }
    return folder;
}

// Everything the worker thread owns.
struct Worker {
    fs::path root;
    std::vector<std::string> extensions;
    TreeViewOptions views;
    framework::util::channel::Sender<SharedTree> sender;
    framework::util::channel::Receiver<SharedTree> disposal;
    framework::host::CallbackRequester requester;
    std::shared_ptr<framework::util::channel::StopFlag> running;
    DiscoveryTiming timing;
    // The last tree sent, to tell a changed folder from an unchanged one.
    SharedTree last_sent;
    bool depth_limit_logged = false;

    void scan_and_send() {
        auto tree = scan_directory(root, extensions);
        if (!tree) {
            VLOG_ERROR(kLogTarget, "Error scanning directory: {}", tree.error().message);
            return;
        }
        // Unchanged: the main thread already holds this tree.
        if (last_sent && last_sent->tree == tree.value()) return;
        auto prepared = PreparedTree::prepare(std::move(tree).value(), views);
        if (prepared->menu_folders_left_out > 0 && !depth_limit_logged) {
            depth_limit_logged = true;
            VLOG_WARN(
                kLogTarget,
                "The preset menu leaves out {} folder(s) whose presets lie more than {} menu levels deep",
                prepared->menu_folders_left_out, views.menu ? views.menu->max_depth : 0);
        }
        last_sent = prepared;
        if (sender.send(std::move(prepared))) requester.request_callback();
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
            } catch (const std::exception& e) {
                // Out of memory and the like: skip this pass, never take the host down.
                VLOG_ERROR(kLogTarget, "Error scanning directory: {}", e.what());
            }
            if (!running->sleep_for(timing.tick)) break;
            counter = 0;
        }
    }
};

} // namespace

Result<FileFolder> scan_directory(const fs::path& dir, std::span<const std::string> extensions) {
    auto name = last_component(dir);
    if (!name || !util::is_valid_utf8(*name)) return Error{"invalid filename"};
    return scan(dir, std::move(*name), extensions, false);
}

FileTreeDiscoverer FileTreeDiscoverer::spawn_extensions(fs::path root, std::vector<std::string> extensions,
                                                        framework::host::CallbackRequester requester,
                                                        DiscoveryTiming timing, TreeViewOptions views) {
    auto [sender, receiver] = framework::util::channel::unbounded<SharedTree>();
    auto [disposal_sender, disposal_receiver] = framework::util::channel::unbounded<SharedTree>();
    auto running = std::make_shared<framework::util::channel::StopFlag>();
    std::thread worker;
    try {
        worker = std::thread([w = Worker{std::move(root), std::move(extensions), std::move(views),
                                         std::move(sender), std::move(disposal_receiver), requester, running,
                                         timing, nullptr, false}]() mutable { w.run(); });
    } catch (const std::system_error&) {
        vremo_plugin::fatal("failed to spawn thread");
    }
    return FileTreeDiscoverer(std::move(receiver), std::move(disposal_sender), std::move(running),
                              std::move(worker));
}

FileTreeDiscoverer::FileTreeDiscoverer(framework::util::channel::Receiver<SharedTree> receiver,
                                       framework::util::channel::Sender<SharedTree> disposal,
                                       std::shared_ptr<framework::util::channel::StopFlag> running,
                                       std::thread worker)
    : receiver_(std::move(receiver)), disposal_(std::move(disposal)), running_(std::move(running)),
      worker_(std::move(worker)) {}

void FileTreeDiscoverer::dispose(SharedTree tree) {
    if (tree) (void)disposal_.send(std::move(tree));
}

FileTreeDiscoverer::~FileTreeDiscoverer() {
    if (running_) running_->stop();
    // Closed first: a tree finished during the teardown is dropped and asks
    // the host for nothing.
    receiver_.close();
    if (worker_.joinable()) worker_.join();
}

} // namespace vremo_plugin::framework::io::file::discovery
