#include "plugin/src/framework/io/opener.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vremo_plugin::framework::io::opener {

namespace fs = std::filesystem;

namespace {

// The intermediate: util-linux's setsid forks, runs the program in a new
// session in the child and exits in the parent without waiting.
constexpr std::string_view kSessionStarter = "setsid";

bool is_executable_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The program's path: itself when it holds a "/", else the first executable
// of that name in PATH.
std::optional<std::string> find_program(std::string_view name) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string_view::npos) {
        std::string path(name);
        if (is_executable_file(path)) return path;
        return std::nullopt;
    }
    const char* env = std::getenv("PATH");
    const std::string_view search = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = search.find(':', start);
        std::string_view dir =
            search.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (dir.empty()) dir = ".";
        std::string candidate = std::string(dir) + "/" + std::string(name);
        if (is_executable_file(candidate)) return candidate;
        if (end == std::string_view::npos) return std::nullopt;
        start = end + 1;
    }
}

Error os_error(std::string_view what, int code) {
    return Error{std::string(what) + ": " + std::system_category().message(code)};
}

// posix_spawn's settings, released however the spawn ends.
struct SpawnSettings {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSettings() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
};

} // namespace

Status open_folder(const fs::path& folder, std::string_view opener) {
    const auto program = find_program(opener);
    if (!program) return Error{std::string(opener) + ": program not found"};
    const auto starter = find_program(kSessionStarter);
    if (!starter) return Error{std::string(kSessionStarter) + ": program not found"};

    // An absolute folder cannot be mistaken for an option.
    std::error_code error;
    fs::path target = fs::absolute(folder, error);
    if (error) return Error{"cannot make the folder's path absolute: " + error.message()};

    std::string arg0(kSessionStarter), fork_flag("--fork"), program_arg(*program),
        folder_arg(target.native());
    char* argv[] = {arg0.data(), fork_flag.data(), program_arg.data(), folder_arg.data(), nullptr};

    SpawnSettings settings;
    // Standard output and error stay the host's, so the opener's complaints
    // reach its log; every other descriptor of the host stays behind.
    if (int e = posix_spawn_file_actions_addopen(&settings.actions, 0, "/dev/null", O_RDONLY, 0))
        return os_error("posix_spawn_file_actions_addopen", e);
    if (int e = posix_spawn_file_actions_addclosefrom_np(&settings.actions, 3))
        return os_error("posix_spawn_file_actions_addclosefrom_np", e);
    // Whatever the host blocks or handles, the child starts from the defaults.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&settings.attributes, &none);
    posix_spawnattr_setsigdefault(&settings.attributes, &all);
    posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    if (int e = posix_spawn(&pid, starter->c_str(), &settings.actions, &settings.attributes, argv, environ))
        return os_error("cannot start " + *starter, e);

    // The intermediate only forks; waiting for it takes a moment.
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // ECHILD: a host that ignores SIGCHLD (or reaps every child) took it already.
    if (waited < 0) return errno == ECHILD ? Status{} : os_error("waitpid", errno);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Error{*starter + " ended with status " + std::to_string(status)};
    return {};
}

} // namespace vremo_plugin::framework::io::opener
