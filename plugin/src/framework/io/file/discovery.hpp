// Preset folder discovery: a background thread per plug-in instance rescans
// the preset folder and hands each finished tree, with its sorted path list
// and its menu already built, to the main thread, which never lists a folder
// itself.
#pragma once

#include <string_view>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "plugin/src/framework/host.hpp"
#include "plugin/src/framework/io/file_menu.hpp"
#include "plugin/src/framework/io/file_tree.hpp"
#include "plugin/src/framework/util/channel.hpp"
#include "plugin/src/framework/util/stop.hpp"

namespace vremo_plugin::framework::io::file {

// What a tree's users need besides the tree: the sorted paths and the menu,
// with the pinned stem and the menu texts they were built with.
struct TreeViewOptions {
    std::optional<std::string> pinned_stem;
    // No menu is built without texts.
    std::optional<MenuTexts> menu;
};

// A tree with its sorted path list and its menu, built once where the tree
// is made (the discovery thread), so that the thread that takes it in only
// swaps a pointer. Immutable once built; shared between the threads.
struct PreparedTree {
    FileFolder tree;
    // Every file's flat path, in the order of PathKey.
    std::vector<PathKey> keys;
    menu::Submenu menu;
    // Folders the menu leaves out for its depth limit.
    std::size_t menu_folders_left_out = 0;

    // Abandoned (framework::util::Stopped) once `stop` asks.
    static std::shared_ptr<const PreparedTree> prepare(FileFolder tree, const TreeViewOptions& options,
                                                       framework::util::StopCheck stop = {});
};

} // namespace vremo_plugin::framework::io::file

namespace vremo_plugin::framework::io::file::discovery {

inline constexpr std::string_view kLogTarget = "vremo_plugin::framework::io::file::discovery";

enum class EntryKind : uint8_t { Folder, File, Other };

// One entry of a folder: its name (raw bytes) and its own type.
struct FolderEntry {
    std::string name;
    EntryKind kind;
};

// How a scan reads folders: the file system's, or a test's stand-in for a
// folder that does not answer.
class FolderLister {
  public:
    virtual ~FolderLister() = default;
    // The entries of the folder at `path`, without "." and "..", each with its
    // own type as the listing reports it (links unfollowed), in any order; an
    // entry whose type cannot be read is left out. With `nofollow`, a link
    // in the folder's place is not followed. On failure the errno value.
    // Abandoned (framework::util::Stopped) once `stop` asks. [discovery thread]
    virtual Result<std::vector<FolderEntry>, int> list(const std::filesystem::path& path, bool nofollow,
                                                       const framework::util::StopCheck& stop) = 0;
};

std::unique_ptr<FolderLister> file_system_lister();

// Scans `dir` and everything below it, depth first. Accepts regular files
// whose extension equals one of `extensions` without regard to ASCII case;
// symbolic links are never followed. A missing folder is an empty tree;
// entries that cannot be read, and names that are not UTF-8, are left out.
// Fails when `dir` has no UTF-8 name ("invalid filename") or cannot be listed.
Result<FileFolder> scan_directory(const std::filesystem::path& dir, std::span<const std::string> extensions);
// The same through `lister`; abandoned (framework::util::Stopped) once `stop` asks.
Result<FileFolder> scan_directory(const std::filesystem::path& dir, std::span<const std::string> extensions,
                                  FolderLister& lister, const framework::util::StopCheck& stop);

// How often the worker wakes up and how many wake-ups make one rescan.
struct DiscoveryTiming {
    std::chrono::milliseconds tick{500};
    uint32_t ticks_per_scan = 11;
};

// A tree as the discovery thread hands it over: with its sorted path list and
// its menu already built, shared read-only between the threads.
using SharedTree = std::shared_ptr<const PreparedTree>;

class FileTreeDiscoverer {
  public:
    // Starts the worker, which scans `root` at once and then every
    // tick × ticks_per_scan. Each tree that differs from the last one sent
    // is prepared with `views` and sent on the channel, and the host is asked
    // for a main-thread callback after each tree it could send; a tree equal
    // to the last one is neither sent nor called back for. Returns before the
    // first scan has finished. Folders are read with `lister` (the file
    // system's when null).
    static FileTreeDiscoverer spawn_extensions(std::filesystem::path root,
                                               std::vector<std::string> extensions,
                                               framework::host::CallbackRequester requester,
                                               DiscoveryTiming timing = {}, TreeViewOptions views = {},
                                               std::unique_ptr<FolderLister> lister = nullptr);

    FileTreeDiscoverer(FileTreeDiscoverer&&) noexcept = default;
    FileTreeDiscoverer& operator=(FileTreeDiscoverer&&) = delete;
    FileTreeDiscoverer(const FileTreeDiscoverer&) = delete;
    FileTreeDiscoverer& operator=(const FileTreeDiscoverer&) = delete;

    // Stops the worker without waiting for it to end: once this returns it
    // sends, calls back and logs nothing more. A scan under way is abandoned
    // at its next entry; the thread then frees what it held (and the trees
    // handed back) and ends on its own, as one of the library's leftovers
    // (platform/os/leftovers.hpp), also when a listing blocks for good.
    ~FileTreeDiscoverer();

    // [main thread] The trees, oldest first; read without blocking
    // (try_recv_latest keeps the newest).
    framework::util::channel::Receiver<SharedTree>& receiver() { return receiver_; }

    // [main thread] Hands a tree that is done with back to the worker, which
    // frees it (a large tree takes a while to free); after the worker has
    // stopped it is freed here.
    void dispose(SharedTree tree);

  private:
    class WorkerThread;

    FileTreeDiscoverer(framework::util::channel::Receiver<SharedTree> receiver,
                       framework::util::channel::Sender<SharedTree> disposal,
                       std::shared_ptr<WorkerThread> worker);

    framework::util::channel::Receiver<SharedTree> receiver_;
    framework::util::channel::Sender<SharedTree> disposal_;
    std::shared_ptr<WorkerThread> worker_;
};

} // namespace vremo_plugin::framework::io::file::discovery
