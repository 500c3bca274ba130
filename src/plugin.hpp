// The product's plug-in definition.
#pragma once

#include "plugin/src/framework/plugin/definition.hpp"

namespace brindlewick {

// Every hook is a const override, so one shared definition object can answer for any number of
// plug-in instances.
class BrindlewickPlugin final : public vremo_plugin::plugin::PluginDefinition {
  public:
    const vremo_plugin::plugin::PluginInfo& info() const override;
    tarvo::state::StatePair create_state_pair() const override;
    vremo_plugin::Result<std::unique_ptr<vremo_plugin::plugin::main_thread::MainThread>> create_main_thread(
        vremo_plugin::framework::api::main_thread::shell_handle::ShellHandleMain handle) const override;
    vremo_plugin::Result<std::unique_ptr<vremo_plugin::plugin::audio_thread::AudioThread>>
    activate_audio_thread(vremo_plugin::framework::api::audio_thread::shell_handle::ShellHandleAudio handle,
                          const vremo_plugin::plugin::audio_thread::AudioConfig& config,
                          vremo_plugin::plugin::main_thread::MainThread& main) const override;
    void deactivate_audio_thread(std::unique_ptr<vremo_plugin::plugin::audio_thread::AudioThread> audio,
                                 vremo_plugin::plugin::main_thread::MainThread& main) const override;
    // Returns the address of a function-local static GUI object.
    const vremo_plugin::plugin::gui::PluginGui* gui() const override;
};

// Returns the single definition object, built on its first call.
const vremo_plugin::plugin::PluginDefinition& definition();

} // namespace brindlewick
