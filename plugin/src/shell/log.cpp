/*
 * Builds the process logger from a filter text, a colour choice and standard error, and installs
 * it for framework records. Filter::parse turns the text into directives sorted longest module
 * first, plus an optional message regex. Filter::enabled picks the most specific matching
 * directive. Logger::write checks the level, target and message before format_line builds the
 * styled line, which goes to a mutex-guarded stderr writer. init_logging installs once per process
 * from the environment; install_for_tests replaces the installed logger at will.
 */
#include "plugin/src/shell/log.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <regex>

#include <unistd.h>

#include "base/util/ascii.hpp"

namespace vremo_plugin::shell::log {

namespace {

// Indexed by the Level value, so entry 0 is OFF, which parse_level skips.
constexpr std::string_view kNames[] = {"OFF", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"};

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

} // namespace

// The level's value must be below the table's six entries.
std::string_view level_name(Level level) {
    return kNames[static_cast<size_t>(level)];
}

std::optional<Level> parse_level(std::string_view text) {
    // Only the five record levels; "off" and "warning" are module paths.
    for (size_t i = static_cast<size_t>(Level::Error); i < std::size(kNames); ++i)
        if (framework::util::equals_ignoring_ascii_case(text, kNames[i])) return static_cast<Level>(i);
    return std::nullopt;
}

bool use_colour(const char* style, bool terminal) {
    const std::string_view s = style ? style : "";
    if (s == "always") return true;
    if (s == "never") return false;
    return terminal;
}

Filter Filter::parse(std::string_view spec, std::vector<std::string>* invalid) {
    Filter f;
    std::string_view directives = spec;
    std::optional<std::string> pattern;
    if (auto slash = spec.find('/'); slash != std::string_view::npos) {
        directives = spec.substr(0, slash);
        pattern = std::string(spec.substr(slash + 1));
    }
    size_t start = 0;
    // The loop runs once per comma-separated piece, including an empty last piece after a trailing
    // comma or an empty spec; empty pieces are skipped.
    while (start <= directives.size()) {
        size_t comma = directives.find(',', start);
        if (comma == std::string_view::npos) comma = directives.size();
        std::string_view d = trim(directives.substr(start, comma - start));
        start = comma + 1;
        if (d.empty()) continue;
        if (auto eq = d.find('='); eq != std::string_view::npos) {
            auto module = trim(d.substr(0, eq));
            auto level = parse_level(trim(d.substr(eq + 1)));
            // For example "=debug" or "net=verbose" is reported and dropped, while the other
            // directives still apply.
            if (!level || module.empty()) {
                if (invalid) invalid->emplace_back(d);
                continue;
            }
            f.directives_.push_back({std::string(module), *level});
        } else if (auto level = parse_level(d)) {
            f.directives_.push_back({"", *level});
        } else {
            // Bare text that is not a level names a module with every level enabled.
            f.directives_.push_back({std::string(d), Level::Trace});
        }
    }
    // Nothing usable: errors only, as a filter that names no level implies.
    if (f.directives_.empty()) f.directives_.push_back({"", Level::Error});
    // Later directives for the same module win; the longest module is the most specific.
    std::stable_sort(f.directives_.begin(), f.directives_.end(), [](const Directive& a, const Directive& b) {
        return a.module.size() > b.module.size();
    });
    // max_level_ starts at Off and ends as the loosest directive's level, so enabled can reject
    // most records with one comparison.
    for (const auto& d : f.directives_)
        f.max_level_ = std::max(f.max_level_, d.level);
    if (pattern) {
        try {
            f.regex_ = std::make_shared<const std::regex>(*pattern);
        } catch (const std::regex_error&) {
            // With a bad pattern no regex is kept, so every message matches.
            if (invalid) invalid->push_back("/" + *pattern);
        }
    }
    return f;
}

// Worked example: "warn,net=debug,net=info" sorts to net=debug, net=info, then the catch-all warn.
// For Debug at target "net::x", the scan takes net=debug, then net=info of the same length, then
// stops at the shorter catch-all; Debug is above Info, so the record is dropped.
bool Filter::enabled(Level level, std::string_view target) const {
    if (level > max_level_) return false;
    const Directive* best = nullptr;
    for (const auto& d : directives_) {
        // A plain prefix test, so module "net" also matches target "network".
        if (d.module.empty() || target.starts_with(d.module)) {
            // Same length: the later one in the text wins, so keep scanning that length.
            if (best && d.module.size() < best->module.size()) break;
            best = &d;
        }
    }
    return best != nullptr && level <= best->level && level != Level::Off;
}

bool Filter::message_matches(std::string_view message) const {
    if (!regex_) return true;
    // regex_ only ever holds a std::regex, set in parse, so this cast gets it back.
    const auto& re = *static_cast<const std::regex*>(regex_.get());
    return std::regex_search(message.begin(), message.end(), re);
}

std::string format_line(Level level, std::string_view target, uint32_t line, std::string_view message,
                        bool colour) {
    auto styled = [&](std::string& out, std::string_view style, std::string_view text) {
        if (colour) {
            out += style;
            out += text;
            out += "\x1b[0m";
        } else {
            out += text;
        }
    };
    constexpr std::string_view bracket = "\x1b[38;2;130;130;130m";
    constexpr std::string_view module_style = "\x1b[38;2;200;200;200m";
    constexpr std::string_view line_style = "\x1b[38;2;100;255;100m";
    std::string_view level_style;
    switch (level) {
    case Level::Error: level_style = "\x1b[1;31m"; break;
    case Level::Warn: level_style = "\x1b[33m"; break;
    case Level::Info: level_style = "\x1b[32m"; break;
    case Level::Debug: level_style = "\x1b[34m"; break;
    default: level_style = "\x1b[36m"; break;
    }

    // Stays "00:00:00" when the local time cannot be read.
    char time_text[16] = "00:00:00";
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (localtime_r(&now, &tm)) std::strftime(time_text, sizeof time_text, "%H:%M:%S", &tm);

    std::string out;
    out.reserve(64 + target.size() + message.size());
    styled(out, bracket, "[");
    out += time_text;
    out += ' ';
    // Padded to five columns so the shorter level names line up with ERROR.
    styled(out, level_style, fmt::format("{:<5}", level_name(level)));
    out += ' ';
    // An empty target is shown as "unknown".
    styled(out, module_style, fmt::format("{}:", target.empty() ? "unknown" : target));
    styled(out, line_style, fmt::format("{}", line));
    styled(out, bracket, "]");
    out += ' ';
    out += message;
    out += '\n';
    return out;
}

Logger::Logger(Filter filter, bool colour, LineSink sink)
    : filter_(std::move(filter)), colour_(colour), sink_(std::move(sink)) {}

bool Logger::enabled(Level level, std::string_view target) const {
    return filter_.enabled(level, target);
}

void Logger::write(Level level, std::string_view target, uint32_t line, std::string_view message) const {
    if (!filter_.enabled(level, target) || !filter_.message_matches(message)) return;
    sink_(format_line(level, target, line, message, colour_));
}

namespace {

// The installed logger lives until the library is unloaded.
std::once_flag g_init_once;
std::mutex g_stderr_mutex;

struct InstalledLogger {
    std::unique_ptr<Logger> logger;
    // Runs when the library is unloaded, taking the logger out of the framework before it is
    // freed.
    ~InstalledLogger() {
        if (logger) framework::log::uninstall(logger.get());
    }
};
InstalledLogger g_installed;

void stderr_sink(std::string_view line) {
    std::lock_guard lock(g_stderr_mutex);
    // The lock keeps lines written by concurrent threads whole, not interleaved.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace

void init_logging() {
    std::call_once(g_init_once, [] {
        // A logger already installed, such as a test logger, is kept; because of call_once, later
        // calls never retry.
        if (framework::log::installed()) return;
        const char* spec = std::getenv(kFilterVariable);
        const char* style = std::getenv(kStyleVariable);
        // Descriptor 2 is standard error.
        const bool colour = use_colour(style, ::isatty(2) == 1);
        std::vector<std::string> invalid;
        // An unset or empty variable gives "warn".
        Filter filter = Filter::parse(spec && *spec ? spec : "warn", &invalid);
        g_installed.logger = std::make_unique<Logger>(std::move(filter), colour, stderr_sink);
        // Each dropped directive is reported straight to standard error before the logger is
        // installed, so the warnings do not depend on the filter.
        for (const auto& d : invalid)
            stderr_sink(format_line(Level::Warn, "vremo_plugin::shell::log", __LINE__,
                                    fmt::format("invalid log filter directive ignored: {}", d), colour));
        framework::log::install(g_installed.logger.get());
    });
}

void install_for_tests(std::shared_ptr<Logger> logger) {
    // Test loggers are leaked on replacement on purpose: another thread may
    // still be writing through the previous one.
    static std::mutex m;
    // Holds every test logger given here for the process's lifetime.
    static std::vector<std::shared_ptr<Logger>> keep;
    std::lock_guard lock(m);
    if (logger) keep.push_back(logger);
    framework::log::install(logger.get());
}

} // namespace vremo_plugin::shell::log
