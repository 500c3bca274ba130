// The process logger: the filter from the environment, the line format and
// standard error. Modules write records through framework/log.hpp; this is
// what receives them once an instance's init has installed it.
//
// Filtering happens before any formatting, so a disabled record costs one
// comparison.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "plugin/src/framework/log.hpp"

namespace vremo_plugin::shell::log {

using framework::log::Level;

std::string_view level_name(Level level);
// "error", "warn", "info", "debug" or "trace", in any letter case.
std::optional<Level> parse_level(std::string_view text);

// Environment variables read once at installation.
inline constexpr const char* kFilterVariable = "BRINDLEWICK_LOG";
inline constexpr const char* kStyleVariable = "BRINDLEWICK_LOG_STYLE";

// Colour from the style variable's value (null when unset): exactly "always"
// or "never" decide, anything else follows whether standard error is a terminal.
bool use_colour(const char* style, bool terminal);

// A parsed filter: "level", "module=level", "module", comma-separated, with an
// optional trailing "/regex" that every message must match. A module path is
// any other non-empty text; it matches the targets it begins.
class Filter {
  public:
    // Invalid directives are skipped; their texts are reported in `invalid`.
    static Filter parse(std::string_view spec, std::vector<std::string>* invalid = nullptr);

    bool enabled(Level level, std::string_view target) const;
    bool message_matches(std::string_view message) const;

  private:
    struct Directive {
        std::string module; // empty: applies to every target
        Level level;
    };
    std::vector<Directive> directives_; // sorted by module length, longest first
    std::shared_ptr<const void> regex_; // std::regex, kept opaque to keep <regex> out of every includer
    Level max_level_ = Level::Off;
};

// Renders one record in the line format; `colour` selects ANSI styling.
std::string format_line(Level level, std::string_view target, uint32_t line, std::string_view message,
                        bool colour);

class Logger final : public framework::log::Sink {
  public:
    using LineSink = std::function<void(std::string_view line)>;
    Logger(Filter filter, bool colour, LineSink sink);

    bool enabled(Level level, std::string_view target) const override;
    void write(Level level, std::string_view target, uint32_t line, std::string_view message) const override;

  private:
    Filter filter_;
    bool colour_;
    LineSink sink_;
};

// Installs the process logger from the environment. Only the first call in a
// process installs anything; later calls keep the first configuration.
void init_logging();

// For tests: installs `logger` unconditionally (nullptr uninstalls).
void install_for_tests(std::shared_ptr<Logger> logger);

} // namespace vremo_plugin::shell::log
