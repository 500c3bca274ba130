// What the framework hands to the product's main-thread part.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/editor/menu.hpp"
#include "plugin/src/framework/host.hpp"
#include "plugin/src/framework/host_capabilities.hpp"

namespace vremo_plugin::framework::api::main_thread::shell_handle {

struct ShowError {
    std::string text;
};
struct EmitEditorEvent {
    std::string name;
    std::optional<nlohmann::json> value;
};
struct OpenContextMenu {
    platform::editor::menu::Submenu menu;
    double x;
    double y;
};

// A command product code queues for the shell; the tick runs them in order.
using ShellCommandMain = std::variant<ShowError, EmitEditorEvent, OpenContextMenu>;
using CommandQueue = std::deque<ShellCommandMain>;

struct ShellHandleMain {
    const framework::host::HostProxy* host;
    std::shared_ptr<CommandQueue> commands; // main thread only
    std::shared_ptr<const host_capabilities::HostCapabilities> host_capabilities;
};

} // namespace vremo_plugin::framework::api::main_thread::shell_handle
