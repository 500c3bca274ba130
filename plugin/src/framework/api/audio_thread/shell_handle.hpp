// What the framework hands to the product's audio-thread part at activation.
#pragma once

#include <atomic>
#include <memory>

#include "plugin/src/framework/host.hpp"
#include "plugin/src/framework/host_capabilities.hpp"

namespace vremo_plugin::framework::api::audio_thread::shell_handle {

struct ShellHandleAudio {
    const framework::host::HostProxy* host;             // for callback requests [any thread]
    std::shared_ptr<std::atomic<bool>> editor_open;     // set on the main thread while the web view exists
    std::shared_ptr<std::atomic<bool>> reset_requested; // set after a preset load and by the host's reset
    std::shared_ptr<const host_capabilities::HostCapabilities> host_capabilities;
};

} // namespace vremo_plugin::framework::api::audio_thread::shell_handle
