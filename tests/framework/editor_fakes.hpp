// In-process stand-ins for the editor's platform: a web view that records
// what it is given, a host that answers the GUI extension, and a recorder of
// the events sent to the editor.
#pragma once

#include <atomic>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/clap/clap_abi.hpp"
#include "plugin/src/framework/event.hpp"
#include "plugin/src/shell/gui/editor.hpp"

namespace editor_fakes {

// Every event sent to the editor, in order (null for an event without detail).
struct EventRecorder final : vremo_plugin::framework::event::JsEventDispatcher {
    std::vector<std::pair<std::string, nlohmann::json>> events;
    void emit_event(std::string_view name, nlohmann::json value) override {
        events.emplace_back(std::string(name), std::move(value));
    }
    void emit_event_empty(std::string_view name) override { events.emplace_back(std::string(name), nullptr); }
};

using Bounds = vremo_plugin::platform::editor::Bounds;

// What the page of a recording web view saw; outlives the view.
struct Page {
    std::vector<std::string> scripts;
    std::vector<Bounds> bounds;
    // The native services asked for, in order: "start 1", "hold true",
    // "hide true", "stop", "keys true", "zoom 1.5", "forget", "menu 10 20",
    // "save <title>".
    std::vector<std::string> native;
    // The calls that can fail ("start", "menu") that answer an error.
    std::set<std::string> refuse_native;
};

class RecordingWebView final : public vremo_plugin::platform::editor::WebView {
  public:
    explicit RecordingWebView(std::shared_ptr<Page> page) : page_(std::move(page)) {}
    void evaluate_script(std::string script) override { page_->scripts.push_back(std::move(script)); }
    void set_bounds(Bounds b) override { page_->bounds.push_back(b); }
    bool lost() const override { return false; }

    vremo_plugin::Status start_cursor_lock(uint64_t generation) override {
        return refusable("start " + std::to_string(generation));
    }
    void stop_cursor_lock() override { native("stop"); }
    void hold_pointer(bool held) override { native(held ? "hold true" : "hold false"); }
    void set_cursor_hidden(bool hidden) override { native(hidden ? "hide true" : "hide false"); }
    void set_keyboard_capture(bool active) override { native(active ? "keys true" : "keys false"); }
    void move_pointer_for_zoom(double ratio) override {
        std::ostringstream text;
        text << "zoom " << ratio;
        native(text.str());
    }
    void forget_pointer_remainder() override { native("forget"); }
    vremo_plugin::Status show_context_menu(vremo_plugin::platform::editor::menu::Submenu menu, double x,
                                           double y) override {
        std::ostringstream text;
        text << "menu " << x << " " << y << " " << menu.children.size();
        return refusable(text.str());
    }
    void show_save_dialog(vremo_plugin::platform::editor::SaveDialogRequest request) override {
        native("save " + request.title);
    }

  private:
    void native(std::string call) { page_->native.push_back(std::move(call)); }
    vremo_plugin::Status refusable(std::string call) {
        if (page_->refuse_native.contains(call.substr(0, call.find(' '))))
            return vremo_plugin::Error{call + " refused"};
        native(std::move(call));
        return {};
    }

    std::shared_ptr<Page> page_;
};

// A host with the GUI extension (which may be withheld or refuse) that
// records resize and callback requests.
class FakeHost {
  public:
    FakeHost() {
        host_.clap_version = CLAP_VERSION;
        host_.host_data = this;
        host_.name = "fake";
        host_.vendor = host_.url = host_.version = "";
        host_.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
            auto& self = *static_cast<FakeHost*>(h->host_data);
            return self.offer_gui && std::string(id) == CLAP_EXT_GUI ? &self.gui_ : nullptr;
        };
        host_.request_restart = [](const clap_host_t*) {};
        host_.request_process = [](const clap_host_t*) {};
        host_.request_callback = [](const clap_host_t* h) {
            ++static_cast<FakeHost*>(h->host_data)->callbacks;
        };
        gui_.request_resize = [](const clap_host_t* h, uint32_t w, uint32_t hh) {
            auto& self = *static_cast<FakeHost*>(h->host_data);
            self.resizes.emplace_back(w, hh);
            return self.accept_resize;
        };
    }
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    const clap_host_t* clap_host() const { return &host_; }

    bool offer_gui = true;
    bool accept_resize = true;
    std::vector<std::pair<uint32_t, uint32_t>> resizes;
    std::atomic<int> callbacks{0};

  private:
    clap_host_t host_{};
    clap_host_gui_t gui_{};
};

} // namespace editor_fakes
