// The C tables of the plug-in extensions an instance offers, and the tables
// of the state and undo-delta extensions, which hand the host's calls to the
// main-thread object.
#include "plugin/src/shell/extensions.hpp"

#include <cstring>

#include "plugin/src/framework/io/clap_stream.hpp"
#include "plugin/src/shell/binding.hpp"
#include "plugin/src/shell/main_thread.hpp"

namespace vremo_plugin::shell::extensions {

namespace {

using binding::CallThread;
using binding::guarded;
using binding::main_of;
using plugin::VremoPluginInstance;

// Runs a state operation for the host: an error answers false and is
// reported through the host's log as "<call>: <message>".
template <class F> bool state_call(const clap_plugin_t* p, const char* call, F&& body) noexcept {
    return guarded(p, call, CallThread::Main, false, [&](VremoPluginInstance& i) {
        const Status s = body(main_of(i));
        if (s) return true;
        i.report(CLAP_LOG_ERROR, fmt::format("{}: {}", call, s.error().message));
        return false;
    });
}

bool state_save(const clap_plugin_t* p, const clap_ostream_t* stream) noexcept {
    return state_call(p, "clap_plugin_state.save", [&](main_thread::MainThreadImpl& m) {
        if (!stream) vremo_plugin::fatal("null pointer: clap_ostream");
        framework::io::util::ClapOStreamWriter out(*stream);
        return m.write_to(out, false);
    });
}

bool state_load(const clap_plugin_t* p, const clap_istream_t* stream) noexcept {
    return state_call(p, "clap_plugin_state.load", [&](main_thread::MainThreadImpl& m) {
        if (!stream) vremo_plugin::fatal("null pointer: clap_istream");
        framework::io::util::ClapIStreamReader in(*stream);
        return m.load_host_state(in);
    });
}

// How the undo-delta table reaches an instance's undo recorder.
struct UndoDeltaAccess {
    template <class R, class F>
    static R with(const clap_plugin_t* p, const char* call, R failure, F body) noexcept {
        return guarded(p, call, CallThread::Main, failure,
                       [&](VremoPluginInstance& i) -> R { return body(main_of(i).undo_recorder()); });
    }
    static void report(const clap_plugin_t* p, const char* call, const char* problem) noexcept {
        if (const auto* i = VremoPluginInstance::from(p))
            i->report(CLAP_LOG_ERROR, fmt::format("{}: {}", call, problem));
    }
};

} // namespace

const clap_plugin_state_t state{state_save, state_load};
const clap_plugin_undo_delta_t undo_delta = ::undo::plugin::UndoDeltaExtension<UndoDeltaAccess>::table;

const void* find(const char* id) noexcept {
    if (!id) return nullptr;
    struct Entry {
        const char* id;
        const void* table;
    };
    static const Entry kTable[] = {
        {CLAP_EXT_PARAMS, &params},
        {CLAP_EXT_STATE, &state},
        {CLAP_EXT_NOTE_PORTS, &note_ports},
        {CLAP_EXT_AUDIO_PORTS, &audio_ports},
        {CLAP_EXT_LATENCY, &latency},
        {CLAP_EXT_GUI, &gui},
        {CLAP_EXT_UNDO_DELTA, &undo_delta},
        {CLAP_EXT_TIMER_SUPPORT, &timer_support},
        {CLAP_EXT_POSIX_FD_SUPPORT, &posix_fd_support},
    };
    for (const auto& e : kTable)
        if (std::strcmp(id, e.id) == 0) return e.table;
    return nullptr;
}

} // namespace vremo_plugin::shell::extensions
