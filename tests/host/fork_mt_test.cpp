// A host that forks (without exec) to scan or check plug-ins in the child,
// right after it destroyed a few instances whose preset scans were still
// running, and while it holds one of its own. The child's copies of the
// parent's instances and of the library's leftover threads name threads the
// child does not have.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/host/test_host.hpp"
#include "tests/support/forked_children.hpp"

using namespace test_host;
namespace fs = std::filesystem;

// Each child creates and destroys instances of its own, and destroys its copy
// of the parent's instance, which it must leave as it is (its threads, and
// the locks they share with it, are the parent's).
TEST(Fork, AChildCreatesAndDestroysInstancesAndLeavesItsParentsAlone) {
    // Enough presets that a scan is still running when its instance goes.
    const fs::path presets = data_home() / "Vremo Audio" / "Brindlewick" / "Presets";
    for (int folder = 0; folder < 10; ++folder) {
        const fs::path dir = presets / ("Bank " + std::to_string(folder));
        fs::create_directories(dir);
        for (int file = 0; file < 1000; ++file)
            std::ofstream(dir / ("Preset " + std::to_string(file) + ".bwk"));
    }
    PluginLibrary lib;
    TestHost host;
    std::optional<Instance> parents(std::in_place, lib, host);
    ASSERT_TRUE(parents->init_ok());

    for (int round = 0; round < 40; ++round) {
        { Instance a(lib, host), b(lib, host), c(lib, host); }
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
    parents.reset();
    fs::remove_all(data_home() / "Vremo Audio");
}
