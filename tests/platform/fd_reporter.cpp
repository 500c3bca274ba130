// A stand-in child for the process-start tests: writes to the file named by
// $REPORT what it was started with: its arguments, each open descriptor and
// what it refers to, its blocked and ignored standard signals
// and its SPAWN_TEST_ variables.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

extern char** environ;

int main(int argc, char** argv) {
    std::string text = "argv";
    for (int i = 1; i < argc; ++i)
        text.append(" ").append(argv[i]);
    // Listed before anything else is opened.
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* d = readdir(dir)) {
        if (d->d_name[0] == '.' || std::atoi(d->d_name) == dirfd(dir)) continue;
        char target[256] = {};
        (void)!readlink(("/proc/self/fd/" + std::string(d->d_name)).c_str(), target, sizeof target - 1);
        text.append("\nfd ").append(d->d_name).append(" ").append(target);
    }
    closedir(dir);
    // The standard signals only: the C library keeps real-time ones of its own.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("SigBlk:") && !line.starts_with("SigIgn:")) continue;
        const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
        text.append("\n").append(line, 0, 7);
        for (int signal = 1; signal < 32; ++signal)
            if (mask >> (signal - 1) & 1) text.append(" ").append(std::to_string(signal));
    }
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).starts_with("SPAWN_TEST_")) text.append("\nenv ").append(*e);
    const char* report = std::getenv("REPORT");
    if (!report) return 2;
    const std::string temporary = std::string(report) + ".tmp";
    std::ofstream(temporary) << text << "\n";
    return std::rename(temporary.c_str(), report) == 0 ? 0 : 3;
}
