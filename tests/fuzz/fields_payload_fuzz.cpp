// The "Fields" payload reader. Whatever it accepts loads into the product's
// state, and the saved text of that state reads back to the same values.
#include <cstdlib>
#include <string_view>

#include "src/state.hpp"
#include "tarvo/src/state.hpp"

namespace {

std::string save(tarvo::state::MainThreadPluginState& state) {
    auto text = tarvo::state::serialize(state.serialization_categories(), false);
    if (!text) std::abort();
    return std::move(text).value();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto decoded = tarvo::state::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!decoded) return 0;

    auto pair = brindlewick::state::create_state_pair();
    if (!tarvo::state::apply(*decoded, pair.main->serialization_categories())) std::abort();
    const std::string text = save(*pair.main);

    auto again = tarvo::state::decode(text);
    if (!again) std::abort();
    auto other = brindlewick::state::create_state_pair();
    if (!tarvo::state::apply(*again, other.main->serialization_categories())) std::abort();
    for (uint32_t id : pair.main->serialized_field_ids())
        if (pair.main->get_parameter_value_raw(id)->base != other.main->get_parameter_value_raw(id)->base)
            std::abort();
    if (save(*other.main) != text) std::abort();
    return 0;
}
