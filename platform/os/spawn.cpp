/*
 * Starts a child with posix_spawn, building file actions and attributes from a SpawnRequest. The
 * child's descriptors are set in index order, each inherited, opened on /dev/null or duplicated
 * from a parent descriptor, and every one at or above the count is then closed. The child's signal
 * mask is emptied and its signals reset to default. The result carries the pid, the errno value
 * and the name of the call that failed.
 */
#include "platform/os/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <cerrno>

// The child gets this environment when the request gives none.
extern char** environ;

namespace vremo_plugin::platform::os {

namespace {

// posix_spawn's settings, released however the spawn ends.
struct Settings {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    Settings() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~Settings() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;
};

// Builds a null-terminated array; its pointers stay valid only while `texts` lives.
std::vector<char*> pointers_to(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const auto& text : texts)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

int add_descriptors(posix_spawn_file_actions_t& actions, const std::vector<ChildFd>& fds, const char*& call) {
    const int count = static_cast<int>(fds.size());
    for (int fd = 0; fd < count; ++fd) {
        const ChildFd& source = fds[static_cast<size_t>(fd)];
        int e = 0;
        switch (source.from) {
        case ChildFd::From::Inherited: break;
        case ChildFd::From::DevNull:
            call = "posix_spawn_file_actions_addopen";
            // With fds {DevNull, Inherited, Inherited}, only descriptor 0 is opened, read-only,
            // and 1 and 2 stay as the caller's.
            e = posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
            break;
        case ChildFd::From::Parent:
            call = "posix_spawn_file_actions_adddup2";
            // A source below the count could already be overwritten by an earlier entry, so with 3
            // entries a parent_fd of 1 yields EINVAL.
            e = source.parent_fd < count ? EINVAL
                                         : posix_spawn_file_actions_adddup2(&actions, source.parent_fd, fd);
            break;
        }
        if (e) return e;
    }
    call = "posix_spawn_file_actions_addclosefrom_np";
    // With 3 entries, the child keeps only descriptors 0 to 2.
    return posix_spawn_file_actions_addclosefrom_np(&actions, count);
}

} // namespace

Spawned spawn(const SpawnRequest& request) {
    Spawned result;
    Settings settings;
    if ((result.error = add_descriptors(settings.actions, request.fds, result.failed_call))) return result;

    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // SIGKILL and SIGSTOP cannot have their actions changed, so they are left out.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&settings.attributes, &none);
    posix_spawnattr_setsigdefault(&settings.attributes, &all);
    posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const auto argv = pointers_to(request.argv);
    std::vector<char*> envp;
    if (request.environment) envp = pointers_to(*request.environment);
    result.failed_call = "posix_spawn";
    result.error = posix_spawn(&result.pid, request.program.c_str(), &settings.actions, &settings.attributes,
                               argv.data(), request.environment ? envp.data() : environ);
    // On failure the pid is -1 and failed_call names "posix_spawn"; on success failed_call is
    // emptied.
    if (result.error)
        result.pid = -1;
    else
        result.failed_call = "";
    return result;
}

} // namespace vremo_plugin::platform::os
