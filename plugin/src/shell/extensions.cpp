#include "plugin/src/shell/extensions.hpp"

#include <cstring>

namespace vremo_plugin::shell::extensions {

const void* find(const char* id) noexcept {
    if (!id) return nullptr;
    struct Entry {
        const char* id;
        const void* table;
    };
    // Extensions still to come answer null until their handlers exist.
    static const Entry kTable[] = {
        {CLAP_EXT_PARAMS, &params},
        {CLAP_EXT_STATE, &state},
        {CLAP_EXT_NOTE_PORTS, &note_ports},
        {CLAP_EXT_AUDIO_PORTS, &audio_ports},
        {CLAP_EXT_LATENCY, &latency},
        {CLAP_EXT_GUI, &gui},
        {CLAP_EXT_UNDO_DELTA, &undo_delta},
    };
    for (const auto& e : kTable)
        if (std::strcmp(id, e.id) == 0) return e.table;
    return nullptr;
}

} // namespace vremo_plugin::shell::extensions
