// What the editor tests need of X11 and of the process table: a plain host
// window (as a DAW hands over), screenshots, XTest input, and the processes
// and descriptors this test program owns.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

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

// The processes whose parent is this one (zombies among them).
std::set<pid_t> child_processes();
// Its short name ("comm"), or nothing once it is gone.
std::optional<std::string> process_name(pid_t pid);
size_t open_descriptors();

} // namespace editor_test
