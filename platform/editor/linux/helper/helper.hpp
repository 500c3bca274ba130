// What the parts of the editor helper share: its state and its channel to
// the plug-in. Everything runs on GTK's main loop.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <X11/Xlib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/editor/log_level.hpp"
#include "platform/editor/protocol.hpp"

namespace editor_helper {

namespace protocol = vremo_plugin::platform::editor::protocol;
using vremo_plugin::platform::editor::LogLevel;

struct Helper {
    int fd = -1;
    protocol::FrameDecoder decoder;
    std::string unsent;
    guint write_watch = 0;

    protocol::OpenView open;
    Display* display = nullptr;
    GtkWidget* plug = nullptr;
    WebKitWebView* view = nullptr;
    Window plug_window = 0;
    // Device pixels per CSS pixel of the page: the host's scale.
    double zoom = 1.0;
    bool initial_load_pending = true;
    std::map<uint64_t, WebKitURISchemeRequest*> scheme_requests;
    uint64_t next_scheme_request = 1;
};

extern Helper g_helper;

// Ends the main loop: the helper then exits.
void quit();
// Writes what the socket takes now; false when the channel is gone.
bool flush_unsent();
// Writes what it can of the frames just added to the unsent ones, and
// watches the channel for room for the rest.
void send_unsent();
// A message as the frame of its type.
template <protocol::OneOf<protocol::ToPlugin> M> void send(const M& message) {
    if (g_helper.fd < 0) return;
    protocol::append(g_helper.unsent, message);
    send_unsent();
}
void log(LogLevel level, std::string text);
// A record that the plug-in logs under `target`, the module of its own that
// the record speaks for.
void log_as(LogLevel level, std::string_view target, std::string text);

} // namespace editor_helper
