// Captures every line of the process logger for the life of the object.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "plugin/src/shell/log.hpp"

namespace test_support {

// Installs a trace-level logger whose sink appends each line under a mutex, since lines may be
// logged from other threads while the test counts them.
class LogCapture {
  public:
    LogCapture() {
        namespace vlog = vremo_plugin::shell::log;
        vlog::install_for_tests(std::make_shared<vlog::Logger>(vlog::Filter::parse("trace"), false,
                                                               [this](std::string_view line) {
                                                                   std::lock_guard lock(mutex_);
                                                                   lines_.emplace_back(line);
                                                               }));
    }
    // Uninstalls the logger, whose sink holds `this`; for the same reason the object cannot be
    // copied.
    ~LogCapture() { vremo_plugin::shell::log::install_for_tests(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Lines holding `needle` (and `level`, when given).
    int count(std::string_view needle, std::string_view level = "") {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& l : lines_)
            n += l.find(needle) != std::string::npos && l.find(level) != std::string::npos;
        return n;
    }

    // Waits until `needle` was logged `times` times; false after `patience`.
    bool wait_for(std::string_view needle, int times, std::chrono::milliseconds patience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (count(needle) < times) {
            // The count is taken before the deadline is checked, so a count reached just as the
            // deadline passes still returns true.
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

  private:
    // Guards lines_, which the sink writes and count reads.
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace test_support
