// Host-facing handlers of the audio-ports, note-ports and latency extensions.
#include "plugin/src/shell/binding.hpp"
#include "plugin/src/shell/extensions.hpp"
#include "plugin/src/shell/main_thread.hpp"

namespace vremo_plugin::shell::extensions {

namespace {

using binding::CallThread;
using binding::guarded;
using binding::main_of;
using plugin::VremoPluginInstance;

// One handler serves both directions: `is_input` picks the list, and the count is that list's size
// narrowed to uint32_t. The 0u is the value given to guarded alongside the call.
uint32_t audio_ports_count(const clap_plugin_t* p, bool is_input) noexcept {
    return guarded(p, "clap_plugin_audio_ports.count", CallThread::Main, 0u, [&](VremoPluginInstance& i) {
        return static_cast<uint32_t>(main_of(i).audio_ports().list(is_input).size());
    });
}

bool audio_ports_get(const clap_plugin_t* p, uint32_t index, bool is_input,
                     clap_audio_port_info_t* info) noexcept {
    // An index past the end returns false before `info` is checked, so a null `info` is fatal only
    // for an index in range.
    return guarded(p, "clap_plugin_audio_ports.get", CallThread::Main, false, [&](VremoPluginInstance& i) {
        const auto& ports = main_of(i).audio_ports().list(is_input);
        if (index >= ports.size()) return false;
        if (!info) vremo_plugin::fatal("null pointer: clap_audio_port_info");
        const auto& port = ports[index];
        *info = {};
        info->id = port.id;
        binding::copy_c_string(port.name, info->name, CLAP_NAME_SIZE);
        info->flags = port.flags;
        info->channel_count = port.channel_count;
        info->port_type = port.port_type;
        // A port without an in-place partner reports CLAP_INVALID_ID.
        info->in_place_pair = port.in_place_pair.value_or(CLAP_INVALID_ID);
        return true;
    });
}

uint32_t note_ports_count(const clap_plugin_t* p, bool is_input) noexcept {
    return guarded(p, "clap_plugin_note_ports.count", CallThread::Main, 0u, [&](VremoPluginInstance& i) {
        return static_cast<uint32_t>(main_of(i).note_ports().list(is_input).size());
    });
}

bool note_ports_get(const clap_plugin_t* p, uint32_t index, bool is_input,
                    clap_note_port_info_t* info) noexcept {
    // The checks run in the same order as for audio ports: the range first, then `info`, then the
    // zeroed copy.
    return guarded(p, "clap_plugin_note_ports.get", CallThread::Main, false, [&](VremoPluginInstance& i) {
        const auto& ports = main_of(i).note_ports().list(is_input);
        if (index >= ports.size()) return false;
        if (!info) vremo_plugin::fatal("null pointer: clap_note_port_info");
        const auto& port = ports[index];
        *info = {};
        info->id = port.id;
        binding::copy_c_string(port.name, info->name, CLAP_NAME_SIZE);
        info->supported_dialects = port.supported_dialects;
        info->preferred_dialect = port.preferred_dialect;
        return true;
    });
}

uint32_t latency_get(const clap_plugin_t* p) noexcept {
    return guarded(p, "clap_plugin_latency.get", CallThread::Main, 0u,
                   [&](VremoPluginInstance& i) { return main_of(i).latency(); });
}

} // namespace

// The tables handed to the host, with count before get in the order of the CLAP structs.
const clap_plugin_audio_ports_t audio_ports{audio_ports_count, audio_ports_get};
const clap_plugin_note_ports_t note_ports{note_ports_count, note_ports_get};
const clap_plugin_latency_t latency{latency_get};

} // namespace vremo_plugin::shell::extensions
