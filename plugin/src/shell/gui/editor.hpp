// The open editor: the page's web view, and the dispatcher that sends events
// into it as scripts.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugin/src/framework/event.hpp"
#include "plugin/src/framework/result.hpp"

namespace vremo_plugin::shell::gui::editor {

// The web view that shows the page. The platform's web-view layer provides
// it; tests use an in-process one. [main thread]
class WebView {
  public:
    virtual ~WebView() = default;
    // Evaluates `script` in the page without waiting for its result.
    virtual Status evaluate_script(const std::string& script) = 0;
    // Places the view in its parent window.
    virtual Status set_bounds(double x, double y, double width, double height) = 0;
};

// Takes one text the page posted: queues it for the main-thread poll and asks
// the host for a callback. [main thread]
using IpcHandler = std::function<void(std::string_view text)>;

// What a new web view is made with.
struct WebViewSetup {
    // Run in the main frame, in this order, before the page's own scripts.
    std::vector<std::string> initialization_scripts;
    IpcHandler ipc_handler;
    double width = 0.0;
    double height = 0.0;
};

using WebViewFactory = std::function<Result<std::unique_ptr<WebView>>(WebViewSetup setup)>;

// "window.dispatchEvent(new CustomEvent('<name>', {"detail":<detail>}))", or
// without the second argument when there is no detail. The name must be a
// plain identifier; the JSON is written so that it is valid script text.
std::string event_script(std::string_view name, nlohmann::json* detail);

class Editor final : public framework::event::JsEventDispatcher {
  public:
    explicit Editor(std::unique_ptr<WebView> web_view) : web_view_(std::move(web_view)) {}

    // An event whose name is not a plain identifier is logged and dropped; a
    // web view that refuses the script is a fatal error.
    void emit_event(std::string_view name, nlohmann::json value) override;
    void emit_event_empty(std::string_view name) override;

    WebView& web_view() noexcept { return *web_view_; }

  private:
    void dispatch(std::string_view name, nlohmann::json* detail);

    std::unique_ptr<WebView> web_view_;
};

} // namespace vremo_plugin::shell::gui::editor
