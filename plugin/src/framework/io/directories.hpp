// The plug-in's folders in the user's account. On macOS they follow the
// system's conventions; elsewhere the same functions answer the XDG data
// folder ($XDG_DATA_HOME, else ~/.local/share), so presets live under
// <data>/<maker>/<product>/Presets and the maker's data under <data>/<maker>.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vremo_plugin::framework::io::directories {

// Where the helpers read the account's settings from. Tests pass their own
// instead of changing the process environment.
struct Environment {
    // The value of an environment variable; nothing when it is unset.
    std::function<std::optional<std::string>(const char* name)> variable;
    // The account's home folder from the user database; nothing when unknown.
    std::function<std::optional<std::filesystem::path>()> account_home;

    // The process environment and the current user's account.
    static Environment process();
};

// HOME when set and not empty, else the account's home folder. No home
// folder at all is a fatal error.
std::filesystem::path home_dir(const Environment& env = Environment::process());

// The user's audio preset library.
std::filesystem::path macos_audio_preset_library_dir(const Environment& env = Environment::process());

// The maker's own data folder (application support on macOS).
std::filesystem::path manufacturer_data_dir(std::string_view maker,
                                            const Environment& env = Environment::process());

// The product's preset folder: the preset library / maker / product /
// "Presets". Only computes the path; it neither creates nor checks it.
std::filesystem::path preset_dir(std::string_view maker, std::string_view product,
                                 const Environment& env = Environment::process());

} // namespace vremo_plugin::framework::io::directories
