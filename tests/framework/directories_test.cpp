/*
 * Checks how the home, data and preset folders are derived from an injectable Environment, which
 * pairs a variable lookup with an account-home lookup. The cases cover XDG_DATA_HOME taking
 * precedence, the fallback to HOME/.local/share when it is unset, empty or relative, and HOME
 * falling back to the account home. One test uses the real process environment instead of a fake.
 */
#include "plugin/src/framework/io/directories.hpp"

#include <gtest/gtest.h>

#include <map>

#include "base/fatal.hpp"

using namespace vremo_plugin::framework::io::directories;
namespace fs = std::filesystem;

namespace {

// The first function looks names up in a copy of the map and returns nullopt when a name is
// absent. The second returns the fixed account home, where nullopt stands for an account with no
// entry in the user database.
Environment fake(std::map<std::string, std::string> vars, std::optional<fs::path> account = "/home/account") {
    return Environment{
        [vars](const char* name) -> std::optional<std::string> {
            auto it = vars.find(name);
            if (it == vars.end()) return std::nullopt;
            return it->second;
        },
        [account] { return account; },
    };
}

} // namespace

TEST(Directories, FoldersFollowXdgDataHomeAndHome) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> vars;
        fs::path data;
    };
    // For example, HOME /home/u with XDG_DATA_HOME "rel/data" ignores the relative path and gives
    // /home/u/.local/share.
    const Case cases[] = {
        {"XDG_DATA_HOME wins", {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data/x"}}, "/data/x"},
        {"XDG_DATA_HOME needs no home", {{"XDG_DATA_HOME", "/data/x"}}, "/data/x"},
        {"unset XDG_DATA_HOME", {{"HOME", "/home/u"}}, "/home/u/.local/share"},
        {"empty XDG_DATA_HOME", {{"HOME", "/home/u"}, {"XDG_DATA_HOME", ""}}, "/home/u/.local/share"},
        {"relative XDG_DATA_HOME",
         {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "rel/data"}},
         "/home/u/.local/share"},
        {"empty HOME: user database", {{"HOME", ""}}, "/home/account/.local/share"},
        {"no HOME: user database", {}, "/home/account/.local/share"},
    };
    for (const auto& c : cases) {
        const auto env = fake(c.vars);
        // All three folders build on the same data directory: the manufacturer folder sits under
        // it, and Presets is two levels below that.
        EXPECT_EQ(macos_audio_preset_library_dir(env), c.data) << c.what;
        EXPECT_EQ(manufacturer_data_dir("Vremo Audio", env), c.data / "Vremo Audio") << c.what;
        EXPECT_EQ(preset_dir("Vremo Audio", "Brindlewick", env), c.data / "Vremo Audio/Brindlewick/Presets")
            << c.what;
    }
}

TEST(Directories, HomeComesFromHomeElseTheUserDatabase) {
    EXPECT_EQ(home_dir(fake({{"HOME", "/home/u"}})), "/home/u");
    EXPECT_EQ(home_dir(fake({{"HOME", ""}})), "/home/account");
    EXPECT_EQ(home_dir(fake({})), "/home/account");
    // With no usable HOME and no account home, a fatal error is thrown, and preset_dir lets it
    // through.
    EXPECT_THROW(home_dir(fake({}, std::nullopt)), vremo_plugin::FatalError);
    EXPECT_THROW(preset_dir("Vremo Audio", "Brindlewick", fake({}, std::nullopt)), vremo_plugin::FatalError);
}

TEST(Directories, ProcessEnvironmentFindsTheAccountsHome) {
    // The account of the test run has a home folder in the user database.
    auto home = Environment::process().account_home();
    ASSERT_TRUE(home.has_value());
    EXPECT_TRUE(home->is_absolute());
    EXPECT_FALSE(home_dir().empty());
}

TEST(Directories, PresetDirDoesNotTouchTheFileSystem) {
    const auto dir = preset_dir("Vremo Audio", "Brindlewick",
                                fake({{"XDG_DATA_HOME", "/nonexistent-brindlewick-test/data"}}));
    EXPECT_EQ(dir, "/nonexistent-brindlewick-test/data/Vremo Audio/Brindlewick/Presets");
    // preset_dir only composes the path and creates nothing on disk.
    EXPECT_FALSE(fs::exists("/nonexistent-brindlewick-test"));
}
