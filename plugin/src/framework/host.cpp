/*
 * Implements the host proxy's calls. Each call forwards to one CLAP host extension and reports
 * whether the host offered it, so callers can fall back when it did not. look_up_extensions fills
 * the extension pointers once. Until it runs, every pointer stays null and every call answers
 * false or nothing. The callback relay is built from the same host record in the constructor.
 */
#include "plugin/src/framework/host.hpp"

#include <string>

#include "base/util/utf8.hpp"

namespace vremo_plugin::framework::host {

HostProxy::HostProxy(const clap_host_t* host) noexcept
    : host_(host), main_thread_(std::this_thread::get_id()), callbacks_(host) {}

// A null host, or a host without get_extension, yields null, which every caller treats as the
// extension being absent.
template <class Ext> const Ext* HostProxy::query(const char* id) const noexcept {
    if (!host_ || !host_->get_extension) return nullptr;
    return static_cast<const Ext*>(host_->get_extension(host_, id));
}

void HostProxy::look_up_extensions() noexcept {
    // The flag turns repeat calls into no-ops, so the pointers read the first time stay fixed for
    // the instance.
    if (looked_up_) return;
    looked_up_ = true;
    log_ = query<clap_host_log_t>(CLAP_EXT_LOG);
    thread_check_ = query<clap_host_thread_check_t>(CLAP_EXT_THREAD_CHECK);
    params_ = query<clap_host_params_t>(CLAP_EXT_PARAMS);
    latency_ = query<clap_host_latency_t>(CLAP_EXT_LATENCY);
    gui_ = query<clap_host_gui_t>(CLAP_EXT_GUI);
    undo_ = query<clap_host_undo_t>(CLAP_EXT_UNDO);
    timer_support_ = query<clap_host_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
    posix_fd_support_ = query<clap_host_posix_fd_support_t>(CLAP_EXT_POSIX_FD_SUPPORT);
}

bool HostProxy::log(clap_log_severity severity, std::string_view message) const noexcept {
    if (!log_ || !log_->log) return false;
    // Building the fitted string may throw while allocating. The catch keeps the noexcept promise
    // and reports the message as not logged.
    try {
        // Terminated, one line of UTF-8, and a few KB at most.
        const std::string text = util::fit_for_log(message, util::kMaxLogMessageBytes);
        log_->log(host_, severity, text.c_str());
        return true;
    } catch (...) {
        return false;
    }
}

bool HostProxy::is_main_thread() const noexcept {
    if (thread_check_ && thread_check_->is_main_thread) return thread_check_->is_main_thread(host_);
    return std::this_thread::get_id() == main_thread_;
}

bool HostProxy::is_audio_thread() const noexcept {
    if (thread_check_ && thread_check_->is_audio_thread) return thread_check_->is_audio_thread(host_);
    return true;
}

bool HostProxy::request_flush() const noexcept {
    if (!params_ || !params_->request_flush) return false;
    params_->request_flush(host_);
    return true;
}

bool HostProxy::latency_changed() const noexcept {
    if (!latency_ || !latency_->changed) return false;
    latency_->changed(host_);
    return true;
}

std::optional<bool> HostProxy::request_resize(uint32_t width, uint32_t height) const noexcept {
    if (!gui_) return std::nullopt;
    // With the gui extension but no request_resize, the answer is false rather than nothing: the
    // extension exists but cannot resize the window.
    return gui_->request_resize && gui_->request_resize(host_, width, height);
}

bool HostProxy::gui_closed(bool was_destroyed) const noexcept {
    if (!gui_ || !gui_->closed) return false;
    gui_->closed(host_, was_destroyed);
    return true;
}

bool HostProxy::undo_begin_change() const noexcept {
    if (!undo_ || !undo_->begin_change) return false;
    undo_->begin_change(host_);
    return true;
}

bool HostProxy::undo_cancel_change() const noexcept {
    if (!undo_ || !undo_->cancel_change) return false;
    undo_->cancel_change(host_);
    return true;
}

bool HostProxy::undo_change_made(const char* name, std::span<const uint8_t> delta,
                                 bool delta_can_undo) const noexcept {
    if (!undo_ || !undo_->change_made) return false;
    // Passes the span's pointer and size straight through, so an empty delta reaches the host with
    // a size of zero.
    undo_->change_made(host_, name, delta.data(), delta.size(), delta_can_undo);
    return true;
}

} // namespace vremo_plugin::framework::host
