// Keeps the user's data folder out of tests: points XDG_DATA_HOME at a new
// temporary folder for the life of the object. Make one static instance per
// test program, so it is set before main and before any thread starts.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace test_support {

class TemporaryDataHome {
  public:
    TemporaryDataHome() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/brindlewick-data-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = pattern;
        setenv("XDG_DATA_HOME", pattern.c_str(), 1);
    }
    ~TemporaryDataHome() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TemporaryDataHome(const TemporaryDataHome&) = delete;
    TemporaryDataHome& operator=(const TemporaryDataHome&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

} // namespace test_support
