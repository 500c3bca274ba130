// The wheel takes its trees from the discovery thread: a poll keeps the
// newest, and the path list follows the folder on disk.
#include "plugin/src/framework/io/file/wheel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/temp_dir.hpp"

using namespace vremo_plugin::framework::io::file;
using namespace vremo_plugin::framework::io::file::wheel;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(FileWheelPoll, FollowsTheFolderOnDisk) {
    test_support::TempDir tmp;
    const fs::path root = tmp.path() / "Presets";
    fs::create_directories(root / "Pads");
    for (const char* name : {"b.bwk", "Init Preset.bwk", "A.BWK", "Pads/Soft.bwk", "notes.txt"})
        std::ofstream(root / name) << "x";
    auto wheel =
        FileWheel::new_with_extensions_and_pinned_root_file_stem(root, {"bwk"}, {}, "Init Preset", {1ms, 11});
    const auto wait_for = [&](const std::vector<FlatPath>& expected) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (wheel.paths() != expected && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
            wheel.poll();
        }
        return wheel.paths();
    };
    EXPECT_EQ(wait_for({{"Init Preset.bwk"}, {"A.BWK"}, {"b.bwk"}, {"Pads", "Soft.bwk"}}),
              (std::vector<FlatPath>{{"Init Preset.bwk"}, {"A.BWK"}, {"b.bwk"}, {"Pads", "Soft.bwk"}}));
    EXPECT_EQ(wheel.tree().name, "Presets");

    wheel.update_anchor(root / "b.bwk");
    fs::remove(root / "b.bwk");
    EXPECT_EQ(wait_for({{"Init Preset.bwk"}, {"A.BWK"}, {"Pads", "Soft.bwk"}}),
              (std::vector<FlatPath>{{"Init Preset.bwk"}, {"A.BWK"}, {"Pads", "Soft.bwk"}}));
    // The anchor outlives its file; stepping goes on from its name.
    wheel.cycle(true);
    EXPECT_EQ(wheel.take_selected(), root / "Pads" / "Soft.bwk");
}
