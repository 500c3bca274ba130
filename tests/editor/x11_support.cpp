/*
 * Gives the editor tests an X11 host window, screen-wide looks at other clients' windows, and
 * XTest input. HostWindow opens its own connection through open_display, which retries and
 * installs a silent error handler. It creates a top-level window, optionally with a nested child
 * that fills it, and sends all input and captures to that inner window. Input calls sync after
 * each request, so the server has handled the event before the test looks. Captures pass through
 * to_image into packed 8-bit RGB rows, which save_png writes with libpng. The free functions share
 * one lazily opened static connection, separate from every HostWindow's.
 */
#include "tests/editor/x11_support.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace editor_test {

namespace {

// The header keeps the connection as void* and includes no Xlib, so each use casts it back here.
Display* dpy(void* d) {
    return static_cast<Display*>(d);
}

// Other clients' windows (the helper's menus and dialogs) can go between
// listing them and asking about them: the request then fails and answers
// so, instead of Xlib's default of ending the test program.
int ignore_x_error(Display*, XErrorEvent*) {
    // With this handler, a request that fails returns its failure status, such as a zero from
    // XGetWindowAttributes or XQueryTree. Callers check that status and skip the window.
    return 0;
}

// Xvfb refuses a connection now and then when clients come and go quickly.
Display* open_display() {
    // The error handler is process-wide, so it covers every connection opened here, the static
    // screen connection included.
    XSetErrorHandler(ignore_x_error);
    // Makes up to 50 attempts 20 ms apart, about one second, before returning nullptr.
    // XOpenDisplay(nullptr) connects to $DISPLAY.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (Display* d = XOpenDisplay(nullptr)) return d;
        usleep(20000);
    }
    return nullptr;
}

// Takes red from bits 16–23 of each pixel value, green from 8–15 and blue from 0–7. For example,
// 0x336699 is stored as the bytes 0x33, 0x66, 0x99.
Image to_image(XImage* image, unsigned width, unsigned height) {
    Image out;
    out.width = width;
    out.height = height;
    // Widening to size_t before multiplying keeps width·height·3 from wrapping in unsigned
    // arithmetic on large images.
    out.rgb.resize(static_cast<size_t>(width) * height * 3);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
            // Row-major, three bytes per pixel: pixel (2, 1) of a 10-wide image starts at (1·10 +
            // 2)·3 = 36.
            uint8_t* at = out.rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
            at[0] = (p >> 16) & 255;
            at[1] = (p >> 8) & 255;
            at[2] = p & 255;
        }
    return out;
}

} // namespace

// Packs the three bytes back into 0xRRGGBB, the inverse of to_image. rgb is indexed without a
// check, so callers must keep x < width and y < height.
uint32_t Image::pixel(unsigned x, unsigned y) const {
    const size_t at = (static_cast<size_t>(y) * width + x) * 3;
    return (uint32_t{rgb[at]} << 16) | (uint32_t{rgb[at + 1]} << 8) | rgb[at + 2];
}

// Creates missing parent directories first and throws only when the file cannot be opened. The PNG
// is 8-bit RGB, not interlaced, and each row is read straight from rgb at offset y·width·3.
void Image::save_png(const std::filesystem::path& path) const {
    std::filesystem::create_directories(path.parent_path());
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path.string());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (unsigned y = 0; y < height; ++y)
        png_write_row(png, rgb.data() + static_cast<size_t>(y) * width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// Checks for an empty or unset DISPLAY before connecting. Without it, open_display would spend its
// whole second of retries before reporting no display.
bool display_available() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return false;
    Display* d = open_display();
    if (!d) return false;
    XCloseDisplay(d);
    return true;
}

// Throws when no connection can be made. When nested, window_ is a same-size child at (0, 0) of
// top_; otherwise the two are the same window. Every input and capture call targets window_, so
// tests behave the same either way. The child is mapped before the top, so both appear together,
// and the final sync makes them exist and be mapped before the constructor returns.
HostWindow::HostWindow(unsigned width, unsigned height, uint32_t background, bool nested) {
    Display* d = open_display();
    if (!d) throw std::runtime_error("no X display");
    display_ = d;
    top_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, width, height, 0, 0, background);
    window_ = nested ? XCreateSimpleWindow(d, top_, 0, 0, width, height, 0, 0, background) : top_;
    // A host's window hears the keys that reach it (the editor's own windows do not ask for them).
    XSelectInput(d, window_, KeyPressMask | KeyReleaseMask);
    if (nested) XMapWindow(d, window_);
    XMapWindow(d, top_);
    XSync(d, False);
}

// Destroying top_ also destroys the nested child, since X destroys subwindows with their parent.
HostWindow::~HostWindow() {
    XDestroyWindow(dpy(display_), top_);
    XCloseDisplay(dpy(display_));
}

void HostWindow::sync() const {
    XSync(dpy(display_), False);
}

// Maps or unmaps top_, not window_. A nested window keeps its own map state, but it stops being
// viewable while its top is unmapped.
void HostWindow::set_mapped(bool mapped) const {
    if (mapped)
        XMapWindow(dpy(display_), top_);
    else
        XUnmapWindow(dpy(display_), top_);
    XSync(dpy(display_), False);
}

// Lists window_'s direct children. A child that vanishes between XQueryTree and
// XGetWindowAttributes makes the second call fail and is skipped. IsViewable means the window and
// all its ancestors are mapped.
std::vector<HostWindow::Child> HostWindow::children() const {
    Window root, parent, *list = nullptr;
    unsigned count = 0;
    std::vector<Child> out;
    if (!XQueryTree(dpy(display_), window_, &root, &parent, &list, &count)) return out;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy(display_), list[i], &a)) continue;
        out.push_back({list[i],
                       {a.x, a.y, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height)},
                       a.map_state == IsViewable});
    }
    if (list) XFree(list);
    return out;
}

// Reads the window's size at each call, so a capture follows any resize. The whole window is
// captured from (0, 0).
Image HostWindow::capture() const {
    XWindowAttributes a;
    XGetWindowAttributes(dpy(display_), window_, &a);
    XImage* image = XGetImage(dpy(display_), window_, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    Image out = to_image(image, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height));
    XDestroyImage(image);
    return out;
}

// Each step below syncs, so the pointer is at (x, y) on the server before the press arrives.
void HostWindow::click(int x, int y) const {
    move_pointer(x, y);
    left_button(true);
    left_button(false);
}

// XTest motion takes root coordinates, so the window point is translated to the root first. For
// example, (10, 20) in a window at root (100, 50) becomes (110, 70).
void HostWindow::move_pointer(int x, int y) const {
    Display* d = dpy(display_);
    Window child;
    int rx, ry;
    XTranslateCoordinates(d, window_, DefaultRootWindow(d), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, CurrentTime);
    XSync(d, False);
}

// Moves relative to wherever the pointer is now, which lets drags proceed in small steps after a
// press.
void HostWindow::move_pointer_by(int dx, int dy) const {
    Display* d = dpy(display_);
    XTestFakeRelativeMotionEvent(d, dx, dy, CurrentTime);
    XSync(d, False);
}

// Button 1 is the left button.
void HostWindow::left_button(bool down) const {
    Display* d = dpy(display_);
    XTestFakeButtonEvent(d, 1, down ? True : False, CurrentTime);
    XSync(d, False);
}

// Returns coordinates relative to window_. They can be negative or beyond the window's size while
// the pointer is outside it.
std::pair<int, int> HostWindow::pointer() const {
    Display* d = dpy(display_);
    Window root, child;
    int rx, ry, wx, wy;
    unsigned mask;
    XQueryPointer(d, window_, &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {wx, wy};
}

// With RevertToParent, the focus passes to the window's parent if window_ stops being viewable.
void HostWindow::focus() const {
    Display* d = dpy(display_);
    XSetInputFocus(d, window_, RevertToParent, CurrentTime);
    XSync(d, False);
}

// Sends only a press or only a release, so a test can hold a key across other input. The keysym
// name is resolved through the server's current keyboard map.
void HostWindow::key(const char* keysym, bool down) const {
    Display* d = dpy(display_);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XStringToKeysym(keysym)), down ? True : False, CurrentTime);
    XSync(d, False);
}

// Uses each character as its own keysym name, so "a" gives the keysym a and "5" gives 5. No Shift
// is sent, which is why the text is limited to lower-case letters and digits.
void HostWindow::type_text(const std::string& text) const {
    for (char c : text) {
        const char name[2] = {c, '\0'};
        type_key(name);
    }
}

// Press and release go out together and are synced once.
void HostWindow::type_key(const char* keysym) const {
    Display* d = dpy(display_);
    const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym));
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
}

// The sync first makes XTest key events already sent arrive and be queued for this connection. The
// loop then drains only the key events of window_, selected in the constructor, and leaves other
// events queued. Index 0 of XLookupKeysym gives the unshifted keysym, and an unknown symbol is
// reported as "?".
std::vector<std::string> HostWindow::take_keys() const {
    Display* d = dpy(display_);
    XSync(d, False);
    std::vector<std::string> keys;
    XEvent event;
    while (XCheckWindowEvent(d, window_, KeyPressMask | KeyReleaseMask, &event)) {
        const KeySym sym = XLookupKeysym(&event.xkey, 0);
        const char* name = XKeysymToString(sym);
        keys.push_back(std::string(event.type == KeyPress ? "press " : "release ") + (name ? name : "?"));
    }
    return keys;
}

namespace {

// One connection for the screen-wide looks.
Display* screen_display() {
    // The static is opened on the first call and kept for the rest of the process.
    static Display* d = open_display();
    return d;
}

} // namespace

// XQueryTree lists the root's children in stacking order, bottom first. Skipped are the excepted
// window, windows that vanished or are not viewable, and input-only windows, which have nothing to
// show. The title is WM_NAME and stays empty when the window has none. transient_for stays None
// when the window has no hint.
std::vector<TopLevel> shown_top_levels(unsigned long except) {
    Display* d = screen_display();
    XSync(d, False);
    Window root, parent, *list = nullptr;
    unsigned count = 0;
    std::vector<TopLevel> out;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &list, &count)) return out;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (list[i] == except || !XGetWindowAttributes(d, list[i], &a) || a.map_state != IsViewable ||
            a.c_class == InputOnly)
            continue;
        std::string title;
        char* name = nullptr;
        if (XFetchName(d, list[i], &name) && name) {
            title = name;
            XFree(name);
        }
        Window transient_for = None;
        XGetTransientForHint(d, list[i], &transient_for);
        out.push_back({list[i],
                       {a.x, a.y, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height)},
                       a.override_redirect != 0,
                       title,
                       transient_for});
    }
    if (list) XFree(list);
    return out;
}

// Besides a real window id, X can report the special values None and PointerRoot here.
unsigned long input_focus() {
    Window focus;
    int revert;
    XGetInputFocus(screen_display(), &focus, &revert);
    return focus;
}

// rect is in root coordinates. When XGetImage fails, for instance because the rect reaches past
// the screen, the result is an empty 0×0 Image.
Image capture_screen(const Rect& rect) {
    Display* d = screen_display();
    XImage* image =
        XGetImage(d, DefaultRootWindow(d), rect.x, rect.y, rect.width, rect.height, AllPlanes, ZPixmap);
    if (!image) return {}; // not wholly on the screen
    Image out = to_image(image, rect.width, rect.height);
    XDestroyImage(image);
    return out;
}

} // namespace editor_test
