// The main-thread object's side of the editor: the full editor state, and
// opening and closing the editor.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "plugin/src/framework/io/directories.hpp"
#include "plugin/src/shell/gui/build_info.hpp"
#include "plugin/src/shell/gui/clap_gui.hpp"
#include "plugin/src/shell/log.hpp"
#include "plugin/src/shell/main_thread.hpp"
#include "plugin/src/shell/main_thread/initial_state.hpp"

namespace vremo_plugin::shell::main_thread {

namespace event = framework::event;
namespace editor_platform = platform::editor;
using gui::clap_gui::kLogTarget;

namespace {

// The web view's folder is the user's alone; its parents are the shared
// product folders.
Status make_private_directory(const std::filesystem::path& directory) {
    // Parents are created with default permissions and may already exist. Only the leaf is made
    // with mode 0700, further narrowed by the umask, so only the owner can enter it.
    std::error_code error;
    std::filesystem::create_directories(directory.parent_path(), error);
    // An existing directory counts as made, so a second open succeeds; its mode is then left as it
    // was. A create_directories error, or any other mkdir failure, gives the same fixed message
    // without the errno text.
    if (!error && (::mkdir(directory.c_str(), 0700) == 0 ||
                   (errno == EEXIST && std::filesystem::is_directory(directory))))
        return {};
    return Error{"Could not create WebView data directory"};
}

} // namespace

// Events go out in a fixed order (transport, editor, fields, undo, preset record, audio state),
// ending with the pushed marker. Without a stored audio config, the audio state carries no sample
// rate.
void MainThreadImpl::emit_all_state_to(event::JsEventDispatcher& dispatcher, double tempo) {
    event::emit_transport(dispatcher, tempo);
    gui_->emit_state_to(dispatcher);
    fields_->emit_to_editor(dispatcher);
    undo_.emit_to_editor(dispatcher);
    presets_.meta().emit_to_editor(dispatcher);
    event::emit_audio_state(dispatcher,
                            audio_config_ ? std::optional<double>(audio_config_->sample_rate) : std::nullopt);
    dispatcher.emit_event_empty(event::names::kStatePushed);
}

// Checks the product's editor and the X11 window, prepares the data folder, collects the full
// state into the initial-state script, then builds the web view. The old editor is replaced and
// the open flags are set only after a successful build.
Status MainThreadImpl::open_editor(const clap_window_t& window) {
    const auto fail = [](std::string text) -> Status {
        VLOG_ERROR(kLogTarget, "set_parent failed: {}", text);
        return Error{std::move(text)};
    };
    VLOG_DEBUG(kLogTarget, "host gui set_parent (state_just_loaded_by_host={})", host_state_loaded_);
    const double scale = gui_->host_gui_scale();
    const vremo_plugin::plugin::gui::PluginGui* product_gui = definition_.gui();
    if (!product_gui) return fail("This plug-in has no editor");
    // Only the X11 window API is handled; a missing or different api string fails before anything
    // is made.
    if (!window.api || std::strcmp(window.api, CLAP_WINDOW_API_X11) != 0)
        return fail("Host did not provide an X11 parent window");
    if (window.x11 == 0) return fail("Host provided a null X11 parent window");

    const auto& info = definition_.info();
    const auto data_directory =
        framework::io::directories::manufacturer_data_dir(info.vendor) / info.name / "webview";
    if (auto made = make_private_directory(data_directory); !made) return fail(made.error().message);

    // The tempo is recorded as sent before the view exists, so a later failed build still leaves
    // last_sent_tempo_ changed.
    const double tempo = host_tempo_->load();
    last_sent_tempo_ = tempo;
    // The full state is collected here rather than dispatched; the page receives it as a script
    // global on its first load.
    initial_state::InitialStateEventCollector collector;
    emit_all_state_to(collector, tempo);

    const gui::dpi::HostSize size = gui::dpi::to_webview_size(gui_->logical_size(), scale);
    const auto page = product_gui->page();
    editor_platform::WebViewSetup setup;
    setup.parent.x11 = window.x11;
    setup.data_directory = data_directory;
    setup.store_identifier = gui::webview_data_store_identifier(info.id);
    setup.html = page.html;
    setup.bounds = {0, 0, size.width, size.height, scale};
    setup.background = {0, 0, 0, 255};
    setup.developer_tools = false;
    setup.initialization_scripts = {
        initial_state::initial_state_script(collector.events()),
        std::string(page.senders_script),
        std::string(page.custom_protocol_url_script),
        std::string("const VremoPlugin__HasHostUndoExtension = ") + (host_.has_undo() ? "true" : "false"),
        "const VremoPlugin__KeyPressForwardingEnabled = false",
        gui::build_info::information_script(info.version, gui::build_info::this_build()),
    };
    // connect and the product's customize hook both run on the setup before build, which takes the
    // setup by move.
    gui_->connect(setup);
    product_gui->customize_web_view(*product_, setup);

    // Starts as an error so it can be assigned inside the try. A thrown exception is logged and
    // turned into an error, and the editor already open is kept.
    Result<std::unique_ptr<editor_platform::WebView>> built = Error{};
    try {
        built = gui_->platform().build(std::move(setup));
    } catch (const std::exception& e) {
        VLOG_ERROR(kLogTarget, "gui: WebView child build panicked: {}", e.what());
        return Error{"WebView child build panicked"};
    }
    if (!built) {
        VLOG_ERROR(kLogTarget, "gui: WebView child build failed: {}", built.error().message);
        return std::move(built).error();
    }

    // The new editor is installed only once the build has succeeded.
    gui_->set_editor(std::make_unique<gui::editor::Editor>(std::move(built).value()));
    gui_->forget_pointer_remainder();
    // Relaxed ordering: the shared flag orders no other data with it.
    editor_open_->store(true, std::memory_order_relaxed);
    host_.callbacks().set_editor_open(true);
    return {};
}

// The cursor lock and keyboard capture are ended while the view still exists; the view is dropped
// after that.
void MainThreadImpl::close_editor() {
    gui_->set_cursor_lock(false, false);
    gui_->set_keyboard_capture(false);
    // The view goes with its pointer remainder.
    gui_->take_editor().reset();
    editor_open_->store(false, std::memory_order_relaxed);
    host_.callbacks().set_editor_open(false);
}

void MainThreadImpl::close_lost_editor() {
    close_editor();
    // The host closes its window and acknowledges with destroy; a later
    // set_parent opens a new editor.
    (void)host_.gui_closed(true);
}

} // namespace vremo_plugin::shell::main_thread
