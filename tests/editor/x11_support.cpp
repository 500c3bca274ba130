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

Display* dpy(void* d) {
    return static_cast<Display*>(d);
}

// Xvfb refuses a connection now and then when clients come and go quickly.
Display* open_display() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (Display* d = XOpenDisplay(nullptr)) return d;
        usleep(20000);
    }
    return nullptr;
}

} // namespace

uint32_t Image::pixel(unsigned x, unsigned y) const {
    const size_t at = (static_cast<size_t>(y) * width + x) * 3;
    return (uint32_t{rgb[at]} << 16) | (uint32_t{rgb[at + 1]} << 8) | rgb[at + 2];
}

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

bool display_available() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return false;
    Display* d = open_display();
    if (!d) return false;
    XCloseDisplay(d);
    return true;
}

HostWindow::HostWindow(unsigned width, unsigned height, uint32_t background) {
    Display* d = open_display();
    if (!d) throw std::runtime_error("no X display");
    display_ = d;
    window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, width, height, 0, 0, background);
    XMapWindow(d, window_);
    XSync(d, False);
}

HostWindow::~HostWindow() {
    XDestroyWindow(dpy(display_), window_);
    XCloseDisplay(dpy(display_));
}

void HostWindow::sync() const {
    XSync(dpy(display_), False);
}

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

Image HostWindow::capture() const {
    XWindowAttributes a;
    XGetWindowAttributes(dpy(display_), window_, &a);
    XImage* image = XGetImage(dpy(display_), window_, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    Image out;
    out.width = a.width;
    out.height = a.height;
    out.rgb.resize(static_cast<size_t>(a.width) * a.height * 3);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            uint8_t* at = out.rgb.data() + (static_cast<size_t>(y) * a.width + x) * 3;
            at[0] = (p >> 16) & 255;
            at[1] = (p >> 8) & 255;
            at[2] = p & 255;
        }
    XDestroyImage(image);
    return out;
}

void HostWindow::click(int x, int y) const {
    Display* d = dpy(display_);
    Window child;
    int rx, ry;
    XTranslateCoordinates(d, window_, DefaultRootWindow(d), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
}

} // namespace editor_test
