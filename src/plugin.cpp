#include "src/plugin.hpp"

#include "src/audio_thread.hpp"
#include "src/main_thread.hpp"
#include "src/state.hpp"

namespace brindlewick {

using namespace vremo_plugin;

const plugin::PluginInfo& BrindlewickPlugin::info() const {
    static const plugin::PluginInfo kInfo{
        .id = "audio.vremo.brindlewick",
        .name = "Brindlewick",
        .vendor = "Vremo Audio",
        .description = "Sparkling Reverb",
        .version = "1.0.1",
        .features = "audio-effect,reverb,stereo",
        .preset_extension = "bwk",
    };
    return kInfo;
}

tarvo::state::StatePair BrindlewickPlugin::create_state_pair() const { return state::create_state_pair(); }

Result<std::unique_ptr<plugin::main_thread::MainThread>>
BrindlewickPlugin::create_main_thread(framework::api::main_thread::shell_handle::ShellHandleMain handle) const {
    return std::unique_ptr<plugin::main_thread::MainThread>(
        std::make_unique<main_thread::BrindlewickMainThread>(std::move(handle)));
}

Result<std::unique_ptr<plugin::audio_thread::AudioThread>>
BrindlewickPlugin::activate_audio_thread(framework::api::audio_thread::shell_handle::ShellHandleAudio handle,
                                         const plugin::audio_thread::AudioConfig&, plugin::main_thread::MainThread&) const {
    return std::unique_ptr<plugin::audio_thread::AudioThread>(
        std::make_unique<audio_thread::BrindlewickAudioThread>(std::move(handle)));
}

void BrindlewickPlugin::deactivate_audio_thread(std::unique_ptr<plugin::audio_thread::AudioThread>,
                                                plugin::main_thread::MainThread&) const {}

const plugin::PluginDefinition& definition() {
    static const BrindlewickPlugin kPlugin;
    return kPlugin;
}

} // namespace brindlewick
