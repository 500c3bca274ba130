// The host's delta blobs as its undo and redo hand them back. A blob that
// decodes writes again to a blob that decodes to the same bytes; applied by
// the instance it never changes a parameter nor the history's entries (the
// host restores parameters itself), and never ends the tick in a fatal error.
#include <cstdlib>
#include <memory>
#include <vector>

#include "plugin/src/shell/main_thread.hpp"
#include "src/plugin.hpp"
#include "tests/support/temporary_data_home.hpp"

namespace {

// The instance's files go to a temporary folder, not the user's.
test_support::TemporaryDataHome data_home;

using namespace vremo_plugin::shell::undo;
using vremo_plugin::framework::io::util::VecWriter;
using vremo_plugin::shell::main_thread::MainThreadImpl;

void request_nothing(const clap_host_t*) {}

const clap_host_t kHost{CLAP_VERSION, nullptr, "Fuzz Host",     "Vremo Audio Tests", "",
                        "1.0",        nullptr, request_nothing, request_nothing,     request_nothing};

std::vector<uint8_t> fields_of(MainThreadImpl& main) {
    std::vector<uint8_t> bytes;
    VecWriter out(bytes);
    if (!main.write_to(out, true)) std::abort();
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<MainThreadImpl> main = [] {
        auto created = MainThreadImpl::create(&kHost, brindlewick::definition());
        if (!created) std::abort();
        return std::move(created).value();
    }();

    const std::span<const uint8_t> blob(data, size);
    auto deltas = read_clap_delta(blob);
    const bool accepted = main->undo(blob);
    if (accepted != deltas.has_value()) std::abort();
    if (!deltas) return 0;

    const auto written = write_clap_delta(deltas->first, deltas->second);
    auto again = read_clap_delta(written);
    if (!again || write_clap_delta(again->first, again->second) != written) std::abort();

    const auto fields = fields_of(*main);
    const size_t entries = main->undo_history().entries().size();
    main->poll();
    if (!main->redo(blob)) std::abort();
    main->poll();
    if (fields_of(*main) != fields || main->undo_history().entries().size() != entries) std::abort();
    return 0;
}
