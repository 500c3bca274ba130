#include "platform/os/leftovers.hpp"

#include <pthread.h>

#include <algorithm>
#include <thread>
#include <utility>

namespace vremo_plugin::platform::os {

namespace {

// Its destructor is code of this library, which the C library registers per
// thread (__cxa_thread_atexit) and counts against the library: dlclose leaves
// a library with such destructors pending loaded, and it is unloaded at a
// later dlclose once they have run.
struct LibraryHold {
    LibraryHold() noexcept {} // NOLINT(modernize-use-equals-default): non-trivial on purpose
    ~LibraryHold() {}         // NOLINT(modernize-use-equals-default): non-trivial on purpose
};

thread_local LibraryHold t_hold;

} // namespace

void hold_library_until_thread_ends() noexcept {
    // The first use on a thread constructs it and registers its destructor.
    [[maybe_unused]] const void* volatile touched = &t_hold;
}

Leftovers::Leftovers() {
    // glibc drops these with the library that registered them, at its unload.
    pthread_atfork([] { instance().mutex_.lock(); }, [] { instance().mutex_.unlock(); },
                   [] { instance().mutex_.unlock(); });
}

Leftovers& Leftovers::instance() {
    static Leftovers leftovers;
    return leftovers;
}

void Leftovers::adopt(std::shared_ptr<Leftover> leftover) {
    std::lock_guard lock(mutex_);
    os::join_finished(list_);
    if (leftover) list_.push_back(std::move(leftover));
}

void Leftovers::adopt(std::vector<std::shared_ptr<Leftover>> leftovers) {
    std::lock_guard lock(mutex_);
    os::join_finished(list_);
    for (auto& leftover : leftovers)
        if (leftover) list_.push_back(std::move(leftover));
}

size_t Leftovers::join_finished() {
    std::lock_guard lock(mutex_);
    return os::join_finished(list_);
}

Leftovers::~Leftovers() {
    std::lock_guard lock(mutex_);
    const auto running = [](const std::shared_ptr<Leftover>& l) { return l->ours() && !l->finished(); };
    for (auto& leftover : list_)
        if (running(leftover)) leftover->stop();
    // Only at process exit can anything still run here. Each is waited for
    // (a state, looked at in short naps) rather than left to end during the
    // exit: a thread ending while the process tears down trips up tools
    // that inspect every thread then (LeakSanitizer's last check).
    const auto give_up = std::chrono::steady_clock::now() + kLastWait;
    while (std::any_of(list_.begin(), list_.end(), running) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    os::join_finished(list_);
    // Still running at exit (blocked in the system): its thread finds its
    // own state intact until the process ends it. Another process's names
    // no thread here.
    strand_all();
}

void Leftovers::strand_all() noexcept {
    // Moved whole into storage that is never freed (and stays reachable).
    static std::vector<std::shared_ptr<Leftover>>* stranded = nullptr;
    if (!list_.empty() && !stranded) stranded = new std::vector<std::shared_ptr<Leftover>>(std::move(list_));
}

} // namespace vremo_plugin::platform::os
