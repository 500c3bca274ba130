#include "plugin/src/shell/main_thread.hpp"

#include "base/util/ascii.hpp"
#include "platform/editor/protocol.hpp"
#include "plugin/src/framework/io/directories.hpp"
#include "plugin/src/shell/log.hpp"
#include "plugin/src/shell/main_thread/log_target.hpp"
#include "plugin/src/shell/preset/preset_file.hpp"

namespace vremo_plugin::shell::main_thread {

MainThreadImpl::MainThreadImpl(const framework::host::HostProxy& host, const PluginDefinition& definition)
    : definition_(definition),
      recorder_(host, undo_), editor_subscriptions_{undo_.subscribe(), presets_.meta().subscribe()},
      host_(host) {}

Result<std::unique_ptr<MainThreadImpl>> MainThreadImpl::create(const framework::host::HostProxy& host,
                                                               const PluginDefinition& definition) {
    std::unique_ptr<MainThreadImpl> self(new MainThreadImpl(host, definition));
    MainThreadImpl& m = *self;

    // 1. The parameter state pair.
    auto [main_state, audio_state] = definition.create_state_pair();
    m.fields_ = std::make_unique<fields::FieldsDomain>(std::move(main_state));
    m.parked_audio_state_ = std::move(audio_state);

    // 2-4. Shared cells, host capabilities, command queue.
    m.editor_open_ = std::make_shared<std::atomic<bool>>(false);
    m.reset_requested_ = std::make_shared<std::atomic<bool>>(false);
    m.host_capabilities_ = std::make_shared<const host_capabilities::HostCapabilities>(
        host_capabilities::HostCapabilities::from_host_info(host.clap_host()));
    m.commands_ = std::make_shared<framework::api::main_thread::shell_handle::CommandQueue>();

    // 5. The product's main-thread part.
    auto product = definition.create_main_thread({&host, m.commands_, m.host_capabilities_});
    if (!product) return std::move(product).error();
    m.product_ = std::move(product).value();

    // 6-7. The host undo extension was looked up with the others when the
    // instance was initialised (host_.has_undo()); the undo history starts
    // empty and the creation tick fills it.

    // 8. The preset folder, created when missing.
    const auto& info = definition.info();
    const std::filesystem::path preset_dir = framework::io::directories::preset_dir(info.vendor, info.name);
    std::error_code error;
    std::filesystem::create_directories(preset_dir, error);
    if (error) VLOG_ERROR(kLogTarget, "Error creating preset directory: {}", error.message());

    // 9-12. The wheel over it (its background scan starts now, and builds
    // the preset menu within the depth the editor shows). "Init Preset" is
    // offered to the creation tick, which loads it, unless it surely does
    // not exist. The preset record and the dirty-domain subscriptions came
    // with the object.
    m.preset_wheel_ = std::make_unique<framework::io::file::wheel::FileWheel>(
        framework::io::file::wheel::FileWheel::new_with_pinned_root_file_stem(
            preset_dir, framework::util::ascii_lowercase(info.preset_extension), host.callback_requester(),
            std::string(preset::kPinnedPresetStem),
            framework::io::file::MenuTexts{std::string(preset::kPresetMenuIdPrefix),
                                           std::string(preset::kNoPresetsFound),
                                           platform::editor::protocol::kMaxMenuDepth}));
    const std::filesystem::path init_preset =
        preset_dir / (std::string(preset::kPinnedPresetStem) + "." + std::string(info.preset_extension));
    std::error_code missing;
    if (std::filesystem::exists(init_preset, missing) || missing) m.preset_wheel_->select(init_preset);

    // 13. Host latency and params extensions: looked up with the others.

    // 14. The editor module: waits for the shared display scale.
    auto gui = gui::GuiModule::create(host, info.vendor, info.name);
    if (!gui) return std::move(gui).error();
    m.gui_ = std::move(gui).value();

    // 15. Ports.
    m.audio_ports_ = framework::ports::AudioPortsModule::create();
    m.note_ports_ = framework::ports::NotePortsModule::create();

    // 16. Tempo cell and the cross-thread warning counters.
    m.host_tempo_ = std::make_shared<TempoCell>(120.0);
    m.audio_thread_warnings_ = std::make_shared<events::AudioThreadWarnings>();

    // 17-18. The creation tick.
    m.poll();
    m.first_tick_done_ = true;
    m.events_queued_ = false;
    return self;
}

MainThreadImpl::~MainThreadImpl() {
    // A change begun with the host (a gesture still open) is never left open.
    recorder_.cancel_host_change();
    // Teardown in the declared order (members would otherwise go in reverse).
    product_.reset();
    commands_.reset();
    fields_.reset();
    parked_audio_state_.reset();
    // Closes an open editor and joins the display-scale sync thread.
    gui_.reset();
    // Stops the preset folder's discovery thread, which ends on its own.
    preset_wheel_.reset();
}

void MainThreadImpl::on_main_thread() {
    poll();
    if (std::exchange(events_queued_, false)) (void)host_.request_flush();
}

framework::api::audio_thread::shell_handle::ShellHandleAudio MainThreadImpl::audio_shell_handle() const {
    return {&host_, editor_open_, reset_requested_, host_capabilities_};
}

void MainThreadImpl::update_latency(uint32_t latency) {
    if (latency == latency_) return;
    latency_ = latency;
    (void)host_.latency_changed();
}

} // namespace vremo_plugin::shell::main_thread
