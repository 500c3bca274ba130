/*
 * Gives the plug-in's fixed description and the factories the framework calls for its state,
 * main-thread part, audio-thread part and GUI. The audio part is created and torn down through
 * static functions of the product's audio-thread class, and both of those also take the
 * main-thread part. So activate and deactivate cast between the framework's base types and the
 * product's own.
 */
#include "src/plugin.hpp"

#include "src/audio_thread.hpp"
#include "src/gui.hpp"
#include "src/main_thread.hpp"
#include "src/state.hpp"

namespace brindlewick {

using namespace vremo_plugin;

const plugin::PluginInfo& BrindlewickPlugin::info() const {
    // Built once on first call and returned by reference, so it outlives every caller.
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

tarvo::state::StatePair BrindlewickPlugin::create_state_pair() const {
    return state::create_state_pair();
}

Result<std::unique_ptr<plugin::main_thread::MainThread>> BrindlewickPlugin::create_main_thread(
    framework::api::main_thread::shell_handle::ShellHandleMain handle) const {
    // Wrapped as the base-class pointer type that the framework's Result expects.
    return std::unique_ptr<plugin::main_thread::MainThread>(
        std::make_unique<main_thread::BrindlewickMainThread>(std::move(handle)));
}

Result<std::unique_ptr<plugin::audio_thread::AudioThread>>
BrindlewickPlugin::activate_audio_thread(framework::api::audio_thread::shell_handle::ShellHandleAudio handle,
                                         const plugin::audio_thread::AudioConfig& config,
                                         plugin::main_thread::MainThread& main) const {
    auto part = audio_thread::BrindlewickAudioThread::activate(
        std::move(handle), config, static_cast<main_thread::BrindlewickMainThread&>(main));
    // A failed activation passes its error on unchanged.
    if (!part) return std::move(part).error();
    return std::unique_ptr<plugin::audio_thread::AudioThread>(std::move(part).value());
}

void BrindlewickPlugin::deactivate_audio_thread(std::unique_ptr<plugin::audio_thread::AudioThread> audio,
                                                plugin::main_thread::MainThread& main) const {
    // Ownership moves from the base pointer to the product type before deactivate. The static_cast
    // relies on the pointer having come from activate_audio_thread.
    std::unique_ptr<audio_thread::BrindlewickAudioThread> part(
        static_cast<audio_thread::BrindlewickAudioThread*>(audio.release()));
    audio_thread::BrindlewickAudioThread::deactivate(std::move(part),
                                                     static_cast<main_thread::BrindlewickMainThread&>(main));
}

const plugin::gui::PluginGui* BrindlewickPlugin::gui() const {
    // One GUI object for the process, built on first use; the returned pointer is never null.
    static const gui::BrindlewickGui kGui;
    return &kGui;
}

const plugin::PluginDefinition& definition() {
    // One definition object for the process, built on first use.
    static const BrindlewickPlugin kPlugin;
    return kPlugin;
}

} // namespace brindlewick
