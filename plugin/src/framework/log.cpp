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
    if (util::needs_cut_for_log(message))
        sink->write(level, target, line, util::cut_for_log(message));
    else
        sink->write(level, target, line, message);
}

} // namespace vremo_plugin::framework::log
