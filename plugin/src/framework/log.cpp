#include "plugin/src/framework/log.hpp"

#include <atomic>

#include "base/util/utf8.hpp"

namespace vremo_plugin::framework::log {

namespace {
// Read with a plain acquire load on every record.
std::atomic<const Sink*> g_sink{nullptr};
} // namespace

void install(const Sink* sink) noexcept {
    g_sink.store(sink, std::memory_order_release);
}

void uninstall(const Sink* sink) noexcept {
    g_sink.compare_exchange_strong(sink, nullptr, std::memory_order_acq_rel, std::memory_order_acquire);
}

bool installed() noexcept {
    return g_sink.load(std::memory_order_acquire) != nullptr;
}

bool enabled(Level level, std::string_view target) {
    const Sink* sink = g_sink.load(std::memory_order_acquire);
    return sink != nullptr && sink->enabled(level, target);
}

void write(Level level, std::string_view target, uint32_t line, std::string_view message) {
    const Sink* sink = g_sink.load(std::memory_order_acquire);
    if (!sink) return;
    // Every line fit to be written, whoever made its parts (a helper's
    // target, a parser's excerpt of outside bytes).
    using util::fit_for_log, util::fits_log, util::kMaxLogMessageBytes, util::kMaxLogTargetBytes;
    if (fits_log(target, kMaxLogTargetBytes) && fits_log(message, kMaxLogMessageBytes))
        return sink->write(level, target, line, message);
    sink->write(level, fit_for_log(target, kMaxLogTargetBytes), line,
                fit_for_log(message, kMaxLogMessageBytes));
}

} // namespace vremo_plugin::framework::log
