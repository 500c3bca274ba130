// The editor's helper process on Linux: one WebKitGTK web view embedded in the
// host's X11 window, driven by the plug-in over the channel on descriptor 3.
//
// The plug-in starts it with
//   <helper> --channel-fd=3 --parent-pid=<host pid>
// and sends OpenView first. The helper builds the view, answers ViewReady
// (or ViewFailed and exits), then serves frames until the channel closes,
// which ends it; so does the end of the host process. Everything runs on
// GTK's main loop. The native services around the page (cursor lock, keys,
// pointer moves, menus, the save dialog) are in native.cpp. What can be
// decided without GTK (frames, navigation, the pointer's arithmetic, the
// saved file's name) is portable code that the plug-in's tests cover.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include "platform/editor/linux/helper/helper.hpp"
#include "platform/editor/linux/helper/native.hpp"
#include "platform/editor/linux/helper/visibility.hpp"
#include "platform/editor/navigation.hpp"
#include "platform/os/desktop_opener.hpp"
#include "platform/os/fd.hpp"

namespace editor_helper {

Helper g_helper;

namespace {

// The plug-in reads everything at once; this much unread output means it stopped.
constexpr size_t kMaxUnsent = 64u << 20;

gboolean on_writable(gint, GIOCondition, gpointer);

} // namespace

bool flush_unsent() {
    auto& h = g_helper;
    while (!h.unsent.empty()) {
        const ssize_t n = send(h.fd, h.unsent.data(), h.unsent.size(), MSG_NOSIGNAL);
        if (n > 0) {
            h.unsent.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
    return true;
}

namespace {

gboolean on_writable(gint, GIOCondition, gpointer) {
    auto& h = g_helper;
    if (!flush_unsent()) {
        quit();
        h.write_watch = 0;
        return G_SOURCE_REMOVE;
    }
    if (h.unsent.empty()) {
        h.write_watch = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

// ---- channel ------------------------------------------------------------------------------

void quit() {
    if (gtk_main_level() > 0) gtk_main_quit();
}

void send_unsent() {
    auto& h = g_helper;
    if (h.unsent.size() > kMaxUnsent || !flush_unsent()) {
        quit();
        return;
    }
    if (!h.unsent.empty() && h.write_watch == 0)
        h.write_watch = g_unix_fd_add(h.fd, G_IO_OUT, on_writable, nullptr);
}

void log(LogLevel level, std::string text) {
    send(protocol::LogRecord{level, {}, std::move(text)});
}

void log_as(LogLevel level, std::string_view target, std::string text) {
    send(protocol::LogRecord{level, std::string(target), std::move(text)});
}

} // namespace editor_helper

namespace {

using namespace editor_helper;
namespace navigation = vremo_plugin::platform::editor::navigation;
namespace os = vremo_plugin::platform::os;

constexpr int kOpenTimeoutMs = 30000;

// Page to native: the page posts texts through window.ipc.postMessage.
constexpr const char* kIpcScript =
    "Object.defineProperty(window,'ipc',{value:Object.freeze({postMessage:function(s)"
    "{window.webkit.messageHandlers.ipc.postMessage(s);}})});";

const std::thread::id g_main_thread = std::this_thread::get_id();

// GTK's and WebKit's own messages go to the plug-in's log; only criticals
// show at its default level.
GLogWriterOutput write_glib_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    std::string domain, message;
    for (gsize i = 0; i < count; ++i) {
        const auto value = [&] {
            return fields[i].length < 0 ? std::string(static_cast<const char*>(fields[i].value))
                                        : std::string(static_cast<const char*>(fields[i].value),
                                                      static_cast<size_t>(fields[i].length));
        };
        if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = value();
        if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = value();
    }
    const bool serious = (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0;
    const LogLevel ours = serious ? LogLevel::Warn : LogLevel::Debug;
    std::string text = (domain.empty() ? "" : domain + ": ") + message;
    if (std::this_thread::get_id() == g_main_thread) {
        log(ours, std::move(text));
        return G_LOG_WRITER_HANDLED;
    }
    // GLib logs from its worker threads too (the file chooser's, WebKit's);
    // the channel belongs to the main loop, so the record goes there.
    using Record = std::pair<LogLevel, std::string>;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            const std::unique_ptr<Record> record(static_cast<Record*>(data));
            log(record->first, std::move(record->second));
            return G_SOURCE_REMOVE;
        },
        new Record(ours, std::move(text)), nullptr);
    return G_LOG_WRITER_HANDLED;
}

// ---- page and view ------------------------------------------------------------------------

void apply_bounds(const protocol::Bounds& b) {
    auto& h = g_helper;
    h.zoom = b.zoom;
    if (!h.view) return;
    webkit_web_view_set_zoom_level(h.view, b.zoom);
    // The host's window is no XEmbed socket: it places nothing, so the plug
    // is placed and sized here.
    if (h.plug_window) {
        XMoveResizeWindow(h.display, h.plug_window, b.x, b.y, b.width, b.height);
        XFlush(h.display);
    }
}

void on_page_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // Only texts: anything else would arrive as its string form.
    if (!jsc_value_is_string(value)) {
        log(LogLevel::Warn, "Page message ignored: it is not a string");
        return;
    }
    char* text = jsc_value_to_string(value);
    send(protocol::PageMessage{text});
    g_free(text);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    auto& h = g_helper;
    protocol::SchemeRequest message;
    message.id = h.next_scheme_request++;
    message.scheme = webkit_uri_scheme_request_get_scheme(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    message.request.method = method ? method : "GET";
    message.request.uri = webkit_uri_scheme_request_get_uri(request);
    h.scheme_requests.emplace(message.id, WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
    send(message);
}

void answer_scheme_request(const protocol::SchemeResponse& answer) {
    auto& h = g_helper;
    auto it = h.scheme_requests.find(answer.id);
    if (it == h.scheme_requests.end()) return;
    WebKitURISchemeRequest* request = it->second;
    h.scheme_requests.erase(it);

    const auto& response = answer.response;
    GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* reply =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
    webkit_uri_scheme_response_set_status(reply, response.status, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(reply, headers);
    webkit_uri_scheme_request_finish_with_response(request, reply);
    g_object_unref(reply);
    g_object_unref(stream);
    g_bytes_unref(bytes);
    g_object_unref(request);
}

// `opener` is the path of the program that ended.
void on_browser_exit(GPid pid, gint status, gpointer opener) {
    GError* error = nullptr;
    if (!g_spawn_check_wait_status(status, &error)) {
        log(LogLevel::Error, "Error opening URL in browser: " + *static_cast<const std::string*>(opener) +
                                 ": " + error->message);
        g_error_free(error);
    }
    g_spawn_close_pid(pid);
}

// The desktop's opener, found as the plug-in finds it, started with the URL
// (a web link, as navigation decided) as its only argument; no shell reads
// the URL, and nothing here waits for it.
void open_in_browser(const std::string& url) {
    auto started = os::open_with_desktop({.target = url, .detached = false, .quiet = true});
    if (!started.error.empty()) {
        log(LogLevel::Error, "Error opening URL in browser: " + started.error);
        return;
    }
    g_child_watch_add_full(G_PRIORITY_DEFAULT, started.pid, on_browser_exit,
                           new std::string(std::move(started.program)),
                           [](gpointer opener) { delete static_cast<std::string*>(opener); });
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    auto& h = g_helper;
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string url = uri ? uri : "";
    const auto kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? navigation::Kind::NewWindow
                                                                            : navigation::Kind::Navigation;
    const auto choice = navigation::decide(url, kind, h.initial_load_pending, h.open.schemes);
    if (choice == navigation::Decision::Load) {
        if (kind == navigation::Kind::Navigation) h.initial_load_pending = false;
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    if (choice == navigation::Decision::OpenInBrowser)
        open_in_browser(url);
    else
        log(LogLevel::Warn, "Navigation refused: " + url);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    // The page is gone; the plug-in treats the editor as closed.
    log(LogLevel::Error, reason == WEBKIT_WEB_PROCESS_CRASHED ? "The page's web process crashed"
                                                              : "The page's web process ran out of memory");
    quit();
}

// A GPU the page could draw with shows as a DRM render node.
bool has_render_node() {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (!dir) return false;
    bool found = false;
    while (const char* name = g_dir_read_name(dir))
        found |= g_str_has_prefix(name, "renderD");
    g_dir_close(dir);
    return found;
}

// X11, whatever the host's environment says, and GTK started on it; the
// error, if it cannot be.
std::string start_gtk(bool gpu) {
    auto& h = g_helper;
    // GDK_BACKEND (wayland on many desktops, whose hosts run under XWayland)
    // overrides the allowed backends, and the host's window is an X11 window.
    // No other thread runs yet; the page's web processes inherit the choice.
    g_setenv("GDK_BACKEND", "x11", TRUE);
    // Without a GPU the page is drawn in software, and WebKit's DMA-BUF
    // renderer would only start software OpenGL (Mesa) in this process and in
    // the page's, about 100 ms each, to hand over frames that need none.
    if (!gpu) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", TRUE);
    gdk_set_allowed_backends("x11");
    // A busy X server refuses a connection now and then; GTK can try again.
    bool initialised = false;
    for (int attempt = 0; attempt < 10 && !initialised; ++attempt) {
        if (attempt) g_usleep(50000);
        initialised = gtk_init_check(nullptr, nullptr);
    }
    if (!initialised) return "GTK could not open the X11 display";
    GdkDisplay* gdk_display = gdk_display_get_default();
    if (!GDK_IS_X11_DISPLAY(gdk_display)) return "GTK did not open an X11 display";
    h.display = GDK_DISPLAY_XDISPLAY(gdk_display);
    return {};
}

bool window_exists(GdkDisplay* gdk_display, Window window) {
    gdk_x11_display_error_trap_push(gdk_display);
    XWindowAttributes attributes;
    const Status found = XGetWindowAttributes(g_helper.display, window, &attributes);
    return gdk_x11_display_error_trap_pop(gdk_display) == 0 && found != 0;
}

// The context with the view's own website data and the plug-in's schemes.
WebKitWebContext* make_context(const protocol::OpenView& open) {
    const std::string data = open.data_directory + "/data";
    const std::string cache = open.data_directory + "/cache";
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    // One page, never navigated away from: no page or memory caches needed.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    for (const auto& scheme : open.schemes) {
        webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, nullptr, nullptr);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(
            webkit_web_context_get_security_manager(context), scheme.c_str());
    }
    return context;
}

// The page's scripts, ours first, and its messages' way out.
WebKitUserContentManager* make_content(const protocol::OpenView& open) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const auto add_script = [&](const std::string& source) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    };
    add_script(kIpcScript);
    for (const auto& source : open.initialization_scripts)
        add_script(source);
    g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(on_page_message), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "ipc");
    return content;
}

WebKitWebView* make_view(const protocol::OpenView& open, bool gpu) {
    WebKitWebContext* context = make_context(open);
    WebKitUserContentManager* content = make_content(open);
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(context);
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, open.developer_tools);
    // Without a GPU, WebKit's compositing runs on emulated OpenGL, several
    // times as costly per frame as drawing without it.
    if (!gpu)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    const GdkRGBA background{open.background[0] / 255.0, open.background[1] / 255.0,
                             open.background[2] / 255.0, open.background[3] / 255.0};
    webkit_web_view_set_background_color(view, &background);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    return view;
}

// Puts the view into a plug in the host's window, placed, sized and shown;
// false when the host's window refused it.
bool embed_view(GdkDisplay* gdk_display) {
    auto& h = g_helper;
    const auto& open = h.open;
    gdk_x11_display_error_trap_push(gdk_display);
    h.plug = gtk_plug_new(static_cast<Window>(open.parent_window));
    // What shows of the plug while the page catches up with a new size: the
    // page's background, not the desktop theme's.
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = "window { background-color: rgba(" + std::to_string(open.background[0]) + "," +
                             std::to_string(open.background[1]) + "," + std::to_string(open.background[2]) +
                             "," + std::to_string(open.background[3] / 255.0) + "); }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(h.plug), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_container_add(GTK_CONTAINER(h.plug), GTK_WIDGET(h.view));
    gtk_widget_show_all(h.plug);
    h.plug_window = gdk_x11_window_get_xid(gtk_widget_get_window(h.plug));
    apply_bounds(open.bounds);
    // A plain host window never maps an XEmbed plug.
    XMapWindow(h.display, h.plug_window);
    return gdk_x11_display_error_trap_pop(gdk_display) == 0;
}

// The host may destroy its window (and ours in it) before it closes the
// editor. X errors about the vanished windows must not end the helper (GDK
// exits on an X error no trap catches): this trap stays for the helper's
// life; GTK's own traps still see their errors. The view goes with the
// window; the helper waits for the channel to close.
void outlive_the_host_window(GdkDisplay* gdk_display) {
    gdk_x11_display_error_trap_push(gdk_display);
    g_signal_connect(g_helper.plug, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                         g_helper.plug = nullptr;
                         g_helper.view = nullptr;
                         g_helper.plug_window = 0;
                     }),
                     nullptr);
}

// Builds the view the OpenView asked for and starts loading the page; the
// error, if it cannot.
std::string build_view() {
    auto& h = g_helper;
    const bool gpu = has_render_node();
    if (std::string error = start_gtk(gpu); !error.empty()) return error;
    GdkDisplay* gdk_display = gdk_display_get_default();
    if (!window_exists(gdk_display, h.open.parent_window))
        return "the host's X11 window " + std::to_string(h.open.parent_window) + " does not exist";
    h.view = make_view(h.open, gpu);
    if (!embed_view(gdk_display)) return "the view could not be embedded in the host's window";
    outlive_the_host_window(gdk_display);
    native::start();
    visibility::start();
    webkit_web_view_load_html(h.view, h.open.html.c_str(), nullptr);
    return {};
}

// ---- frames -------------------------------------------------------------------------------

void evaluate_script(const std::string& script) {
    auto& h = g_helper;
    if (!h.view) return;
    webkit_web_view_evaluate_javascript(h.view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void handle_frame(protocol::Frame& frame) {
    const auto received = protocol::receive(
        protocol::ToHelper{}, frame,
        protocol::Overloaded{
            [](const protocol::EvaluateScript& order) { evaluate_script(order.text); },
            [](const protocol::Bounds& bounds) { apply_bounds(bounds); },
            [](const protocol::SchemeResponse& response) { answer_scheme_request(response); },
            [](protocol::Ping&& ping) { send(protocol::Pong{std::move(ping.text)}); },
            [](const auto& order) { native::handle(order); },
        });
    if (received != protocol::Received::Malformed) return;
    log(LogLevel::Error,
        "Malformed frame " + std::to_string(static_cast<uint32_t>(frame.type)) + " from the plug-in");
    quit();
}

gboolean on_readable(gint fd, GIOCondition, gpointer) {
    auto& h = g_helper;
    char buffer[65536];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            h.decoder.feed(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // The plug-in closed the editor, or the host is gone.
        quit();
        return G_SOURCE_REMOVE;
    }
    protocol::Frame frame;
    for (;;) {
        const auto status = h.decoder.next(frame);
        if (status == protocol::FrameDecoder::Outcome::NeedMore) break;
        if (status == protocol::FrameDecoder::Outcome::Malformed) {
            quit();
            return G_SOURCE_REMOVE;
        }
        handle_frame(frame);
    }
    return G_SOURCE_CONTINUE;
}

// The first frame, read before GTK starts.
bool read_open_view() {
    auto& h = g_helper;
    protocol::Frame frame;
    char buffer[65536];
    for (;;) {
        const auto status = h.decoder.next(frame);
        if (status == protocol::FrameDecoder::Outcome::Malformed) return false;
        if (status == protocol::FrameDecoder::Outcome::Frame) break;
        pollfd p{h.fd, POLLIN, 0};
        const int ready = poll(&p, 1, kOpenTimeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = recv(h.fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        h.decoder.feed(buffer, static_cast<size_t>(n));
    }
    return protocol::receive(protocol::Opening{}, frame, [&](protocol::OpenView&& open) {
               h.open = std::move(open);
           }) == protocol::Received::Handled;
}

// WebKit's page and network processes end once their view is gone. Waiting
// for them here means they are reaped by us, not left to the host's init.
void wait_for_web_processes() {
    const gint64 deadline = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
    while (g_get_monotonic_time() < deadline) {
        const pid_t done = waitpid(-1, nullptr, WNOHANG);
        if (done < 0 && errno == ECHILD) return;
        if (done > 0) continue;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
}

bool parse_number(const char* text, long long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

} // namespace

int main(int argc, char** argv) {
    long long fd = -1, parent = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--channel-fd=")) parse_number(argv[i] + 13, fd);
        if (arg.starts_with("--parent-pid=")) parse_number(argv[i] + 13, parent);
    }
    if (fd < 0 || parent <= 0) {
        std::fprintf(stderr, "usage: %s --channel-fd=N --parent-pid=PID (started by the plug-in)\n", argv[0]);
        return 2;
    }
    // Ends with the host, even one that dies before it could close the channel.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != static_cast<pid_t>(parent)) return 1;
    signal(SIGPIPE, SIG_IGN);

    auto& h = g_helper;
    os::Fd channel(static_cast<int>(fd));
    h.fd = channel.get();
    fcntl(h.fd, F_SETFD, FD_CLOEXEC);
    fcntl(h.fd, F_SETFL, fcntl(h.fd, F_GETFL) | O_NONBLOCK);
    if (!read_open_view()) return 1;
    g_log_set_writer_func(write_glib_log, nullptr, nullptr);

    if (h.open.version != protocol::kVersion) {
        send(protocol::ViewFailed{"the editor helper belongs to another build of the plug-in"});
        flush_unsent();
        return 1;
    }
    if (std::string error = build_view(); !error.empty()) {
        send(protocol::ViewFailed{std::move(error)});
        flush_unsent();
        return 1;
    }
    send(protocol::ViewReady{h.plug_window});
    g_unix_fd_add(h.fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, nullptr);
    gtk_main();

    // Requests the page still waits for end with the page.
    for (auto& [id, request] : h.scheme_requests) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "the editor closed");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        g_object_unref(request);
    }
    h.scheme_requests.clear();
    visibility::end();
    native::end();
    if (h.plug) gtk_widget_destroy(h.plug);
    channel.reset();
    wait_for_web_processes();
    return 0;
}
