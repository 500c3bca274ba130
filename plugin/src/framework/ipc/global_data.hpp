// One f64 shared by every instance of the plug-in on the machine, in every
// host process, through an 8-byte file. A sync thread per instance polls the
// file, hands values written by others to its owner and writes the owner's
// new values.
//
// The file is read and written with one 8-byte pread/pwrite on a descriptor
// kept open, never through a mapping: another process may shrink the file at
// any time, and a mapped read past its end would raise SIGBUS in the host.
#pragma once

#include <string_view>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "base/result.hpp"
#include "platform/os/fd.hpp"
#include "plugin/src/framework/util/channel.hpp"

namespace vremo_plugin::framework::ipc::global_data {

inline constexpr std::string_view kLogTarget = "vremo_plugin::framework::ipc::global_data";

struct GlobalDataOptions {
    // Values for which this answers false, read from the file or sent by the
    // owner, are ignored: never passed on and never written. Empty: all count.
    std::function<bool(double)> accept;
    std::chrono::milliseconds poll_interval{100};
    std::size_t channel_capacity = 1024;
};

class GlobalData {
  public:
    // [main thread] Opens (creating folders and file as needed) the file at
    // `path`; a file shorter than 8 bytes is extended and holds `initial`.
    // Starts the sync thread, whose first incoming value is the file's value
    // (or `initial` when the file holds none that counts). Fails with the
    // I/O error; nothing is left running then.
    static Result<std::unique_ptr<GlobalData>> create(const std::filesystem::path& path, double initial,
                                                      GlobalDataOptions options = {});

    GlobalData(const GlobalData&) = delete;
    GlobalData& operator=(const GlobalData&) = delete;

    // Stops and joins the sync thread, also while it waits on a full
    // incoming channel. A value sent just before may not be written.
    ~GlobalData();

    // [owner] Values to write to the file; the channel is bounded, so use
    // try_send. A value the owner sent is never received back.
    framework::util::channel::Sender<double>& outgoing() { return outgoing_; }
    // [owner] Values others wrote, oldest first; the first one is the file's
    // value at start (recv waits for it).
    framework::util::channel::Receiver<double>& incoming() { return incoming_; }

  private:
    GlobalData() = default;

    framework::util::channel::Sender<double> outgoing_;
    framework::util::channel::Receiver<double> incoming_;
    std::shared_ptr<framework::util::channel::StopFlag> running_;
    platform::os::Fd fd_;
    std::thread thread_;
};

} // namespace vremo_plugin::framework::ipc::global_data
