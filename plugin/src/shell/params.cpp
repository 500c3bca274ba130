// Host-facing handlers of the parameter extension. Every answer comes from
// the main state half; a flush goes to the audio-thread object while active
// and to the main-thread poll otherwise.
#include <string>
#include <string_view>

#include "base/util/utf8.hpp"
#include "plugin/src/shell/binding.hpp"
#include "plugin/src/shell/extensions.hpp"
#include "plugin/src/shell/main_thread.hpp"

namespace vremo_plugin::shell::params {

namespace {

using binding::CallThread;
using binding::check_pointer;
using binding::guarded;
using plugin::VremoPluginInstance;

// Every handler answers from the field state kept by the main-thread object.
tarvo::state::MainThreadPluginState& state_of(VremoPluginInstance& instance) {
    return binding::main_of(instance).fields().state();
}

void check_id(clap_id id) {
    // An invalid id is a fatal error, not a false answer.
    if (id == CLAP_INVALID_ID) vremo_plugin::fatal("Invalid param_id");
}

uint32_t count(const clap_plugin_t* p) noexcept {
    // The state's parameter count is the answer, with 0 given to guarded as its fallback.
    return guarded(p, "clap_plugin_params.count", CallThread::Main, 0u,
                   [](VremoPluginInstance& i) { return state_of(i).parameter_count(); });
}

bool get_info(const clap_plugin_t* p, uint32_t index, clap_param_info_t* info) noexcept {
    return guarded(p, "clap_plugin_params.get_info", CallThread::Main, false, [&](VremoPluginInstance& i) {
        check_pointer(info, "clap_param_info");
        const auto row = state_of(i).get_parameter_info(index);
        *info = {};
        info->id = row.id;
        info->flags = row.flags;
        // No cookie is handed out.
        info->cookie = nullptr;
        // Name and module go through copy_c_string bounded by their CLAP buffer sizes.
        binding::copy_c_string(row.name, info->name, CLAP_NAME_SIZE);
        binding::copy_c_string(row.module, info->module, CLAP_PATH_SIZE);
        info->min_value = row.min_value;
        info->max_value = row.max_value;
        info->default_value = row.default_value;
        return true;
    });
}

bool get_value(const clap_plugin_t* p, clap_id id, double* value) noexcept {
    return guarded(p, "clap_plugin_params.get_value", CallThread::Main, false, [&](VremoPluginInstance& i) {
        check_id(id);
        check_pointer(value, "value");
        // The base only: modulation is the host's own business.
        const auto raw = state_of(i).get_parameter_value_raw(id);
        // An id that has no parameter value answers false.
        if (!raw) return false;
        *value = raw->base;
        return true;
    });
}

bool value_to_text(const clap_plugin_t* p, clap_id id, double value, char* display, uint32_t size) noexcept {
    return guarded(p, "clap_plugin_params.value_to_text", CallThread::Main, false,
                   [&](VremoPluginInstance& i) {
                       check_id(id);
                       check_pointer(display, "display");
                       // A zero-size buffer has no room for even the terminator, so it fails
                       // before any text is made.
                       if (size == 0) return false;
                       const std::string text = state_of(i).value_to_text(id, value);
                       // A text longer than the buffer is cut; an empty answer is a failure.
                       return binding::copy_c_string(text, display, size) > 0;
                   });
}

bool text_to_value(const clap_plugin_t* p, clap_id id, const char* display, double* value) noexcept {
    return guarded(
        p, "clap_plugin_params.text_to_value", CallThread::Main, false, [&](VremoPluginInstance& i) {
            check_id(id);
            check_pointer(display, "display");
            check_pointer(value, "value");
            auto parsed =
                state_of(i).text_to_value(id, framework::util::lossy_utf8(std::string_view(display)));
            // A text that does not parse answers false and leaves *value as it was.
            if (!parsed) return false;
            *value = *parsed;
            return true;
        });
}

void flush(const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) noexcept {
    // The call may come from either thread; which one is allowed depends on activation and is
    // checked inside the handler.
    binding::guarded_void(p, "clap_plugin_params.flush", CallThread::Any, [&](VremoPluginInstance& i) {
        // Active: the audio thread's call; inactive: the main thread's.
        const bool active = i.audio_thread() != nullptr;
        if (active ? !i.is_audio_thread() : !i.is_main_thread()) {
            i.report(CLAP_LOG_HOST_MISBEHAVING,
                     active ? "clap_plugin_params.flush called outside the audio thread while active"
                            : "clap_plugin_params.flush called outside the main thread while inactive");
            // A call on the wrong thread is reported as host misbehaviour, and its events are not
            // processed.
            return;
        }
        // params_flush takes both the input and output event lists.
        i.params_flush(in, out);
    });
}

} // namespace

} // namespace vremo_plugin::shell::params

namespace vremo_plugin::shell::extensions {

// The table is positional, so the handlers must follow the field order of clap_plugin_params_t.
const clap_plugin_params_t params{params::count,         params::get_info,      params::get_value,
                                  params::value_to_text, params::text_to_value, params::flush};

} // namespace vremo_plugin::shell::extensions
