// Broken internal invariants. A FatalError abandons the current host call:
// the CLAP binding layer catches it at the C boundary, reports its text
// through the host's log and answers the call's failure value.
#pragma once

#include <stdexcept>
#include <string>

namespace vremo_plugin {

class FatalError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fatal(std::string message) {
    throw FatalError(std::move(message));
}

} // namespace vremo_plugin
