// The saved-state container reader as the host's state load uses it. A load
// either fails and leaves the instance as it was, or succeeds, and then what
// the instance saves loads again and saves the same bytes.
#include <cstdlib>
#include <memory>
#include <vector>

#include "plugin/src/shell/main_thread.hpp"
#include "src/plugin.hpp"
#include "tests/support/temporary_data_home.hpp"

namespace {

// The instance's files go to a temporary folder, not the user's.
test_support::TemporaryDataHome data_home;

using vremo_plugin::framework::io::util::SliceReader;
using vremo_plugin::framework::io::util::VecWriter;
using vremo_plugin::shell::main_thread::MainThreadImpl;

void request_nothing(const clap_host_t*) {}

const clap_host_t kHost{
    CLAP_VERSION, nullptr, "Fuzz Host", "Vremo Audio Tests", "", "1.0", nullptr, request_nothing, request_nothing,
    request_nothing};

std::vector<uint8_t> save(MainThreadImpl& main) {
    std::vector<uint8_t> bytes;
    VecWriter out(bytes);
    if (!main.write_to(out, false)) std::abort();
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<MainThreadImpl> main = [] {
        static vremo_plugin::framework::host::HostProxy host(&kHost);
        auto created = MainThreadImpl::create(host, brindlewick::definition());
        if (!created) std::abort();
        return std::move(created).value();
    }();

    const std::vector<uint8_t> before = save(*main);
    SliceReader in(std::span(data, size));
    const bool loaded = main->load_host_state(in).ok();
    const std::vector<uint8_t> after = save(*main);
    if (!loaded) {
        if (after != before) std::abort();
        return 0;
    }
    main->poll();
    SliceReader again(after);
    if (!main->load_host_state(again)) std::abort();
    if (save(*main) != after) std::abort();
    main->poll();
    return 0;
}
