#pragma once

#include "plugin/src/framework/api/main_thread/shell_handle.hpp"
#include "plugin/src/framework/plugin/main_thread.hpp"

namespace brindlewick::main_thread {

class BrindlewickMainThread final : public vremo_plugin::plugin::main_thread::MainThread {
  public:
    explicit BrindlewickMainThread(vremo_plugin::framework::api::main_thread::shell_handle::ShellHandleMain handle)
        : shell_(std::move(handle)) {}

  private:
    vremo_plugin::framework::api::main_thread::shell_handle::ShellHandleMain shell_;
};

} // namespace brindlewick::main_thread
