// What the test program owns in the process table: its child processes, its
// threads and its open descriptors, for tests that nothing is left behind.
#pragma once

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace test_support {

// Its short name ("comm"), or nothing once it is gone.
inline std::optional<std::string> process_name(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!std::getline(comm, name)) return std::nullopt;
    return name;
}

// The children this process has left behind: those that still run, and
// those that ended but that whoever started them has not reaped. As a
// subreaper (PR_SET_CHILD_SUBREAPER) it adopts the orphans of every process
// below it, which in a host would go to init and be reaped there: those that
// ended are reaped here and not counted. `started_here` is the short name of
// the children the code under test starts and reaps itself; any other child
// of a subreaper is adopted. A process that is no subreaper adopts none.
inline std::set<pid_t> children_left(std::string_view started_here = {}) {
    int subreaper = 0;
    prctl(PR_GET_CHILD_SUBREAPER, &subreaper);
    std::set<pid_t> out;
    DIR* dir = opendir("/proc");
    while (dirent* entry = readdir(dir)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        char state;
        pid_t parent;
        if (close == std::string::npos ||
            std::sscanf(line.c_str() + close + 2, "%c %d", &state, &parent) != 2 || parent != getpid())
            continue;
        // A zombie keeps its name until it is reaped.
        if (state == 'Z' && subreaper && process_name(pid) != started_here &&
            waitpid(pid, nullptr, WNOHANG) == pid)
            continue;
        out.insert(pid);
    }
    closedir(dir);
    return out;
}

// The entries of a folder of /proc, "." and ".." left out.
inline size_t proc_entries(const char* folder) {
    size_t count = 0;
    DIR* dir = opendir(folder);
    while (dirent* entry = readdir(dir))
        count += entry->d_name[0] != '.';
    closedir(dir);
    return count;
}

// Its threads, the main one among them.
inline size_t thread_count() {
    return proc_entries("/proc/self/task");
}

inline size_t open_descriptors() {
    return proc_entries("/proc/self/fd") - 1; // the listing's own
}

} // namespace test_support
