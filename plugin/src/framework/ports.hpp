// The audio and note ports the plug-in declares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vremo_plugin::framework::ports {

enum class Direction { Input, Output };

struct AudioPort {
    std::string name;
    const char* port_type; // static CLAP port type text
    uint32_t id;
    uint32_t channel_count;
    uint32_t flags;
    std::optional<uint32_t> in_place_pair;
};

struct NotePort {
    std::string name;
    uint32_t id;
    uint32_t supported_dialects;
    uint32_t preferred_dialect;
};

// Splits tagged ports into (inputs, outputs) and keeps declaration order within each list. Any
// direction other than Input lands in outputs. The vector is taken by value so each port can be
// moved out of it.
template <class Port>
std::pair<std::vector<Port>, std::vector<Port>>
split_ports_by_direction(std::vector<std::pair<Direction, Port>> declared) {
    std::pair<std::vector<Port>, std::vector<Port>> out;
    for (auto& [direction, port] : declared)
        (direction == Direction::Input ? out.first : out.second).push_back(std::move(port));
    return out;
}

// Holds the declared audio ports by direction, each list in the order create declared them.
struct AudioPortsModule {
    std::vector<AudioPort> inputs;
    std::vector<AudioPort> outputs;

    // One main stereo input and one main stereo output.
    static AudioPortsModule create();
    // True picks inputs and false picks outputs; the reference stays valid only as long as the
    // module.
    const std::vector<AudioPort>& list(bool is_input) const { return is_input ? inputs : outputs; }
};

struct NotePortsModule {
    std::vector<NotePort> inputs;
    std::vector<NotePort> outputs;

    // Declares no note ports: both lists start empty, so list answers an empty vector for either
    // direction.
    static NotePortsModule create() { return {}; }
    const std::vector<NotePort>& list(bool is_input) const { return is_input ? inputs : outputs; }
};

} // namespace vremo_plugin::framework::ports
