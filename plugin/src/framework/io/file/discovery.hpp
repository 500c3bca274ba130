// Preset folder discovery: a background thread per plug-in instance rescans
// the preset folder and hands each finished tree to the main thread, which
// never lists a folder itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "plugin/src/framework/host.hpp"
#include "plugin/src/framework/io/file.hpp"
#include "plugin/src/framework/result.hpp"
#include "plugin/src/framework/util/channel.hpp"

namespace vremo_plugin::framework::io::file::discovery {

inline constexpr char kLogTarget[] = "vremo_plugin::framework::io::file::discovery";

// Scans `dir` and everything below it, depth first. Accepts regular files
// whose extension equals one of `extensions` without regard to ASCII case;
// symbolic links are never followed. A missing folder is an empty tree;
// entries that cannot be read, and names that are not UTF-8, are left out.
// Fails when `dir` has no UTF-8 name ("invalid filename") or cannot be listed.
Result<FileFolder> scan_directory(const std::filesystem::path& dir, std::span<const std::string> extensions);

// How often the worker wakes up and how many wake-ups make one rescan.
struct DiscoveryTiming {
    std::chrono::milliseconds tick{500};
    uint32_t ticks_per_scan = 11;
};

class FileTreeDiscoverer {
  public:
    // Starts the worker, which scans `root` at once and then every
    // tick × ticks_per_scan, sends each tree on the channel and asks the
    // host for a main-thread callback after each tree it could send.
    // Returns before the first scan has finished.
    static FileTreeDiscoverer spawn_extensions(std::filesystem::path root,
                                               std::vector<std::string> extensions,
                                               framework::host::CallbackRequester requester,
                                               DiscoveryTiming timing = {});

    FileTreeDiscoverer(FileTreeDiscoverer&&) noexcept = default;
    FileTreeDiscoverer& operator=(FileTreeDiscoverer&&) = delete;
    FileTreeDiscoverer(const FileTreeDiscoverer&) = delete;
    FileTreeDiscoverer& operator=(const FileTreeDiscoverer&) = delete;

    // Stops the worker and waits for it: at most for the scan under way.
    ~FileTreeDiscoverer();

    // [main thread] The trees, oldest first; read without blocking
    // (try_recv_latest keeps the newest).
    framework::util::channel::Receiver<FileFolder>& receiver() { return receiver_; }

  private:
    FileTreeDiscoverer(framework::util::channel::Receiver<FileFolder> receiver, std::shared_ptr<framework::util::channel::StopFlag> running,
                       std::thread worker);

    framework::util::channel::Receiver<FileFolder> receiver_;
    std::shared_ptr<framework::util::channel::StopFlag> running_;
    std::thread worker_;
};

} // namespace vremo_plugin::framework::io::file::discovery
