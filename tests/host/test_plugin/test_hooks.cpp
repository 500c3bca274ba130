// The test build's hooks: an in-process editor page that records scripts,
// reached through one extra exported C function.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugin/src/shell/binding.hpp"
#include "plugin/src/shell/log.hpp"
#include "plugin/src/shell/main_thread.hpp"
#include "plugin/src/shell/plugin.hpp"
#include "tests/host/test_hooks.h"

namespace {

namespace editor = vremo_plugin::shell::gui::editor;
namespace vlog = vremo_plugin::shell::log;
using vremo_plugin::shell::binding::CallThread;
using vremo_plugin::shell::binding::guarded;
using vremo_plugin::shell::binding::guarded_void;
using vremo_plugin::shell::plugin::VremoPluginInstance;

struct Page {
    std::vector<std::string> initialization_scripts;
    std::vector<std::string> scripts;
    editor::IpcHandler ipc_handler;
    bool open = true;
};

class RecordingWebView final : public editor::WebView {
  public:
    explicit RecordingWebView(std::shared_ptr<Page> page) : page_(std::move(page)) {}
    ~RecordingWebView() override {
        page_->open = false;
        page_->ipc_handler = nullptr;
    }
    vremo_plugin::Status evaluate_script(const std::string& script) override {
        page_->scripts.push_back(script);
        return {};
    }
    vremo_plugin::Status set_bounds(double, double, double, double) override { return {}; }

  private:
    std::shared_ptr<Page> page_;
};

// The page of the last editor opened on each instance.
std::map<const clap_plugin_t*, std::shared_ptr<Page>>& pages() {
    static std::map<const clap_plugin_t*, std::shared_ptr<Page>> map;
    return map;
}

Page* page_of(const clap_plugin_t* plugin) {
    auto it = pages().find(plugin);
    return it == pages().end() ? nullptr : it->second.get();
}

const std::vector<std::string>* scripts_of(const clap_plugin_t* plugin, uint32_t kind) {
    Page* page = page_of(plugin);
    if (!page) return nullptr;
    return kind == BRINDLEWICK_TEST_INITIALIZATION_SCRIPTS ? &page->initialization_scripts : &page->scripts;
}

size_t copy_out(const std::string& text, char* buffer, size_t capacity) {
    if (buffer) std::memcpy(buffer, text.data(), std::min(capacity, text.size()));
    return text.size();
}

std::mutex g_log_mutex;
std::string g_log;

bool open_editor(const clap_plugin_t* plugin) {
    return guarded(plugin, "test open_editor", CallThread::Main, false, [&](VremoPluginInstance& instance) {
        auto* main = instance.main_thread();
        if (!main) return false;
        auto page = std::make_shared<Page>();
        auto opened = main->open_editor([&](editor::WebViewSetup setup) -> vremo_plugin::Result<std::unique_ptr<editor::WebView>> {
            page->initialization_scripts = std::move(setup.initialization_scripts);
            page->ipc_handler = std::move(setup.ipc_handler);
            return std::unique_ptr<editor::WebView>(std::make_unique<RecordingWebView>(page));
        });
        if (!opened) return false;
        pages()[plugin] = std::move(page);
        return true;
    });
}

void close_editor(const clap_plugin_t* plugin) {
    guarded_void(plugin, "test close_editor", CallThread::Main, [](VremoPluginInstance& instance) {
        if (auto* main = instance.main_thread()) main->close_editor();
    });
}

bool post_message(const clap_plugin_t* plugin, const char* text, size_t size) {
    return guarded(plugin, "test post_message", CallThread::Main, false, [&](VremoPluginInstance&) {
        Page* page = page_of(plugin);
        if (!page || !page->open || !page->ipc_handler) return false;
        page->ipc_handler(std::string_view(text, size));
        return true;
    });
}

uint32_t script_count(const clap_plugin_t* plugin, uint32_t kind) {
    const auto* scripts = scripts_of(plugin, kind);
    return scripts ? static_cast<uint32_t>(scripts->size()) : 0;
}

size_t copy_script(const clap_plugin_t* plugin, uint32_t kind, uint32_t index, char* buffer, size_t capacity) {
    const auto* scripts = scripts_of(plugin, kind);
    if (!scripts || index >= scripts->size()) return 0;
    return copy_out((*scripts)[index], buffer, capacity);
}

void clear_scripts(const clap_plugin_t* plugin) {
    if (Page* page = page_of(plugin)) page->scripts.clear();
}

void display_error(const clap_plugin_t* plugin, const char* text) {
    guarded_void(plugin, "test display_error", CallThread::Main, [&](VremoPluginInstance& instance) {
        if (auto* main = instance.main_thread()) main->gui().display_error(text);
    });
}

void capture_log(const char* filter) {
    if (!filter) {
        vlog::install_for_tests(nullptr);
        return;
    }
    vlog::install_for_tests(std::make_shared<vlog::Logger>(vlog::Filter::parse(filter), false, [](std::string_view line) {
        std::lock_guard lock(g_log_mutex);
        g_log += line;
    }));
}

size_t take_log(char* buffer, size_t capacity) {
    std::lock_guard lock(g_log_mutex);
    const size_t size = copy_out(g_log, buffer, capacity);
    if (buffer && capacity >= size) g_log.clear();
    return size;
}

const brindlewick_test_hooks_t kHooks{
    open_editor, close_editor, post_message, script_count, copy_script,
    clear_scripts, display_error, capture_log, take_log,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const brindlewick_test_hooks_t* brindlewick_test_hooks(void) {
    return &kHooks;
}
