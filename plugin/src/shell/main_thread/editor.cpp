// The main-thread object's side of the editor: the full editor state, and
// opening and closing the editor.
#include "plugin/src/shell/main_thread.hpp"
#include "plugin/src/shell/main_thread/initial_state.hpp"

namespace vremo_plugin::shell::main_thread {

namespace event = framework::event;

void MainThreadImpl::emit_all_state_to(event::JsEventDispatcher& dispatcher, double tempo) {
    event::emit_transport(dispatcher, tempo);
    gui_->emit_state_to(dispatcher);
    fields_->emit_to_editor(dispatcher);
    // The undo domain comes here once the instance has an undo history.
    if (preset_) preset_->meta.emit_to_editor(dispatcher);
    event::emit_audio_state(dispatcher,
                            audio_config_ ? std::optional<double>(audio_config_->sample_rate) : std::nullopt);
    dispatcher.emit_event_empty(event::names::kStatePushed);
}

Status MainThreadImpl::open_editor(const gui::editor::WebViewFactory& make_web_view) {
    const double tempo = tempo_->load();
    last_sent_tempo_ = tempo;
    initial_state::InitialStateEventCollector collector;
    emit_all_state_to(collector, tempo);

    gui::editor::WebViewSetup setup;
    setup.initialization_scripts.push_back(initial_state::initial_state_script(collector.events()));
    setup.ipc_handler = gui_->ipc_handler();
    setup.width = gui_->logical_size().width;
    setup.height = gui_->logical_size().height;
    auto web_view = make_web_view(std::move(setup));
    if (!web_view) return std::move(web_view).error();

    gui_->set_editor(std::make_unique<gui::editor::Editor>(std::move(web_view).value()));
    gui_->cursor_move().forget_remainder();
    editor_open_->store(true, std::memory_order_relaxed);
    return {};
}

void MainThreadImpl::close_editor() {
    gui_->set_cursor_lock(false, false);
    gui_->clear_keyboard_capture();
    gui_->take_editor().reset();
    gui_->cursor_move().forget_remainder();
    editor_open_->store(false, std::memory_order_relaxed);
}

} // namespace vremo_plugin::shell::main_thread
