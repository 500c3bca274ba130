// The product's plug-in definition: descriptor texts, state, and the factories
// of its main-thread and audio-thread parts. Every framework type works
// through this interface, so the framework knows no product.
#pragma once

#include <memory>
#include <string>

#include "base/result.hpp"
#include "plugin/src/framework/api/audio_thread/shell_handle.hpp"
#include "plugin/src/framework/api/main_thread/shell_handle.hpp"
#include "plugin/src/framework/plugin/audio_thread.hpp"
#include "plugin/src/framework/plugin/gui.hpp"
#include "plugin/src/framework/plugin/main_thread.hpp"
#include "tarvo/src/state.hpp"

namespace vremo_plugin::plugin {

struct PluginInfo {
    std::string id;
    std::string name;   // also the product folder name
    std::string vendor; // also the maker folder name
    std::string description;
    std::string version;
    std::string features; // comma-separated CLAP feature words
    std::string preset_extension;
};

class PluginDefinition {
  public:
    virtual ~PluginDefinition() = default;

    virtual const PluginInfo& info() const = 0;

    // The linked main-thread and audio-thread halves of the parameter state.
    virtual tarvo::state::StatePair create_state_pair() const = 0;

    // [main thread] An error fails the instance's init.
    virtual Result<std::unique_ptr<main_thread::MainThread>>
    create_main_thread(framework::api::main_thread::shell_handle::ShellHandleMain handle) const = 0;

    // [main thread, inside CLAP activate] An error fails the activation.
    virtual Result<std::unique_ptr<audio_thread::AudioThread>>
    activate_audio_thread(framework::api::audio_thread::shell_handle::ShellHandleAudio handle,
                          const audio_thread::AudioConfig& config, main_thread::MainThread& main) const = 0;

    // [main thread, inside CLAP deactivate] Gives back what activation took.
    virtual void deactivate_audio_thread(std::unique_ptr<audio_thread::AudioThread> audio,
                                         main_thread::MainThread& main) const = 0;

    // The product's editor; none by default (no GUI is offered then).
    virtual const gui::PluginGui* gui() const { return nullptr; }
};

} // namespace vremo_plugin::plugin
