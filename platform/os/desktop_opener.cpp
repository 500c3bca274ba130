/*
 * Finds the opener program by name, then starts it through spawn with the target as its only
 * argument. Its input is /dev/null, and its output and errors go either to the caller's
 * descriptors or to /dev/null. When detached, setsid --fork runs it and this call waits for that
 * intermediate, so the caller has no child to reap. Otherwise the opener's pid is returned for the
 * caller to reap. Failures come back as text that joins the failing call or program with the
 * system's errno message.
 */
#include "platform/os/desktop_opener.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/os/errno_text.hpp"
#include "platform/os/spawn.hpp"

namespace vremo_plugin::platform::os {

namespace {

// The intermediate: util-linux's setsid forks, runs the program in a new
// session in the child and exits in the parent without waiting.
constexpr std::string_view kSessionStarter = "setsid";

// True only for a regular file the caller may execute, so a directory with execute permission is
// rejected.
bool is_executable_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string call_error(std::string_view what, int code) {
    return std::string(what) + ": " + errno_text(code);
}

// Waits for the intermediate, which only forks.
std::string reap_intermediate(pid_t pid, const std::string& starter) {
    int status = 0;
    pid_t waited;
    // A wait interrupted by a signal is retried rather than reported as a failure.
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // ECHILD: a host that ignores SIGCHLD (or reaps every child) took it already.
    if (waited < 0) return errno == ECHILD ? std::string() : call_error("waitpid", errno);
    // A nonzero exit or a death by signal of the intermediate is reported with the raw wait
    // status.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return starter + " ended with status " + std::to_string(status);
    return {};
}

} // namespace

std::optional<std::string> find_program(std::string_view name) {
    if (name.empty()) return std::nullopt;
    // A name holding a slash, relative or absolute, is taken as the path and never searched for.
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
        // An empty entry stands for the current folder: with PATH "/usr/bin:", the second pass
        // gets substr(9) == "", which becomes ".".
        if (dir.empty()) dir = ".";
        std::string candidate = std::string(dir) + "/" + std::string(name);
        if (is_executable_file(candidate)) return candidate;
        // The last entry has no colon after it, so a miss there ends the search.
        if (end == std::string_view::npos) return std::nullopt;
        start = end + 1;
    }
}

OpenStarted open_with_desktop(const OpenRequest& request) {
    const auto program = find_program(request.opener);
    if (!program) return {0, std::string(request.opener) + ": program not found"};
    SpawnRequest spawn_request;
    if (request.detached) {
        const auto starter = find_program(kSessionStarter);
        if (!starter) return {0, std::string(kSessionStarter) + ": program not found"};
        spawn_request.program = *starter;
        // The opener is passed to setsid by its full path.
        spawn_request.argv = {std::string(kSessionStarter), "--fork", *program, request.target};
    } else {
        spawn_request.program = *program;
        spawn_request.argv = {*program, request.target};
    }
    const auto output = request.quiet ? ChildFd::dev_null() : ChildFd::inherited();
    // Input is always /dev/null, and one choice serves both output and errors.
    spawn_request.fds = {ChildFd::dev_null(), output, output};

    const Spawned child = spawn(spawn_request);
    if (!child) {
        const std::string_view call = child.failed_call;
        // Failures while preparing descriptors are named by their call; a failed posix_spawn is
        // named by the program, prefixed "cannot start " when that program is setsid.
        if (call != "posix_spawn") return {0, call_error(call, child.error)};
        return {0,
                call_error((request.detached ? "cannot start " : "") + spawn_request.program, child.error)};
    }
    if (!request.detached) return {child.pid, {}, *program};
    // Detached: pid stays 0, and error is what reaping the intermediate found, empty on success.
    return {0, reap_intermediate(child.pid, spawn_request.program), *program};
}

} // namespace vremo_plugin::platform::os
