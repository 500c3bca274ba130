// What the test program owns in the process table: its child processes and
// its open descriptors, for tests that nothing is left behind.
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>

namespace test_support {

// The processes whose parent is this one, zombies among them.
inline std::set<pid_t> child_processes() {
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
        if (close != std::string::npos &&
            std::sscanf(line.c_str() + close + 2, "%c %d", &state, &parent) == 2 && parent == getpid())
            out.insert(pid);
    }
    closedir(dir);
    return out;
}

// Its short name ("comm"), or nothing once it is gone.
inline std::optional<std::string> process_name(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!std::getline(comm, name)) return std::nullopt;
    return name;
}

inline size_t open_descriptors() {
    size_t count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = readdir(dir))
        count += entry->d_name[0] != '.';
    closedir(dir);
    return count - 1; // the listing's own
}

} // namespace test_support
