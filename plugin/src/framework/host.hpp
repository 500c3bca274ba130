// The host as one plug-in instance talks to it.
//
// HostProxy holds the CLAP host record and the host extensions the plug-in
// calls, each looked up once, when the instance is initialised (CLAP allows
// get_extension from the plug-in's init on), and never again. Every call
// checks that the host offers what it calls: a missing extension or function
// makes the call answer false (or nothing), never crash.
//
//   HostProxy host(clap_host);      // in create_plugin: looks nothing up
//   host.look_up_extensions();      // in init, on the main thread
//   host.log(CLAP_LOG_ERROR, "activate: ...");
//   if (!host.request_flush()) ...; // the host has no params extension
//
// The instance owns its proxy; the main-thread object and its modules hold a
// reference to it for their whole life, which is shorter than the instance's.
// CallbackRequester is the one piece that other threads hold: a copyable value
// that asks for a tick through the proxy's CallbackRelay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <thread>

#include "platform/clap/clap_abi.hpp"
#include "plugin/src/framework/callback_relay.hpp"

namespace vremo_plugin::framework::host {

class HostProxy {
  public:
    // Remembers the calling thread as the host's main thread (CLAP creates
    // plug-ins there).
    explicit HostProxy(const clap_host_t* host) noexcept;
    HostProxy(const HostProxy&) = delete;
    HostProxy& operator=(const HostProxy&) = delete;

    // [main thread] Looks up every extension below; later calls do nothing.
    void look_up_extensions() noexcept;

    const clap_host_t* clap_host() const noexcept { return host_; }
    // How ticks reach the main thread; shared with every thread that asks for one.
    CallbackRelay& callbacks() const noexcept { return callbacks_; }
    CallbackRequester callback_requester() const noexcept { return CallbackRequester(&callbacks_); }
    // [main thread] Lets the host's timer or descriptor support stand in for
    // callbacks it may not answer, from the first host call after init.
    void callbacks_ready() const noexcept { callbacks_.ready(timer_support_, posix_fd_support_); }

    // --- [any thread] -------------------------------------------------------------------
    void request_callback() const noexcept { callbacks_.request(); }
    // Writes to the host's log; false when the host has none.
    bool log(clap_log_severity severity, std::string_view message) const noexcept;
    // The host's answer when it offers "clap.thread-check"; otherwise whether
    // this is the thread that created the proxy.
    bool is_main_thread() const noexcept;
    // The host's answer when it offers "clap.thread-check"; otherwise true
    // (nothing tells the audio thread apart).
    bool is_audio_thread() const noexcept;

    // --- [main thread] -------------------------------------------------------------------
    // "clap.params": asks for a parameter flush.
    bool request_flush() const noexcept;
    // "clap.latency": tells the host the latency changed (inside activate).
    bool latency_changed() const noexcept;
    // "clap.gui": asks for the editor's window size; none without the
    // extension, else whether the host agreed.
    std::optional<bool> request_resize(uint32_t width, uint32_t height) const noexcept;
    // "clap.gui": tells the host the editor closed on its own (its view was
    // lost); false when the host cannot be told.
    bool gui_closed(bool was_destroyed) const noexcept;
    // "clap.undo/4": whether the host keeps an undo history with the plug-in,
    // and the three calls that report changes to it.
    bool has_undo() const noexcept { return undo_ != nullptr; }
    bool undo_begin_change() const noexcept;
    bool undo_cancel_change() const noexcept;
    bool undo_change_made(const char* name, std::span<const uint8_t> delta,
                          bool delta_can_undo) const noexcept;

  private:
    template <class Ext> const Ext* query(const char* id) const noexcept;

    const clap_host_t* host_;
    std::thread::id main_thread_;
    bool looked_up_ = false;
    const clap_host_log_t* log_ = nullptr;
    const clap_host_thread_check_t* thread_check_ = nullptr;
    const clap_host_params_t* params_ = nullptr;
    const clap_host_latency_t* latency_ = nullptr;
    const clap_host_gui_t* gui_ = nullptr;
    const clap_host_undo_t* undo_ = nullptr;
    const clap_host_timer_support_t* timer_support_ = nullptr;
    const clap_host_posix_fd_support_t* posix_fd_support_ = nullptr;
    mutable CallbackRelay callbacks_;
};

} // namespace vremo_plugin::framework::host
