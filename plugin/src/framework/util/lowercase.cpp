#include "plugin/src/framework/util/lowercase.hpp"

#include <cstdint>
#include <cstdlib>
#include <new>

// GNU libunistring, linked statically with its symbols hidden: the case
// tables travel inside the plug-in and cannot clash with a host's copy.
#include <unicase.h>

#include "base/util/utf8.hpp"

namespace vremo_plugin::framework::util {

std::string to_lowercase(std::string_view text) {
    std::string repaired;
    if (!is_valid_utf8(text)) {
        repaired = lossy_utf8(text);
        text = repaired;
    }
    // Names are short: most fit the stack buffer and need no allocation.
    uint8_t buffer[256];
    size_t length = sizeof buffer;
    uint8_t* lowered = u8_tolower(reinterpret_cast<const uint8_t*>(text.data()), text.size(), nullptr,
                                  nullptr, buffer, &length);
    // Valid input leaves only running out of memory as a failure.
    if (!lowered) throw std::bad_alloc();
    std::string out(reinterpret_cast<const char*>(lowered), length);
    if (lowered != buffer) std::free(lowered);
    return out;
}

} // namespace vremo_plugin::framework::util
