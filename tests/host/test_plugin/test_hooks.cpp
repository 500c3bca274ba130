// The test build's hooks, reached through one extra exported C function: an
// in-process editor platform whose pages record what they get, or the real
// platform with a tap that records the same on the way.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/editor/web_view.hpp"
#include "plugin/src/shell/binding.hpp"
#include "plugin/src/shell/gui/gui_module.hpp"
#include "plugin/src/shell/log.hpp"
#include "plugin/src/shell/main_thread.hpp"
#include "plugin/src/shell/plugin.hpp"
#include "tests/host/test_hooks.h"

namespace {

namespace ep = vremo_plugin::platform::editor;
namespace vlog = vremo_plugin::shell::log;
using vremo_plugin::shell::binding::CallThread;
using vremo_plugin::shell::binding::guarded;
using vremo_plugin::shell::binding::guarded_void;
using vremo_plugin::shell::binding::main_of;
using vremo_plugin::shell::plugin::VremoPluginInstance;

// What one view was made with and what its page got and posted. The tapped
// platform's page texts arrive on its I/O thread, hence the lock.
struct Page {
    // Every field below is read and written only while this mutex is held. post_message and
    // lose_view copy a handler out under it and call that handler only after releasing it;
    // native_event calls its handlers while still holding it.
    std::mutex mutex;
    // Copied once from the setup when the view is built and never changed after that, so
    // clear_scripts leaves it in place.
    std::vector<std::string> initialization_scripts;
    std::vector<std::string> scripts;
    // Filled only by the tapped platform's IPC wrapper, so it stays empty for in-process pages.
    std::vector<std::string> posted;
    // One text per native call on the view, such as "start 3", "hold true" or "forget".
    std::vector<std::string> native;
    // Built by record; each later set_bounds appends one more entry to its "bounds" array, so the
    // first entry is always the setup's bounds.
    nlohmann::json description;
    // request_scheme calls these handlers directly, bypassing any view.
    std::vector<std::pair<std::string, ep::SchemeHandler>> schemes;
    // Set only when no real platform is used, and cleared when the view is destroyed, so
    // post_message answers false once the editor is closed.
    ep::IpcHandler ipc_handler; // the recording platform's page posts through it
    // lose_view calls this so that the plug-in gets a tick in which it can notice the lost view.
    std::function<void()> request_tick;
    // The recording platform's native side reports through these.
    std::function<void(ep::CursorLockEvent)> cursor_lock_handler;
    // These three handlers are cleared when a real platform builds the view, so native_event
    // answers false on a tapped page.
    std::function<void(std::string)> menu_handler;
    std::function<void(ep::SaveDialogAnswer)> save_dialog_handler;
    // Cleared by RecordingWebView's destructor.
    bool open = true;
    // Set only by lose_view; RecordingWebView::lost reports it.
    bool lost = false;
};

// The text is whatever store_folder_name makes of the 16 bytes; this function does no formatting
// of its own.
std::string hex(const std::array<uint8_t, 16>& bytes) {
    return ep::store_folder_name(bytes);
}

// Takes what the setup says and leaves the handlers in it.
std::shared_ptr<Page> record(const ep::WebViewSetup& setup) {
    // The page starts open and not lost; the IPC handler is not taken here, because build decides
    // whether it goes to the page or to the real platform.
    auto page = std::make_shared<Page>();
    page->initialization_scripts = setup.initialization_scripts;
    page->schemes = setup.custom_protocols();
    page->request_tick = setup.request_tick;
    page->cursor_lock_handler = setup.cursor_lock_handler;
    page->menu_handler = setup.menu_handler;
    page->save_dialog_handler = setup.save_dialog_handler;
    nlohmann::json schemes = nlohmann::json::array();
    for (const auto& [name, handler] : setup.custom_protocols())
        schemes.push_back(name);
    // The "bounds" entry is an array of arrays. For example, a setup at x 0, y 0, 800 by 600, zoom
    // 1 gives [[0,0,800,600,1]]. Only the X11 handle of the parent window is recorded.
    page->description = {
        {"parent", setup.parent.x11},
        {"dataDirectory", setup.data_directory.string()},
        {"storeIdentifier", hex(setup.store_identifier)},
        {"background", setup.background},
        {"developerTools", setup.developer_tools},
        {"htmlSize", setup.html.size()},
        {"keyboardCapture", setup.keyboard_capture},
        {"schemes", schemes},
        {"bounds", nlohmann::json::array({{setup.bounds.x, setup.bounds.y, setup.bounds.width,
                                           setup.bounds.height, setup.bounds.zoom}})},
    };
    return page;
}

// Each override first records the call on the shared page and then forwards it to the inner view,
// if there is one. Without an inner view, the calls that return a Status answer a
// default-constructed one.
class RecordingWebView final : public ep::WebView {
  public:
    // The inner view is null for in-process pages and holds the real view on the tapped platform.
    RecordingWebView(std::shared_ptr<Page> page, std::unique_ptr<ep::WebView> inner = nullptr)
        : page_(std::move(page)), inner_(std::move(inner)) {}
    // The page outlives this view because pages() also holds it; marking the page closed here is
    // what makes post_message and its callers fail after close_editor.
    ~RecordingWebView() override {
        std::lock_guard lock(page_->mutex);
        page_->open = false;
        page_->ipc_handler = nullptr;
    }
    // The script is recorded before it is forwarded, because forwarding moves it out.
    void evaluate_script(std::string script) override {
        {
            std::lock_guard lock(page_->mutex);
            page_->scripts.push_back(script);
        }
        if (inner_) inner_->evaluate_script(std::move(script));
    }
    void set_bounds(ep::Bounds b) override {
        {
            std::lock_guard lock(page_->mutex);
            page_->description["bounds"].push_back({b.x, b.y, b.width, b.height, b.zoom});
        }
        if (inner_) inner_->set_bounds(b);
    }
    // True when lose_view has marked the page lost, or when the inner view reports itself lost.
    bool lost() const override {
        std::lock_guard lock(page_->mutex);
        return page_->lost || (inner_ && inner_->lost());
    }

    // The generation is recorded in decimal, so generation 7 is recorded as "start 7".
    vremo_plugin::Status start_cursor_lock(uint64_t generation) override {
        record("start " + std::to_string(generation));
        return inner_ ? inner_->start_cursor_lock(generation) : vremo_plugin::Status{};
    }
    void stop_cursor_lock() override {
        record("stop");
        if (inner_) inner_->stop_cursor_lock();
    }
    void hold_pointer(bool held) override {
        record(held ? "hold true" : "hold false");
        if (inner_) inner_->hold_pointer(held);
    }
    void set_cursor_hidden(bool hidden) override {
        record(hidden ? "hide true" : "hide false");
        if (inner_) inner_->set_cursor_hidden(hidden);
    }
    void set_keyboard_capture(bool active) override {
        record(active ? "keys true" : "keys false");
        if (inner_) inner_->set_keyboard_capture(active);
    }
    void move_pointer_for_zoom(double ratio) override {
        // The ratio is written as JSON number text, so 1.5 is recorded as "zoom 1.5".
        record("zoom " + nlohmann::json(ratio).dump());
        if (inner_) inner_->move_pointer_for_zoom(ratio);
    }
    void forget_pointer_remainder() override {
        record("forget");
        if (inner_) inner_->forget_pointer_remainder();
    }
    // The record reads "menu x y {menu json}". The menu is moved into the inner call only after it
    // has been recorded.
    vremo_plugin::Status show_context_menu(ep::menu::Submenu menu, double x, double y) override {
        record("menu " + nlohmann::json(x).dump() + " " + nlohmann::json(y).dump() + " " +
               menu_json(menu).dump());
        return inner_ ? inner_->show_context_menu(std::move(menu), x, y) : vremo_plugin::Status{};
    }
    // The record reads "save" followed by a JSON object holding the request's four fields.
    void show_save_dialog(ep::SaveDialogRequest request) override {
        record("save " + nlohmann::json{{"title", request.title},
                                        {"folder", request.folder.string()},
                                        {"filterName", request.filter_name},
                                        {"extension", request.extension}}
                             .dump());
        if (inner_) inner_->show_save_dialog(std::move(request));
    }

  private:
    // Works recursively: an item becomes an object with id, title and enabled, and a submenu
    // becomes a nested object that also has a "children" array. parse_menu reads back the same
    // shape.
    static nlohmann::json menu_json(const ep::menu::Submenu& menu) {
        nlohmann::json children = nlohmann::json::array();
        for (const auto& child : menu.children) {
            if (const auto* item = std::get_if<ep::menu::MenuItem>(&child))
                children.push_back({{"id", item->id}, {"title", item->title}, {"enabled", item->enabled}});
            else
                children.push_back(menu_json(std::get<ep::menu::Submenu>(child)));
        }
        return {{"title", menu.title}, {"enabled", menu.enabled}, {"children", children}};
    }
    // Uses the same page mutex as the hook functions that read page->native.
    void record(std::string call) {
        std::lock_guard lock(page_->mutex);
        page_->native.push_back(std::move(call));
    }

    std::shared_ptr<Page> page_;
    std::unique_ptr<ep::WebView> inner_;
};

// The page of the last view built for each instance.
std::mutex g_pages_mutex;
// This is a function-local static keyed by plugin pointer. Each successful build replaces the
// instance's entry, and nothing here ever erases one, so page_of can still return a page after its
// view is gone, with open false.
std::map<const clap_plugin_t*, std::shared_ptr<Page>>& pages() {
    static std::map<const clap_plugin_t*, std::shared_ptr<Page>> map;
    return map;
}

// Returns a shared_ptr copy, so a caller can go on to lock the page after g_pages_mutex has been
// released. Returns null until a view has been built for the plug-in.
std::shared_ptr<Page> page_of(const clap_plugin_t* plugin) {
    std::lock_guard lock(g_pages_mutex);
    auto it = pages().find(plugin);
    return it == pages().end() ? nullptr : it->second;
}

class TestPlatform final : public ep::EditorPlatform {
  public:
    // `real`: the platform that builds the views, or none for in-process pages.
    TestPlatform(const clap_plugin_t* plugin, std::unique_ptr<ep::EditorPlatform> real)
        : plugin_(plugin), real_(std::move(real)) {}

    // The failure and duplicate-scheme checks run before any page is recorded, so when either
    // fails, pages() keeps the previous page.
    vremo_plugin::Result<std::unique_ptr<ep::WebView>> build(ep::WebViewSetup setup) override {
        if (failure) return vremo_plugin::Error{*failure};
        if (setup.duplicate_scheme())
            return vremo_plugin::Error{"duplicate scheme " + *setup.duplicate_scheme()};
        auto page = record(setup);
        std::unique_ptr<ep::WebView> inner;
        // On the tapped platform, the wrapped IPC handler records each posted text under the page
        // lock and then calls the original handler with the lock released.
        if (real_) {
            page->cursor_lock_handler = nullptr;
            page->menu_handler = nullptr;
            page->save_dialog_handler = nullptr;
            setup.ipc_handler = [page, handler = std::move(setup.ipc_handler)](std::string_view text) {
                {
                    std::lock_guard lock(page->mutex);
                    page->posted.emplace_back(text);
                }
                handler(text);
            };
            // When the real build fails, the error is returned and the page is never stored.
            auto built = real_->build(std::move(setup));
            if (!built) return std::move(built).error();
            inner = std::move(built).value();
        } else {
            // For in-process pages, the page keeps the handler, so post_message can deliver texts
            // as if the page itself had posted them.
            page->ipc_handler = std::move(setup.ipc_handler);
        }
        {
            // The page is stored only after a successful build, which makes it the latest page for
            // this plug-in.
            std::lock_guard lock(g_pages_mutex);
            pages()[plugin_] = page;
        }
        // The view handed to the plug-in is always the recording wrapper, whichever platform built
        // the inner view.
        return std::unique_ptr<ep::WebView>(std::make_unique<RecordingWebView>(page, std::move(inner)));
    }

    // Set by fail_builds; while it holds a value, every build fails with this text.
    std::optional<std::string> failure;

  private:
    const clap_plugin_t* plugin_;
    std::unique_ptr<ep::EditorPlatform> real_;
};

// The cast yields null when the GUI's platform is not a TestPlatform, for example before
// use_platform has been called, and fail_builds then does nothing.
TestPlatform* test_platform(VremoPluginInstance& instance) {
    return dynamic_cast<TestPlatform*>(&main_of(instance).gui().platform());
}

// Copies at most capacity bytes and adds no terminating null. It returns the full size, so a
// caller can first pass a null buffer to learn the size. For example, "abcdef" with capacity 4
// copies "abcd" and returns 6.
size_t copy_out(const std::string& text, char* buffer, size_t capacity) {
    if (buffer) std::memcpy(buffer, text.data(), std::min(capacity, text.size()));
    return text.size();
}

// Guards g_log, which the capturing logger appends to from whichever thread is logging.
std::mutex g_log_mutex;
std::string g_log;

// The tapped kind builds a real platform whose helper name is the plug-in's name followed by
// "-editor-helper"; any other value gives in-process recording pages. Each call replaces the GUI's
// platform.
void use_platform(const clap_plugin_t* plugin, uint32_t kind) {
    guarded_void(plugin, "test use_platform", CallThread::Main, [&](VremoPluginInstance& instance) {
        auto& gui = main_of(instance).gui();
        std::unique_ptr<ep::EditorPlatform> real;
        if (kind == BRINDLEWICK_TEST_TAPPED_PLATFORM)
            real = ep::make_platform(instance.definition().info().name + "-editor-helper",
                                     vremo_plugin::shell::gui::log_platform);
        gui.set_platform(std::make_unique<TestPlatform>(plugin, std::move(real)));
    });
}

// Always installs the recording platform first, so a tapped platform chosen earlier is replaced.
// The X11 window handle 1 ends up in the description only as "parent".
bool open_editor(const clap_plugin_t* plugin) {
    use_platform(plugin, BRINDLEWICK_TEST_RECORDING_PLATFORM);
    return guarded(plugin, "test open_editor", CallThread::Main, false, [&](VremoPluginInstance& instance) {
        clap_window_t window{};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = 1;
        return static_cast<bool>(main_of(instance).open_editor(window));
    });
}

void close_editor(const clap_plugin_t* plugin) {
    guarded_void(plugin, "test close_editor", CallThread::Main,
                 [](VremoPluginInstance& instance) { main_of(instance).close_editor(); });
}

// Answers false when no page exists, when the view is closed, or when the page has no handler, as
// on the tapped platform. The handler runs with the page lock released.
bool post_message(const clap_plugin_t* plugin, const char* text, size_t size) {
    return guarded(plugin, "test post_message", CallThread::Main, false, [&](VremoPluginInstance&) {
        auto page = page_of(plugin);
        if (!page) return false;
        ep::IpcHandler handler;
        {
            std::lock_guard lock(page->mutex);
            if (!page->open || !page->ipc_handler) return false;
            handler = page->ipc_handler;
        }
        handler(std::string_view(text, size));
        return true;
    });
}

// Returns a copy taken under the page lock. Any kind other than the three named ones falls through
// to the posted texts.
std::optional<std::vector<std::string>> scripts_of(const clap_plugin_t* plugin, uint32_t kind) {
    auto page = page_of(plugin);
    if (!page) return std::nullopt;
    std::lock_guard lock(page->mutex);
    if (kind == BRINDLEWICK_TEST_INITIALIZATION_SCRIPTS) return page->initialization_scripts;
    if (kind == BRINDLEWICK_TEST_EVALUATED_SCRIPTS) return page->scripts;
    if (kind == BRINDLEWICK_TEST_NATIVE_CALLS) return page->native;
    return page->posted;
}

uint32_t script_count(const clap_plugin_t* plugin, uint32_t kind) {
    const auto scripts = scripts_of(plugin, kind);
    return scripts ? static_cast<uint32_t>(scripts->size()) : 0;
}

// Answers 0 both for a missing page or index and for an empty text, so the two cases cannot be
// told apart.
size_t copy_script(const clap_plugin_t* plugin, uint32_t kind, uint32_t index, char* buffer,
                   size_t capacity) {
    const auto scripts = scripts_of(plugin, kind);
    if (!scripts || index >= scripts->size()) return 0;
    return copy_out((*scripts)[index], buffer, capacity);
}

// The initialization scripts and the description are left in place.
void clear_scripts(const clap_plugin_t* plugin) {
    if (auto page = page_of(plugin)) {
        std::lock_guard lock(page->mutex);
        page->scripts.clear();
        page->posted.clear();
        page->native.clear();
    }
}

void display_error(const clap_plugin_t* plugin, const char* text) {
    guarded_void(plugin, "test display_error", CallThread::Main,
                 [&](VremoPluginInstance& instance) { main_of(instance).gui().display_error(text); });
}

// A null filter uninstalls the test logger; otherwise each formatted line is appended to g_log.
void capture_log(const char* filter) {
    if (!filter) {
        vlog::install_for_tests(nullptr);
        return;
    }
    vlog::install_for_tests(
        std::make_shared<vlog::Logger>(vlog::Filter::parse(filter), false, [](std::string_view line) {
            std::lock_guard lock(g_log_mutex);
            g_log += line;
        }));
}

// The log is cleared only when the whole text fit into the buffer. A size query with a null or too
// small buffer therefore keeps the text for the next call: with 100 bytes logged and capacity 64,
// it copies 64 bytes, returns 100, and keeps the log.
size_t take_log(char* buffer, size_t capacity) {
    std::lock_guard lock(g_log_mutex);
    const size_t size = copy_out(g_log, buffer, capacity);
    if (buffer && capacity >= size) g_log.clear();
    return size;
}

// Goes through the editor's own web view, which is the recording wrapper, so the script is also
// recorded in the page's scripts. Answers false when no editor is open.
bool evaluate_script(const clap_plugin_t* plugin, const char* script) {
    return guarded(plugin, "test evaluate_script", CallThread::Main, false,
                   [&](VremoPluginInstance& instance) {
                       auto* editor = main_of(instance).gui().editor();
                       if (!editor) return false;
                       editor->web_view().evaluate_script(script);
                       return true;
                   });
}

// A null error clears the failure. The call has no effect while the platform is not a
// TestPlatform.
void fail_builds(const clap_plugin_t* plugin, const char* error) {
    guarded_void(plugin, "test fail_builds", CallThread::Main, [&](VremoPluginInstance& instance) {
        if (auto* platform = test_platform(instance))
            platform->failure = error ? std::optional<std::string>(error) : std::nullopt;
    });
}

// Not guarded, so it runs on the calling thread. request_tick is copied under the lock and called
// after the lock is released.
void lose_view(const clap_plugin_t* plugin) {
    auto page = page_of(plugin);
    if (!page) return;
    std::function<void()> request_tick;
    {
        std::lock_guard lock(page->mutex);
        page->lost = true;
        request_tick = page->request_tick;
    }
    if (request_tick) request_tick();
}

// Answers 0 when no page exists, which is the same answer as an empty text.
size_t describe_view(const clap_plugin_t* plugin, char* buffer, size_t capacity) {
    auto page = page_of(plugin);
    if (!page) return 0;
    std::lock_guard lock(page->mutex);
    return copy_out(page->description.dump(), buffer, capacity);
}

// Only the first scheme whose name matches is used. Its handler receives the URL
// "<scheme>://localhost/fetch", and the answer is JSON with status, headers (as an array of pairs)
// and body. The call answers 0 when no page or scheme matches.
size_t request_scheme(const clap_plugin_t* plugin, const char* scheme, const char* method, char* buffer,
                      size_t capacity) {
    auto page = page_of(plugin);
    if (!page) return 0;
    for (const auto& [name, handler] : page->schemes) {
        if (name != scheme) continue;
        const auto response = handler(ep::SchemeRequest{method, std::string(scheme) + "://localhost/fetch"});
        nlohmann::json headers = nlohmann::json::array();
        for (const auto& [header, value] : response.headers)
            headers.push_back({header, value});
        return copy_out(
            nlohmann::json{{"status", response.status}, {"headers", headers}, {"body", response.body}}.dump(),
            buffer, capacity);
    }
    return 0;
}

// The keys are checked in the order cursorLock, menu, saveDialog, and only the first one present
// that has a handler is served. Each handler is called while the page lock is held.
bool native_event(const clap_plugin_t* plugin, const char* text) {
    auto page = page_of(plugin);
    if (!page) return false;
    const auto event = nlohmann::json::parse(text);
    std::lock_guard lock(page->mutex);
    if (event.contains("cursorLock") && page->cursor_lock_handler) {
        // The array is read by position: generation, then "up" for Up with any other value meaning
        // Move, then two doubles and two bools. For example, [3,"up",10.5,20,false,true].
        const auto& e = event["cursorLock"];
        page->cursor_lock_handler(
            {e[0].get<uint64_t>(),
             e[1] == "up" ? ep::CursorLockEvent::Kind::Up : ep::CursorLockEvent::Kind::Move,
             e[2].get<double>(), e[3].get<double>(), e[4].get<bool>(), e[5].get<bool>()});
        return true;
    }
    if (event.contains("menu") && page->menu_handler) {
        page->menu_handler(event["menu"].get<std::string>());
        return true;
    }
    if (event.contains("saveDialog") && page->save_dialog_handler) {
        const auto& path = event["saveDialog"];
        // A null path becomes an empty answer; any string becomes that path.
        page->save_dialog_handler(
            {path.is_null() ? std::nullopt : std::optional<std::filesystem::path>(path.get<std::string>())});
        return true;
    }
    return false;
}

// A child that has "children" is read as a submenu, and any other child as an item. Missing titles
// and ids default to "", and missing enabled flags default to true.
ep::menu::Submenu parse_menu(const nlohmann::json& j) {
    ep::menu::Submenu menu{j.value("title", ""), j.value("enabled", true), {}};
    for (const auto& child : j.value("children", nlohmann::json::array())) {
        if (child.contains("children"))
            menu.children.emplace_back(parse_menu(child));
        else
            menu.children.emplace_back(ep::menu::MenuItem{child.value("id", ""), child.value("title", ""),
                                                          child.value("enabled", true)});
    }
    return menu;
}

void open_context_menu(const clap_plugin_t* plugin, const char* menu, double x, double y) {
    guarded_void(plugin, "test open_context_menu", CallThread::Main, [&](VremoPluginInstance& instance) {
        main_of(instance).gui().open_context_menu(parse_menu(nlohmann::json::parse(menu)), x, y);
    });
}

// Missing fields default to "", and the call answers whatever the GUI's open_save_dialog returns.
bool open_save_dialog(const clap_plugin_t* plugin, const char* request) {
    return guarded(plugin, "test open_save_dialog", CallThread::Main, false,
                   [&](VremoPluginInstance& instance) {
                       const auto r = nlohmann::json::parse(request);
                       return main_of(instance).gui().open_save_dialog(
                           {r.value("title", ""), r.value("folder", ""), r.value("filterName", ""),
                            r.value("extension", "")});
                   });
}

// What take_native_answers took and has not handed out yet.
nlohmann::json g_native_answers = {{"menu", nlohmann::json::array()},
                                   {"saveDialog", nlohmann::json::array()}};

// Each call drains the GUI's menu choices and save-dialog answers into the shared JSON. The JSON
// is reset only when it fit into the buffer, so a size query followed by a read returns the same
// text, and answers keep piling up until one call takes them all.
size_t take_native_answers(const clap_plugin_t* plugin, char* buffer, size_t capacity) {
    guarded_void(plugin, "test take_native_answers", CallThread::Main, [&](VremoPluginInstance& instance) {
        auto& gui = main_of(instance).gui();
        for (auto& id : gui.take_menu_choices())
            g_native_answers["menu"].push_back(std::move(id));
        for (auto& path : gui.take_save_dialog_answers())
            g_native_answers["saveDialog"].push_back(path ? nlohmann::json(path->string())
                                                          : nlohmann::json());
    });
    const std::string text = g_native_answers.dump();
    const size_t size = copy_out(text, buffer, capacity);
    if (buffer && capacity >= size)
        g_native_answers = {{"menu", nlohmann::json::array()}, {"saveDialog", nlohmann::json::array()}};
    return size;
}

// The clock each instance's relay was given; the nodes stay where they are.
struct TestClock {
    // The host's clock function, in milliseconds, together with the context it is called with.
    int64_t (*now_ms)(void*);
    void* context;
};
// std::map nodes do not move when other entries are inserted, so the TestClock address handed to
// the relay stays valid. A second call for the same plugin reassigns the same node.
std::map<const clap_plugin_t*, TestClock> g_clocks;

// Returns without effect when the plugin pointer does not resolve to an instance.
void use_clock(const clap_plugin_t* plugin, int64_t (*now_ms)(void*), void* context) {
    VremoPluginInstance* instance = VremoPluginInstance::from(plugin);
    if (!instance) return;
    TestClock& clock = g_clocks[plugin] = {now_ms, context};
    // The captureless lambda converts to a plain function pointer. It turns the host's
    // milliseconds into the relay clock's time_point.
    instance->host().callbacks().use_clock(
        [](void* c) {
            const auto& clock = *static_cast<const TestClock*>(c);
            using Clock = vremo_plugin::framework::host::CallbackRelay::Clock;
            return Clock::time_point(std::chrono::milliseconds(clock.now_ms(clock.context)));
        },
        &clock);
}

// Aggregate initialisation assigns these by position, so their order must match the fields of
// brindlewick_test_hooks_t. use_clock is not in the table; it has its own export.
const brindlewick_test_hooks_t kHooks{
    use_platform,    open_editor,       close_editor,     post_message,        script_count,
    copy_script,     clear_scripts,     display_error,    capture_log,         take_log,
    evaluate_script, fail_builds,       lose_view,        describe_view,       request_scheme,
    native_event,    open_context_menu, open_save_dialog, take_native_answers,
};

} // namespace

// Default visibility lets the host find this symbol by name. Every call returns the same static
// table.
extern "C" __attribute__((visibility("default"))) const brindlewick_test_hooks_t*
brindlewick_test_hooks(void) {
    return &kHooks;
}

// Lets a test host hand in its own clock, such as TestHost::c_clock_ms with the host as context,
// which then drives the instance's callback relay.
extern "C" __attribute__((visibility("default"))) void
brindlewick_test_use_clock(const clap_plugin_t* plugin, int64_t (*now_ms)(void*), void* context) {
    use_clock(plugin, now_ms, context);
}
