// The plug-in's own folders as an instance creates them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/host/test_host.hpp"

using namespace test_host;
namespace fs = std::filesystem;

TEST(PresetFolder, CreatedAtInstanceCreationWithItsParents) {
    const fs::path presets = data_home() / "Vremo Audio" / "Brindlewick" / "Presets";
    // Removing the vendor folder first means creation has to make Presets and every parent folder,
    // and write display_scale beside it.
    fs::remove_all(data_home() / "Vremo Audio");
    PluginLibrary lib;
    TestHost host;
    {
        // The inner scope destroys the instance before host and lib.
        Instance instance(lib, host);
        ASSERT_TRUE(instance.init_ok());
        EXPECT_TRUE(fs::is_directory(presets));
        EXPECT_TRUE(fs::is_regular_file(data_home() / "Vremo Audio" / "Brindlewick" / "display_scale"));
    }
}

TEST(PresetFolder, AFileInItsPlaceDoesNotStopTheInstance) {
    const fs::path presets = data_home() / "Vremo Audio" / "Brindlewick" / "Presets";
    fs::remove_all(data_home() / "Vremo Audio");
    fs::create_directories(presets.parent_path());
    // A regular file takes the Presets path. Init still succeeds and the file stays a file, so
    // creation does not replace it.
    std::ofstream(presets) << "not a folder";
    PluginLibrary lib;
    TestHost host;
    Instance instance(lib, host);
    EXPECT_TRUE(instance.init_ok());
    EXPECT_TRUE(fs::is_regular_file(presets));
    // Removes the file this test created.
    fs::remove(presets);
}
