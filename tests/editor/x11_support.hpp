// What the editor tests need of X11: a plain host window (as a DAW hands
// over), screenshots and XTest input; and the process table's helpers.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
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

// A top-level window on $DISPLAY that speaks no XEmbed; `nested`: a window
// filling a top-level one of the host's, as most hosts hand over.
class HostWindow {
  public:
    HostWindow(unsigned width, unsigned height, uint32_t background, bool nested = false);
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
    // Maps or unmaps the top-level window, as a host shows or hides its
    // editor (or a window manager minimises the host).
    void set_mapped(bool mapped) const;

    // Pointer input through XTest, in the window's coordinates.
    void move_pointer(int x, int y) const;
    void move_pointer_by(int dx, int dy) const;
    void left_button(bool down) const;
    // Where the pointer is, in the window's coordinates.
    std::pair<int, int> pointer() const;

    // Takes the X input focus, as a window manager gives it to a clicked window.
    void focus() const;
    // Presses and releases a key (a keysym name such as "space" or "a") through XTest.
    void type_key(const char* keysym) const;
    // Types each character of `text` (lower-case letters, digits) through XTest.
    void type_text(const std::string& text) const;
    void key(const char* keysym, bool down) const;
    // The keys this window received since the last call: "press space", "release space", ...
    std::vector<std::string> take_keys() const;

  private:
    void* display_;
    unsigned long window_;
    unsigned long top_;
};

// The screen's top-level windows that are shown, other than `except`:
// menus (override-redirect) and dialogs, with their titles.
struct TopLevel {
    unsigned long window;
    Rect rect;
    bool override_redirect;
    std::string title;
    unsigned long transient_for; // None when not a dialog's
};
std::vector<TopLevel> shown_top_levels(unsigned long except);
// The window that has the keyboard focus.
unsigned long input_focus();
// A part of the screen as it shows now.
Image capture_screen(const Rect& rect);

// False when there is no X display to talk to.
bool display_available();

using test_support::open_descriptors;
using test_support::process_name;

// The editor helper's short name ("comm" keeps 15 bytes of it).
inline constexpr std::string_view kHelperName = "Brindlewick-edi";

// This process's children left behind (the plug-in's helpers, and WebKit's
// processes adopted once their helper is gone); reaps the adopted ones that ended.
inline std::set<pid_t> children_left() {
    return test_support::children_left(kHelperName);
}

} // namespace editor_test
