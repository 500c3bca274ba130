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

struct Bounds {
    int32_t x, y;
    uint32_t width, height;
    double zoom;
    bool operator==(const Bounds&) const = default;
};

// What the page of a recording web view saw; outlives the view.
struct Page {
    std::vector<std::string> scripts;
    std::vector<Bounds> bounds;
    // The native services asked for, in order: "start 1", "hold true",
    // "hide true", "stop", "keys true", "zoom 1.5", "forget", "menu 10 20",
    // "save <title>".
    std::vector<std::string> native;
    bool refuse_scripts = false;
    bool refuse_bounds = false;
    // Native services (by the first word of their record) that answer an error.
    std::set<std::string> refuse_native;
};

class RecordingWebView final : public vremo_plugin::platform::editor::WebView {
  public:
    explicit RecordingWebView(std::shared_ptr<Page> page) : page_(std::move(page)) {}
    vremo_plugin::Status evaluate_script(std::string script) override {
        if (page_->refuse_scripts) return vremo_plugin::Error{"script refused"};
        page_->scripts.push_back(std::move(script));
        return {};
    }
    vremo_plugin::Status set_bounds(vremo_plugin::platform::editor::PhysicalBounds b, double zoom) override {
        if (page_->refuse_bounds) return vremo_plugin::Error{"bounds refused"};
        page_->bounds.push_back({b.x, b.y, b.width, b.height, zoom});
        return {};
    }
    bool lost() const override { return false; }

    vremo_plugin::Status start_cursor_lock(uint64_t generation) override {
        return native("start " + std::to_string(generation));
    }
    vremo_plugin::Status stop_cursor_lock() override { return native("stop"); }
    vremo_plugin::Status hold_pointer(bool held) override {
        return native(held ? "hold true" : "hold false");
    }
    vremo_plugin::Status set_cursor_hidden(bool hidden) override {
        return native(hidden ? "hide true" : "hide false");
    }
    vremo_plugin::Status set_keyboard_capture(bool active) override {
        return native(active ? "keys true" : "keys false");
    }
    vremo_plugin::Status move_pointer_for_zoom(double ratio) override {
        std::ostringstream text;
        text << "zoom " << ratio;
        return native(text.str());
    }
    vremo_plugin::Status forget_pointer_remainder() override { return native("forget"); }
    vremo_plugin::Status show_context_menu(vremo_plugin::platform::editor::menu::Submenu menu, double x,
                                           double y) override {
        std::ostringstream text;
        text << "menu " << x << " " << y << " " << menu.children.size();
        return native(text.str());
    }
    vremo_plugin::Status
    show_save_dialog(vremo_plugin::platform::editor::SaveDialogRequest request) override {
        return native("save " + request.title);
    }

  private:
    vremo_plugin::Status native(std::string call) {
        if (page_->refuse_native.contains(call.substr(0, call.find(' '))))
            return vremo_plugin::Error{call + " refused"};
        page_->native.push_back(std::move(call));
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
        host_.request_callback = [](const clap_host_t* h) { ++static_cast<FakeHost*>(h->host_data)->callbacks; };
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
