// One plug-in instance as the host sees it: the clap_plugin_t record, the
// host handle, and the main-thread and audio-thread objects behind them.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string_view>

#include "platform/clap/clap_abi.hpp"
#include "plugin/src/framework/host.hpp"
#include "plugin/src/framework/plugin/definition.hpp"

namespace vremo_plugin::shell::main_thread {
class MainThreadImpl;
}
namespace vremo_plugin::shell::audio_thread {
class AudioThreadImpl;
}

namespace vremo_plugin::shell::plugin {

class VremoPluginInstance {
  public:
    VremoPluginInstance(const clap_host_t* host, const vremo_plugin::plugin::PluginDefinition& definition,
                        const clap_plugin_descriptor_t* descriptor);
    ~VremoPluginInstance();
    VremoPluginInstance(const VremoPluginInstance&) = delete;
    VremoPluginInstance& operator=(const VremoPluginInstance&) = delete;

    // The instance behind a plug-in record, or null when the record is not one of ours.
    static VremoPluginInstance* from(const clap_plugin_t* plugin) noexcept;

    const clap_plugin_t* clap_plugin() const noexcept { return &plugin_; }
    const framework::host::HostProxy& host() const noexcept { return host_; }
    const vremo_plugin::plugin::PluginDefinition& definition() const noexcept { return definition_; }

    // Null before a successful init.
    main_thread::MainThreadImpl* main_thread() noexcept { return main_thread_.get(); }
    // Null while inactive. [main thread, or audio thread while active]
    audio_thread::AudioThreadImpl* audio_thread() noexcept { return audio_thread_.get(); }

    // The host's main thread, in the process that created the instance.
    bool is_main_thread() const noexcept;
    bool is_audio_thread() const noexcept;

    // Reports through the host's log (standard error before init).
    void report(clap_log_severity severity, std::string_view message) const noexcept;

    // CLAP plugin functions. [main thread unless noted]
    bool init();
    void destroy_objects();
    bool activate(double sample_rate, uint32_t min_frames, uint32_t max_frames);
    void deactivate();
    clap_process_status process(const clap_process_t* process); // [audio thread]
    void reset() noexcept;                                      // [audio thread, while active]
    void on_main_thread();
    // A host's timer or descriptor standing in for on_main_thread.
    void on_timer(clap_id id);
    void on_fd(int fd, clap_posix_fd_flags_t flags);
    // Every host call on the main thread but the callbacks and destroy: lets
    // the relay start after init and catch a host that stopped answering;
    // reports once when nothing can stand in.
    void watch_callbacks() noexcept;
    // A destroy off the main thread leaves the instance alive: true the first time. [any thread]
    bool abandon() noexcept { return !abandoned_.exchange(true); }
    const void* get_extension(const char* id) const noexcept;
    void params_flush(const clap_input_events_t* in, const clap_output_events_t* out); // [audio or main]

  private:
    // The main thread's tick, as the host's callback runs it.
    void tick();

    static constexpr uint64_t kMagic = 0x7672656d6f706c67; // tags our plugin_data

    clap_plugin_t plugin_;
    uint64_t magic_ = kMagic;
    std::atomic<bool> abandoned_{false};
    const pid_t process_; // that created it
    framework::host::HostProxy host_;
    const vremo_plugin::plugin::PluginDefinition& definition_;
    std::unique_ptr<main_thread::MainThreadImpl> main_thread_;
    std::unique_ptr<audio_thread::AudioThreadImpl> audio_thread_;
};

// Builds the plug-in record's C function table for `instance`.
clap_plugin_t make_clap_plugin(VremoPluginInstance* instance, const clap_plugin_descriptor_t* descriptor);

} // namespace vremo_plugin::shell::plugin
