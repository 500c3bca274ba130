// The system's text for an errno value ("No such file or directory").
#pragma once

#include <string>
#include <system_error>

namespace vremo_plugin::platform::os {

// Thread-safe, unlike strerror's shared buffer; an unknown value reads
// "Unknown error <n>".
inline std::string errno_text(int code) {
    return std::system_category().message(code);
}

} // namespace vremo_plugin::platform::os
