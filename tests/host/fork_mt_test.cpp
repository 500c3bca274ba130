// A host that forks (without exec) to scan or check plug-ins in the child,
// right after it destroyed a few instances, while it holds one of its own.
// The child's copies of the parent's instance and of the library's leftover
// threads name threads the child does not have.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "tests/host/test_host.hpp"
#include "tests/support/forked_children.hpp"
#include "tests/support/processes.hpp"

using namespace test_host;

// Each child creates and destroys instances of its own, and destroys its copy
// of the parent's instance, which it must leave as it is (its threads, and
// the locks they share with it, are the parent's).
TEST(Fork, AChildCreatesAndDestroysInstancesAndLeavesItsParentsAlone) {
    PluginLibrary lib;
    TestHost host;
    std::optional<Instance> parents(std::in_place, lib, host);
    ASSERT_TRUE(parents->init_ok());
    const size_t threads = test_support::thread_count();

    for (int round = 0; round < 100; ++round) {
        { Instance a(lib, host), b(lib, host), c(lib, host); }
        // Their preset scans' threads have ended, the last not yet joined:
        // the child's own threads are given its thread handle again. (And
        // no thread of the parent forks inside the allocator, whose lock
        // AddressSanitizer's does not take around a fork.)
        const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (test_support::thread_count() > threads && std::chrono::steady_clock::now() < patience)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(test_support::thread_count(), threads);

        const auto child = test_support::fork_children(1, [&] {
            if (!test_support::kForkedChildMayStartThreads) {
                parents.reset();
                return;
            }
            // Made first, its threads are given the parent's thread handles.
            std::optional<Instance> own(std::in_place, lib, host);
            parents.reset();
            own.reset();
            for (int i = 0; i < 3; ++i)
                if (!Instance(lib, host).init_ok()) _exit(1);
        });
        ASSERT_EQ(child.signalled + child.failed + child.hung, 0)
            << "round " << round << ": signalled " << child.signalled << ", failed " << child.failed
            << ", hung " << child.hung;
    }
}
