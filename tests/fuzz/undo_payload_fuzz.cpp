// The "Undo" payload reader as a saved state's load uses it, with the checks
// a history from outside must pass. A history it accepts writes bytes that
// read back to the same bytes, and the head can walk its whole length.
#include <cstdlib>
#include <vector>

#include "plugin/src/shell/undo.hpp"

namespace {

using namespace vremo_plugin::shell::undo;
using vremo_plugin::framework::io::util::SliceReader;

// The product's field table: every field a parameter.
constexpr uint32_t kTable[] = {0, 13294, 7, 8, 9, 1, 2, 3, 4, 6, 5};

FieldKind kind_of(uint32_t id) {
    for (uint32_t known : kTable)
        if (known == id) return FieldKind::Parameter;
    return id == 100 ? FieldKind::Property : FieldKind::None;
}

std::vector<uint8_t> bytes_of(UndoDomain& domain) {
    auto bytes = domain.write_to_vec();
    if (!bytes) std::abort();
    return std::move(bytes).value();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UndoDomain history;
    SliceReader in(std::span(data, size));
    auto loaded = history.decode(in);
    if (!loaded || !validate_history(*loaded, kTable, kind_of)) return 0;
    history.apply(std::move(loaded).value());

    const std::vector<uint8_t> written = bytes_of(history);
    UndoDomain again;
    SliceReader back(written);
    if (!again.read_from(back) || back.remaining() != 0) std::abort();
    if (bytes_of(again) != written || again.head() != history.head()) std::abort();

    // Undo to the first entry and redo to the last; every entry is reached.
    SliceReader whole(written);
    const auto decoded = UndoDomain().decode(whole);
    if (!decoded) std::abort();
    const auto& entries = decoded.value().entries;
    while (history.move_head(false))
        (void)history.compute_undo_delta(entries[history.head()]);
    if (history.head() != 0) std::abort();
    while (history.move_head(true)) {
    }
    if (history.head() + 1 != entries.size()) std::abort();
    return 0;
}
