/*
 * Works out the plug-in's per-user folders from an Environment, so tests can supply their own
 * variables and account lookup. Every folder starts from the home folder: HOME, else the user
 * database. On macOS the Library folders sit below it; elsewhere the XDG data folder does. The
 * maker and preset folders are joined beneath that. Nothing here creates or checks a folder.
 */
#include "plugin/src/framework/io/directories.hpp"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "base/fatal.hpp"

namespace vremo_plugin::framework::io::directories {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> account_home_from_user_database() {
    // sysconf returns -1 when the system sets no limit, so the buffer then starts at 1024 bytes.
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit, so the buffer doubles and the lookup retries (1024,
        // 2048, …). Once the buffer reaches 1 MiB, an ERANGE falls through to the next check and
        // the lookup gives nothing.
        if (rc == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A failed lookup, a missing entry and an empty home field all count as an unknown home.
        if (rc != 0 || !found || !found->pw_dir || found->pw_dir[0] == '\0') return std::nullopt;
        return fs::path(found->pw_dir);
    }
}

#ifndef __APPLE__
// $XDG_DATA_HOME when it is an absolute path, else home / ".local/share".
fs::path xdg_data_home(const Environment& env) {
    if (auto value = env.variable("XDG_DATA_HOME")) {
        fs::path dir(*value);
        if (dir.is_absolute()) return dir;
    }
    return home_dir(env) / ".local" / "share";
}
#endif

} // namespace

Environment Environment::process() {
    return Environment{
        [](const char* name) -> std::optional<std::string> {
            if (const char* value = std::getenv(name)) return std::string(value);
            return std::nullopt;
        },
        &account_home_from_user_database,
    };
}

fs::path home_dir(const Environment& env) {
    // An empty HOME is treated like an unset one and falls through to the user database.
    if (auto home = env.variable("HOME"); home && !home->empty()) return fs::path(*home);
    if (auto home = env.account_home()) return *home;
    vremo_plugin::fatal("could not find the user's home folder");
}

fs::path macos_audio_preset_library_dir(const Environment& env) {
#ifdef __APPLE__
    return home_dir(env) / "Library" / "Audio" / "Presets";
#else
    return xdg_data_home(env);
#endif
}

fs::path manufacturer_data_dir(std::string_view maker, const Environment& env) {
#ifdef __APPLE__
    return home_dir(env) / "Library" / "Application Support" / maker;
#else
    return xdg_data_home(env) / maker;
#endif
}

fs::path preset_dir(std::string_view maker, std::string_view product, const Environment& env) {
    return macos_audio_preset_library_dir(env) / maker / product / "Presets";
}

} // namespace vremo_plugin::framework::io::directories
