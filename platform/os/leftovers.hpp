// Threads that outlive the object that started them: an editor helper's I/O
// thread still reaping its helper, a folder scan stuck in a listing that does
// not answer (a stalled network folder). The host's main thread never waits
// for them: their owner hands them to the one list of the whole library and
// returns.
//
//   class Scan : public Leftover { ... };
//   Leftovers::instance().adopt(std::move(scan)); // in the owner's destructor
//
// Such a thread is started with start_thread_holding_library, so that the
// library that holds its code stays loaded for as long as it runs, whatever
// the host unloads meanwhile: a host's dlclose never waits for it, and the
// library goes at the host's next dlclose (or at exit) once the thread has
// ended. The list's own end, when the library is unloaded, therefore finds
// every thread in it ended and only joins them.
#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vremo_plugin::platform::os {

// Keeps the library that holds this code loaded until the calling thread has
// ended. The C library does not unload a library while a thread still has
// one of its thread_local destructors to run; this registers one. [any thread]
void hold_library_until_thread_ends() noexcept;

// Starts `run` on a thread that holds the library (as above), and returns
// once it does: before that, an unload would pull the code from under it.
// Throws std::system_error when no thread can be started.
template <class F> std::thread start_thread_holding_library(F run) {
    std::promise<void> held;
    std::future<void> taken = held.get_future();
    std::thread thread([held = std::move(held), run = std::move(run)]() mutable {
        hold_library_until_thread_ends();
        held.set_value();
        run();
    });
    taken.wait();
    return thread;
}

// A thread whose owner has gone before it ended. [any thread]
class Leftover {
  public:
    virtual ~Leftover() = default;
    // It has done all it will do: a join returns at once.
    virtual bool finished() const noexcept = 0;
    // Asks it to end soon (a helper is killed, a scan told to stop); it may
    // take a while yet, or, blocked in the system, never.
    virtual void stop() noexcept = 0;
    virtual void join() noexcept = 0;

    // Whether its thread is one of this process's. A forked child's copy of
    // its parent's names a thread the child does not have, whose handle the
    // child's own threads may be given again: it is never joined, stopped or
    // destroyed there.
    bool ours() const noexcept { return started_in_ == ::getpid(); }

  private:
    const pid_t started_in_ = ::getpid();
};

// Joins and drops the finished ones of `list` that are this process's; how
// many are left. [whoever owns the list]
template <std::derived_from<Leftover> T> size_t join_finished(std::vector<std::shared_ptr<T>>& list) {
    std::erase_if(list, [](const std::shared_ptr<T>& leftover) {
        if (!leftover->ours() || !leftover->finished()) return false;
        leftover->join();
        return true;
    });
    return list.size();
}

// The leftovers of the whole library. Each look (each adoption, and
// join_finished) joins this process's finished ones. [any thread]
class Leftovers {
  public:
    static Leftovers& instance();

    // Takes `leftover`, which its owner has already asked to end (or which
    // ends by its own rule).
    void adopt(std::shared_ptr<Leftover> leftover);
    void adopt(std::vector<std::shared_ptr<Leftover>> leftovers);
    // Joins the finished ones; how many are left.
    size_t join_finished();

    // At the library's unload every thread here has ended (each holds the
    // library while it runs), so this only joins. At process exit one may
    // still run: each is stopped and joined once it has ended, which a
    // stopped thread does within milliseconds; only one blocked in the
    // system for longer than kLastWait is left to end with the process.
    // Another process's (in a forked child, its parent's) are left alone.
    ~Leftovers();

    static constexpr std::chrono::milliseconds kLastWait{1000};

  private:
    Leftovers();
    // Kept, neither joined nor destroyed, until the process ends.
    void strand_all() noexcept;

    // A fork waits until no other thread holds it: a child never finds it
    // held by a thread it does not have.
    std::mutex mutex_;
    std::vector<std::shared_ptr<Leftover>> list_;
};

} // namespace vremo_plugin::platform::os
