#include "platform/editor/linux/helper/visibility.hpp"

#include <algorithm>
#include <vector>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include "platform/editor/linux/helper/helper.hpp"

namespace editor_helper::visibility {

namespace {

// The host's window and every window above it up to the root: unmapping any
// of them hides the view.
std::vector<Window> g_watched;
bool g_shown = true;

Display* display() {
    return g_helper.display;
}

void watch_ancestors() {
    GdkDisplay* gdk = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk);
    g_watched.clear();
    for (Window window = g_helper.open.parent_window; window != None;) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display(), window, &attributes)) break;
        // Added to what this client already hears from the window (GDK's own).
        XSelectInput(display(), window, attributes.your_event_mask | StructureNotifyMask);
        g_watched.push_back(window);
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display(), window, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (parent == root) break;
        window = parent;
    }
    gdk_x11_display_error_trap_pop_ignored(gdk);
}

void update() {
    auto& h = g_helper;
    GdkDisplay* gdk = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk);
    XWindowAttributes attributes;
    const bool exists = XGetWindowAttributes(display(), h.open.parent_window, &attributes);
    gdk_x11_display_error_trap_pop_ignored(gdk);
    // A window that is gone takes the view with it: nothing to hide.
    if (!exists) return;
    const bool viewable = attributes.map_state == IsViewable;
    if (viewable == g_shown || !h.view) return;
    g_shown = viewable;
    if (viewable)
        gtk_widget_show(GTK_WIDGET(h.view));
    else
        gtk_widget_hide(GTK_WIDGET(h.view));
}

GdkFilterReturn on_x_event(GdkXEvent* native, GdkEvent*, gpointer) {
    const auto* event = static_cast<XEvent*>(native);
    Window window;
    switch (event->type) {
    case MapNotify: window = event->xmap.window; break;
    case UnmapNotify: window = event->xunmap.window; break;
    case ReparentNotify: window = event->xreparent.window; break;
    default: return GDK_FILTER_CONTINUE;
    }
    if (std::find(g_watched.begin(), g_watched.end(), window) == g_watched.end()) return GDK_FILTER_CONTINUE;
    // A window manager framing or unframing a window changes the ancestors.
    if (event->type == ReparentNotify) watch_ancestors();
    update();
    return GDK_FILTER_CONTINUE;
}

} // namespace

void start() {
    watch_ancestors();
    gdk_window_add_filter(nullptr, on_x_event, nullptr);
    update();
}

void end() {
    gdk_window_remove_filter(nullptr, on_x_event, nullptr);
    g_watched.clear();
}

} // namespace editor_helper::visibility
