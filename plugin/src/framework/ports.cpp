/*
 * Declares the plug-in's audio ports as one list tagged by direction and sorts it into the
 * module's separate input and output lists.
 */
#include "plugin/src/framework/ports.hpp"

#include "platform/clap/clap_abi.hpp"

namespace vremo_plugin::framework::ports {

AudioPortsModule AudioPortsModule::create() {
    std::vector<std::pair<Direction, AudioPort>> declared;
    // Both ports use id 0, two channels and the main flag, with no in-place pair.
    declared.push_back(
        {Direction::Input, {"Stereo Input", CLAP_PORT_STEREO, 0, 2, CLAP_AUDIO_PORT_IS_MAIN, {}}});
    declared.push_back(
        {Direction::Output, {"Stereo Output", CLAP_PORT_STEREO, 0, 2, CLAP_AUDIO_PORT_IS_MAIN, {}}});
    auto [inputs, outputs] = split_ports_by_direction(std::move(declared));
    return {std::move(inputs), std::move(outputs)};
}

} // namespace vremo_plugin::framework::ports
