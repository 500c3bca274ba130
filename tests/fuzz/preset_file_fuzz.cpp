// The preset file reader, on the bytes of a file. Whatever it accepts loads
// into the product's state, and a preset written from that state reads back
// to the same values.
#include <cstdlib>
#include <string>

#include "base/io/util.hpp"
#include "plugin/src/shell/preset/preset_file.hpp"
#include "src/state.hpp"
#include "tarvo/src/state.hpp"

namespace {

using vremo_plugin::framework::io::util::SliceReader;
using vremo_plugin::framework::io::util::VecWriter;
using vremo_plugin::framework::io::util::WriteExt;

// A preset container holding the state's "Fields" record only.
std::vector<uint8_t> preset_of(tarvo::state::MainThreadPluginState& state) {
    auto text = tarvo::state::serialize(state.serialization_categories(), false);
    if (!text) std::abort();
    std::vector<uint8_t> bytes;
    VecWriter out(bytes);
    WriteExt w(out);
    if (!w.write_u64_le(0) || !w.write_payload("Fields") || !w.write_payload(*text) || !w.write_u64_le(0))
        std::abort();
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SliceReader in(std::span(data, size));
    auto values = vremo_plugin::shell::preset::decode_preset(in);
    if (!values) return 0;

    auto pair = brindlewick::state::create_state_pair();
    if (!tarvo::state::apply(*values, pair.main->serialization_categories())) std::abort();
    const std::vector<uint8_t> written = preset_of(*pair.main);

    SliceReader again(written);
    auto reread = vremo_plugin::shell::preset::decode_preset(again);
    if (!reread) std::abort();
    auto other = brindlewick::state::create_state_pair();
    if (!tarvo::state::apply(*reread, other.main->serialization_categories())) std::abort();
    if (preset_of(*other.main) != written) std::abort();
    return 0;
}
