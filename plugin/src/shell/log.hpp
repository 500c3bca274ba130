// Process-wide logger: leveled records with the emitting module path as
// target, one formatted line each on standard error.
//
// Filtering happens before any formatting, so a disabled record costs one
// comparison. The audio thread never logs (see audio_warnings.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace vremo_plugin::shell::log {

enum class Level : uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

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
    Level max_level() const { return max_level_; }

  private:
    struct Directive {
        std::string module; // empty: applies to every target
        Level level;
    };
    std::vector<Directive> directives_; // sorted by module length, longest first
    std::shared_ptr<const void> regex_;  // std::regex, kept opaque to keep <regex> out of every includer
    Level max_level_ = Level::Off;
};

// Renders one record in the line format; `colour` selects ANSI styling.
std::string format_line(Level level, std::string_view target, uint32_t line, std::string_view message,
                        bool colour);

class Logger {
  public:
    using Sink = std::function<void(std::string_view line)>;
    Logger(Filter filter, bool colour, Sink sink);

    bool enabled(Level level, std::string_view target) const;
    void write(Level level, std::string_view target, uint32_t line, std::string_view message) const;

  private:
    Filter filter_;
    bool colour_;
    Sink sink_;
};

// Installs the process logger from the environment. Only the first call in a
// process installs anything; later calls keep the first configuration.
void init_logging();

// For tests: installs `logger` unconditionally (nullptr uninstalls).
void install_for_tests(std::shared_ptr<Logger> logger);

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, uint32_t line, std::string_view message);

} // namespace vremo_plugin::shell::log

#define VREMO_LOG(level, target, ...)                                                                     \
    do {                                                                                                  \
        if (::vremo_plugin::shell::log::enabled((level), (target)))                                       \
            ::vremo_plugin::shell::log::write((level), (target), __LINE__, ::fmt::format(__VA_ARGS__));  \
    } while (0)

#define VLOG_ERROR(target, ...) VREMO_LOG(::vremo_plugin::shell::log::Level::Error, target, __VA_ARGS__)
#define VLOG_WARN(target, ...) VREMO_LOG(::vremo_plugin::shell::log::Level::Warn, target, __VA_ARGS__)
#define VLOG_INFO(target, ...) VREMO_LOG(::vremo_plugin::shell::log::Level::Info, target, __VA_ARGS__)
#define VLOG_DEBUG(target, ...) VREMO_LOG(::vremo_plugin::shell::log::Level::Debug, target, __VA_ARGS__)
#define VLOG_TRACE(target, ...) VREMO_LOG(::vremo_plugin::shell::log::Level::Trace, target, __VA_ARGS__)
