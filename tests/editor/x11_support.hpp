// What the editor tests need of X11: a plain host window (as a DAW hands
// over), screenshots and XTest input; and the process table's helpers.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/processes.hpp"

namespace editor_test {

struct Rect {
    int x, y;
    unsigned width, height;
    bool operator==(const Rect&) const = default;
};

// RGB pixels of a window, row by row.
struct Image {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb;
    bool operator==(const Image&) const = default;
    uint32_t pixel(unsigned x, unsigned y) const;
    void save_png(const std::filesystem::path& path) const;
};

// A top-level window on $DISPLAY that speaks no XEmbed.
class HostWindow {
  public:
    HostWindow(unsigned width, unsigned height, uint32_t background);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    unsigned long id() const noexcept { return window_; }
    // The direct children, with their geometry and whether they are viewable.
    struct Child {
        unsigned long window;
        Rect rect;
        bool viewable;
    };
    std::vector<Child> children() const;
    Image capture() const;
    // A left click at a point of the window (XTest).
    void click(int x, int y) const;
    void sync() const;

  private:
    void* display_;
    unsigned long window_;
};

// False when there is no X display to talk to.
bool display_available();

using test_support::child_processes;
using test_support::open_descriptors;
using test_support::process_name;

} // namespace editor_test
