// One instance of the product for the fuzz targets that drive the main-thread
// object, made at first use for a host that offers nothing, with its files in
// a temporary folder.
#pragma once

#include <cstdlib>
#include <memory>
#include <vector>

#include "plugin/src/shell/main_thread.hpp"
#include "src/plugin.hpp"
#include "tests/support/temporary_data_home.hpp"

namespace fuzz {

using vremo_plugin::shell::main_thread::MainThreadImpl;

inline MainThreadImpl& instance() {
    static test_support::TemporaryDataHome data_home;
    static const auto request_nothing = [](const clap_host_t*) {};
    static const clap_host_t host{
        CLAP_VERSION, nullptr, "Fuzz Host",     "Vremo Audio Tests", "",
        "1.0",        nullptr, request_nothing, request_nothing,     request_nothing};
    static vremo_plugin::framework::host::HostProxy proxy(&host);
    static std::unique_ptr<MainThreadImpl> main = [] {
        auto created = MainThreadImpl::create(proxy, brindlewick::definition());
        if (!created) std::abort();
        return std::move(created).value();
    }();
    return *main;
}

// The instance's saved state (with `skip_optional`, its "Fields" record only).
inline std::vector<uint8_t> saved(MainThreadImpl& main, bool skip_optional = false) {
    std::vector<uint8_t> bytes;
    vremo_plugin::framework::io::util::VecWriter out(bytes);
    if (!main.write_to(out, skip_optional)) std::abort();
    return bytes;
}

} // namespace fuzz
