// libFuzzer target: the reader of the editor page's messages, on any text.
// It must answer a message or an error for every input, and a text it
// accepts must read the same way twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugin/src/shell/gui/message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vremo_plugin::shell::gui::message::read_message;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto first = read_message(text);
    auto second = read_message(text);
    if (first.ok() != second.ok()) std::abort();
    if (first.ok() && first.value().index() != second.value().index()) std::abort();
    return 0;
}
