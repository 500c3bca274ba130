// The host's delta blobs as its undo and redo hand them back. A blob that
// decodes writes again to a blob that decodes to the same bytes; applied by
// the instance it never changes a parameter nor the history's entries (the
// host restores parameters itself), and never ends the tick in a fatal error.
#include "tests/fuzz/fuzz_instance.hpp"
#include "tests/host/saved_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vremo_plugin::shell::undo;
    auto& main = fuzz::instance();

    const std::span<const uint8_t> blob(data, size);
    auto deltas = read_clap_delta(blob);
    const bool accepted = main.undo_recorder().undo(blob);
    if (accepted != deltas.has_value()) std::abort();
    if (!deltas) return 0;

    const auto written = write_clap_delta(deltas->first, deltas->second);
    auto again = read_clap_delta(written);
    if (!again || write_clap_delta(again->first, again->second) != written) std::abort();

    const auto fields = fuzz::saved(main, true);
    const size_t entries = saved_state::undo_of(fuzz::saved(main)).entries.size();
    main.poll();
    if (!main.undo_recorder().redo(blob)) std::abort();
    main.poll();
    if (fuzz::saved(main, true) != fields ||
        saved_state::undo_of(fuzz::saved(main)).entries.size() != entries)
        std::abort();
    return 0;
}
