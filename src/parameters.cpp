#include "src/parameters.hpp"

#include <fmt/format.h>

namespace brindlewick::parameters {

// Plain placeholders until the display texts land.
std::string value_to_text(const ParameterRow&, double value) { return fmt::format("{}", value); }
std::optional<double> text_to_value(const ParameterRow&, std::string) { return std::nullopt; }

} // namespace brindlewick::parameters
