// The open editor: the page's web view (made by the editor platform), and the
// dispatcher that sends events into it as scripts.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/editor/web_view.hpp"
#include "plugin/src/framework/event.hpp"

namespace vremo_plugin::shell::gui::editor {

using WebView = platform::editor::WebView;

// "window.dispatchEvent(new CustomEvent('<name>', {"detail":<detail>}))", or
// without the second argument when there is no detail. The name must be a
// plain identifier; the JSON is written so that it is valid script text.
std::string event_script(std::string_view name, nlohmann::json* detail);

class Editor final : public framework::event::JsEventDispatcher {
  public:
    explicit Editor(std::unique_ptr<WebView> web_view) : web_view_(std::move(web_view)) {}

    // An event whose name is not a plain identifier is logged and dropped.
    void emit_event(std::string_view name, nlohmann::json value) override;
    void emit_event_empty(std::string_view name) override;

    WebView& web_view() noexcept { return *web_view_; }

  private:
    void dispatch(std::string_view name, nlohmann::json* detail);

    std::unique_ptr<WebView> web_view_;
};

} // namespace vremo_plugin::shell::gui::editor
