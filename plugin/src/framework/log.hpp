// Logging from every module of the plug-in: leveled records with the emitting
// module path as target ("vremo_plugin::framework::state").
//
//   VLOG_WARN(kLogTarget, "Ignoring display scale {}", value);
//
// Records go to the process logger, which the shell installs at an instance's
// init (shell/log.hpp: filter, line format, standard error); until then they
// go nowhere. A disabled record costs one check and formats nothing. Each
// line is one line of UTF-8 of a few KB at most, whatever its target and
// message hold (base/util/utf8.hpp, fit_for_log). The
// audio thread never logs: it counts what it has to report and the main
// thread logs it.
#pragma once

#include <cstdint>
#include <string_view>

#include <fmt/format.h>

namespace vremo_plugin::framework::log {

enum class Level : uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// What the process logger does with a record. [any thread]
class Sink {
  public:
    virtual ~Sink() = default;
    virtual bool enabled(Level level, std::string_view target) const = 0;
    virtual void write(Level level, std::string_view target, uint32_t line,
                       std::string_view message) const = 0;
};

// Makes `sink` the process logger; null installs none. A replaced sink must
// stay alive: another thread may still be writing through it. [any thread]
void install(const Sink* sink) noexcept;
// Removes `sink` when it is the process logger. [any thread]
void uninstall(const Sink* sink) noexcept;
bool installed() noexcept;

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, uint32_t line, std::string_view message);

} // namespace vremo_plugin::framework::log

#define VREMO_LOG(level, target, ...)                                                                        \
    do {                                                                                                     \
        if (::vremo_plugin::framework::log::enabled((level), (target)))                                      \
            ::vremo_plugin::framework::log::write((level), (target), __LINE__, ::fmt::format(__VA_ARGS__));  \
    } while (0)

#define VLOG_ERROR(target, ...) VREMO_LOG(::vremo_plugin::framework::log::Level::Error, target, __VA_ARGS__)
#define VLOG_WARN(target, ...) VREMO_LOG(::vremo_plugin::framework::log::Level::Warn, target, __VA_ARGS__)
#define VLOG_INFO(target, ...) VREMO_LOG(::vremo_plugin::framework::log::Level::Info, target, __VA_ARGS__)
#define VLOG_DEBUG(target, ...) VREMO_LOG(::vremo_plugin::framework::log::Level::Debug, target, __VA_ARGS__)
#define VLOG_TRACE(target, ...) VREMO_LOG(::vremo_plugin::framework::log::Level::Trace, target, __VA_ARGS__)
