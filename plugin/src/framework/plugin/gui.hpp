#pragma once

#include <string_view>

#include "platform/editor/web_view.hpp"
#include "plugin/src/framework/plugin/main_thread.hpp"

namespace vremo_plugin::plugin::gui {

// The editor page and the scripts the plug-in injects into it; texts that
// live as long as the library.
struct EditorPage {
    std::string_view html;
    // The page's protocol client (__send and the senders).
    std::string_view senders_script;
    // Defines VremoPlugin__customProtocolUrl(protocol).
    std::string_view custom_protocol_url_script;
};

// The product's editor.
class PluginGui {
  public:
    virtual ~PluginGui() = default;
    virtual EditorPage page() const = 0;
    // [main thread] Called just before each editor's web view is built;
    // registers the product's custom URL schemes on `builder`.
    virtual void customize_web_view(main_thread::MainThread& main,
                                    platform::editor::WebViewSetup& builder) const = 0;
};

} // namespace vremo_plugin::plugin::gui
