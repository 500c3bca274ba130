// The CLAP binding layer: C trampolines find the instance, check the calling
// thread, and turn every fatal error into the call's failure value plus a
// report through the host's log. No exception ever crosses the C boundary.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "platform/clap/clap_abi.hpp"
#include "plugin/src/shell/plugin.hpp"

namespace vremo_plugin::shell::binding {

// Main: a host call on the main thread, which also lets the callback relay
// start and look for an unanswered request. MainUnwatched: the same without
// the relay's look (the relay's own callbacks, and destroy).
enum class CallThread { Main, MainUnwatched, Audio, Any };

using plugin::VremoPluginInstance;

// Reports a failure of a call whose instance could not be reached.
void report_unreachable(const char* call) noexcept;

// Runs `body(instance)` for a host call; answers `failure` when the instance
// is unreachable, the thread is wrong or a fatal error ends the call.
template <class R, class F>
R guarded(const clap_plugin_t* plugin, const char* call, CallThread thread, R failure, F&& body) noexcept {
    VremoPluginInstance* instance = VremoPluginInstance::from(plugin);
    if (!instance) {
        report_unreachable(call);
        return failure;
    }
    if ((thread == CallThread::Main || thread == CallThread::MainUnwatched) && !instance->is_main_thread()) {
        instance->report(CLAP_LOG_HOST_MISBEHAVING, fmt::format("{} called outside the main thread", call));
        return failure;
    }
    if (thread == CallThread::Main) instance->watch_callbacks();
    if (thread == CallThread::Audio && !instance->is_audio_thread()) {
        instance->report(CLAP_LOG_HOST_MISBEHAVING, fmt::format("{} called outside the audio thread", call));
        return failure;
    }
    try {
        return body(*instance);
    } catch (const std::exception& e) {
        instance->report(CLAP_LOG_ERROR, fmt::format("{}: {}", call, e.what()));
    } catch (...) {
        instance->report(CLAP_LOG_ERROR, fmt::format("{}: unknown failure", call));
    }
    return failure;
}

// The same for calls without a result.
template <class F>
void guarded_void(const clap_plugin_t* plugin, const char* call, CallThread thread, F&& body) noexcept {
    guarded(plugin, call, thread, 0, [&](VremoPluginInstance& instance) {
        body(instance);
        return 0;
    });
}

// The instance's main-thread object; a call before a successful init is a
// fatal error.
inline main_thread::MainThreadImpl& main_of(VremoPluginInstance& instance) {
    if (!instance.main_thread()) vremo_plugin::fatal("the instance is not initialised");
    return *instance.main_thread();
}

// A null pointer from the host is a fatal error of the call, reported as
// "null pointer: <what>".
template <class T> void check_pointer(const T* pointer, const char* what) {
    if (!pointer) vremo_plugin::fatal(fmt::format("null pointer: {}", what));
}

// Copies `text` into a host buffer of `capacity` bytes, cut at capacity - 1
// bytes and NUL-terminated. Answers the number of text bytes written.
size_t copy_c_string(std::string_view text, char* buffer, size_t capacity) noexcept;

} // namespace vremo_plugin::shell::binding
