#pragma once

#include "platform/clap/clap_abi.hpp"

namespace vremo_plugin::shell::callback {

// Asks the host for an on_main_thread call. [any thread]
class CallbackRequester {
  public:
    CallbackRequester() = default;
    explicit CallbackRequester(const clap_host_t* host) : host_(host) {}

    void request_callback() const noexcept {
        if (host_ && host_->request_callback) host_->request_callback(host_);
    }
    const clap_host_t* host() const noexcept { return host_; }

  private:
    const clap_host_t* host_ = nullptr;
};

} // namespace vremo_plugin::shell::callback
