// The Linux editor backend, plug-in side: each web view is a helper process
// of ours (linux/helper) that embeds WebKitGTK into the host's X11 window, so
// the plug-in library loads no toolkit and a host's own toolkit never meets
// ours.
//
// Per open view: one helper, one socket pair and one I/O thread. The host's
// main thread only appends frames to a bounded queue and wakes the thread; it
// never waits for the helper. The I/O thread writes the queue, reads the
// helper's frames (page texts go to the IPC handler, scheme requests are
// answered right there by their handlers), pings the helper, and notices a
// helper that ended, stopped reading or stopped answering: the view is then
// lost, the helper killed and reaped, and the owner asked for a tick. A
// closed view's thread lives on until its helper has ended and been reaped.
//
// The helper is started with posix_spawn from an absolute path (never PATH),
// with the channel as descriptor 3, /dev/null as input and output, the
// host's standard error, no other descriptor, default signal handling and the
// host's environment without the variables that load code (helper_environment).
// No signal handler is installed in the host.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/editor/web_view.hpp"

namespace vremo_plugin::platform::editor::helper {

struct HelperOptions {
    // From the start to the view being built: a cold WebKit start takes a
    // second or two.
    std::chrono::milliseconds start_timeout{30000};
    // An open helper answers each ping, and takes queued frames, within this.
    std::chrono::milliseconds answer_timeout{10000};
    std::chrono::milliseconds ping_interval{1000};
    // A closed view's helper ends within this after its channel closed, or is killed.
    std::chrono::milliseconds exit_timeout{3000};
    // A helper whose end of the channel closed while its view was open ends
    // within this, or is killed: its exit status, if it has one by then,
    // says why the view is lost.
    std::chrono::milliseconds exit_status_wait{1000};
    // Without a process descriptor (a kernel before 5.3) the I/O thread looks
    // this often whether the helper has ended.
    std::chrono::milliseconds reap_poll_interval{50};
    // Once the platform is gone, within this.
    std::chrono::milliseconds orphan_grace{100};
    // Frames waiting for the helper; more means it stopped reading.
    size_t max_queued_bytes = 32u << 20;
};

// The file `name` in the folder of the library (or program) that holds this code.
Result<std::filesystem::path> beside_this_library(std::string_view name);

// The environment a helper gets: `environment` without the entries that
// would load code it did not choose: the dynamic loader's (LD_PRELOAD,
// LD_AUDIT, LD_LIBRARY_PATH), iconv's (GCONV_PATH), GTK's modules and module
// folders (GTK_MODULES, GTK3_MODULES, GTK_PATH, GTK_EXE_PREFIX,
// GTK_IM_MODULE_FILE), GIO's (GIO_EXTRA_MODULES, GIO_MODULE_DIR) and the image
// loaders' (GDK_PIXBUF_MODULE_FILE, GDK_PIXBUF_MODULEDIR).
std::vector<std::string> helper_environment(const char* const* environment);

class HelperPlatform final : public EditorPlatform {
  public:
    HelperPlatform(std::filesystem::path helper, LogSink log, HelperOptions options = {});
    // Never waits: the helpers of closed views that are still running are
    // ended (killed if not done within the orphan grace) and reaped on their
    // own threads, which stop calling the handlers and the log sink now.
    ~HelperPlatform() override;

    Result<std::unique_ptr<WebView>> build(WebViewSetup setup) override;

    // Closed views whose helper has not been reaped and joined yet.
    size_t closing_views();

    class Connection;

  private:
    friend class HelperWebView;
    void retire(std::shared_ptr<Connection> connection);

    std::filesystem::path helper_;
    LogSink log_;
    HelperOptions options_;
    std::vector<std::shared_ptr<Connection>> retired_;
};

} // namespace vremo_plugin::platform::editor::helper
