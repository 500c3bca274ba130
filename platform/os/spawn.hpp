// Starting a program as a child process: an argument list (no shell), exactly
// the descriptors asked for, a given environment, default signal handling.
#pragma once

#include <sys/types.h>

#include <span>
#include <string>
#include <vector>

namespace vremo_plugin::platform::os {

// What one of the child's descriptors 0, 1, 2, ... is made of.
struct ChildFd {
    enum class From {
        Inherited, // the caller's descriptor of the same number, as it is
        DevNull,   // /dev/null: read-only as descriptor 0, write-only above
        Parent,    // a duplicate of the caller's descriptor `parent_fd`
    };
    From from = From::DevNull;
    int parent_fd = -1;

    static ChildFd inherited() { return {From::Inherited, -1}; }
    static ChildFd dev_null() { return {From::DevNull, -1}; }
    static ChildFd parent(int fd) { return {From::Parent, fd}; }
};

struct SpawnRequest {
    // The file run: never looked up in PATH.
    std::string program;
    // The argument list, its first entry the program's name as it sees it.
    std::vector<std::string> argv;
    // The child's descriptors from 0 upwards; every descriptor above the
    // last one is closed. A `Parent` source must not be below the count, so
    // that setting one child descriptor cannot clobber another's source.
    std::vector<ChildFd> fds;
    // "NAME=value" entries; nullptr: the caller's environment at the call.
    const std::vector<std::string>* environment = nullptr;
};

struct Spawned {
    pid_t pid = -1;
    int error = 0;                // errno value, 0 when the child runs
    const char* failed_call = ""; // the call that failed
    explicit operator bool() const noexcept { return error == 0; }
};

// Starts the child; the signal mask is empty and every signal has its
// default action in it, whatever the caller blocks or handles. The caller
// reaps it. [any thread]
Spawned spawn(const SpawnRequest& request);

} // namespace vremo_plugin::platform::os
