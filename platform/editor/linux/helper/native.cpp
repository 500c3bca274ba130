// The portable parts before Xlib (through native.hpp), which defines Status
// as a macro; their Status is spelled Result<void> below.
#include "platform/editor/log_targets.hpp"
#include "platform/editor/pointer_zoom.hpp"
#include "platform/editor/save_dialog.hpp"

#include "platform/editor/linux/helper/native.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <gdk/gdkx.h>
#include <gtk/gtkx.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

namespace editor_helper::native {

namespace {

namespace menu = vremo_plugin::platform::editor::menu;
namespace pointer_zoom = vremo_plugin::platform::editor::pointer_zoom;
namespace save_dialog = vremo_plugin::platform::editor::save_dialog;

// The plug-in's modules these services work for, which their log records
// are filed under.
namespace log_targets = vremo_plugin::platform::editor::log_targets;

Display* display() {
    return g_helper.display;
}
Window root() {
    return DefaultRootWindow(g_helper.display);
}

// X errors of the calls in between (a window that has gone) are caught and
// counted instead of ending the helper.
class ErrorTrap {
  public:
    ErrorTrap() : display_(gdk_display_get_default()) { gdk_x11_display_error_trap_push(display_); }
    ~ErrorTrap() {
        if (!popped_) gdk_x11_display_error_trap_pop_ignored(display_);
    }
    // True when one of the calls failed.
    bool failed() {
        popped_ = true;
        return gdk_x11_display_error_trap_pop(display_) != 0;
    }

  private:
    GdkDisplay* display_;
    bool popped_ = false;
};

// `window` or one of its ancestors is `ancestor`.
bool inside(Window window, Window ancestor) {
    ErrorTrap trap;
    while (window != None && window != PointerRoot) {
        if (window == ancestor) return true;
        Window root_window, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display(), window, &root_window, &parent, &children, &count)) return false;
        if (children) XFree(children);
        if (window == root_window) return false;
        window = parent;
    }
    return false;
}

// ---- cursor lock ----------------------------------------------------------------------------
//
// While a lock watches, every pointer motion the X server reports to us is
// taken out before GTK sees it and reported to the plug-in as a delta; the
// host sees none either, since the button held down keeps the pointer
// grabbed to our window. While the lock holds the pointer, it is warped back
// to where the lock began after each motion. X motion carries positions, not
// deltas: each is measured from the position before it, and from the anchor
// once the warp has happened, which an event's serial tells (events the
// server made after processing the warp request carry its serial or a later
// one). The left button's release is reported and left for the page, and
// ends the lock here at once.

struct Lock {
    bool watching = false;
    bool holding = false;
    bool hidden = false;
    uint64_t generation = 0;
    int anchor_x = 0, anchor_y = 0;
    double last_x = 0.0, last_y = 0.0;
    // Events with an older serial came before the lock.
    unsigned long start_serial = 0;
    // The warp back to the anchor that the events seen so far predate.
    std::optional<unsigned long> warp_serial;
};

Lock g_lock;
int g_xi_opcode = -1;
bool g_xfixes = false;

void report(bool up, double dx, double dy, unsigned modifiers) {
    send(protocol::CursorLockEvent{
        g_lock.generation, up ? protocol::CursorLockEvent::Kind::Up : protocol::CursorLockEvent::Kind::Move,
        dx, dy, (modifiers & ShiftMask) != 0, (modifiers & Mod1Mask) != 0});
}

// Balanced: one show for each hide (the X server counts them per client).
void set_cursor_hidden(bool hidden) {
    if (hidden == g_lock.hidden) return;
    if (!g_xfixes) {
        if (hidden)
            log_as(LogLevel::Warn, log_targets::kCursorLock,
                   "Cannot hide the cursor: the X server lacks XFIXES");
        return;
    }
    if (hidden)
        XFixesHideCursor(display(), root());
    else
        XFixesShowCursor(display(), root());
    XFlush(display());
    g_lock.hidden = hidden;
}

void end_lock() {
    g_lock.watching = false;
    g_lock.holding = false;
    g_lock.warp_serial.reset();
    set_cursor_hidden(false);
}

void start_lock(uint64_t generation) {
    auto& h = g_helper;
    end_lock();
    g_lock.generation = generation;
    g_lock.start_serial = NextRequest(display());
    Window root_window, child;
    int x, y, wx, wy;
    unsigned modifiers;
    if (!h.plug_window ||
        !XQueryPointer(display(), root(), &root_window, &child, &x, &y, &wx, &wy, &modifiers)) {
        log_as(LogLevel::Error, log_targets::kCursorLock,
               "Error starting cursor lock: the pointer is not on the editor's screen");
        return;
    }
    if (!(modifiers & Button1Mask)) {
        // The button was released before the lock began: it is over already.
        report(true, 0.0, 0.0, modifiers);
        return;
    }
    g_lock.anchor_x = x;
    g_lock.anchor_y = y;
    g_lock.last_x = x;
    g_lock.last_y = y;
    g_lock.watching = true;
}

void on_lock_motion(unsigned long serial, double x, double y, unsigned modifiers) {
    auto& l = g_lock;
    if (l.warp_serial && serial >= *l.warp_serial) {
        l.last_x = l.anchor_x;
        l.last_y = l.anchor_y;
        l.warp_serial.reset();
    }
    const double dx = x - l.last_x, dy = y - l.last_y;
    l.last_x = x;
    l.last_y = y;
    // In the page's CSS pixels, which the host's scale zooms.
    if (dx != 0.0 || dy != 0.0) report(false, dx / g_helper.zoom, dy / g_helper.zoom, modifiers);
    if (l.holding && !l.warp_serial && (x != l.anchor_x || y != l.anchor_y)) {
        l.warp_serial = NextRequest(display());
        XWarpPointer(display(), None, root(), 0, 0, 0, 0, l.anchor_x, l.anchor_y);
        XFlush(display());
    }
}

// Sees every X event before GDK turns it into GTK's.
GdkFilterReturn on_x_event(GdkXEvent* native, GdkEvent*, gpointer) {
    if (!g_lock.watching) return GDK_FILTER_CONTINUE;
    auto* event = static_cast<XEvent*>(native);
    enum class Kind { Motion, Release, Crossing } kind;
    unsigned long serial;
    double x = 0.0, y = 0.0;
    unsigned modifiers = 0;
    int button = 0;
    if (event->type == GenericEvent && event->xcookie.extension == g_xi_opcode && event->xcookie.data) {
        switch (event->xcookie.evtype) {
        case XI_Motion:
        case XI_ButtonRelease: {
            const auto* e = static_cast<const XIDeviceEvent*>(event->xcookie.data);
            kind = event->xcookie.evtype == XI_Motion ? Kind::Motion : Kind::Release;
            serial = e->serial;
            x = e->root_x;
            y = e->root_y;
            modifiers = static_cast<unsigned>(e->mods.effective);
            button = e->detail;
            break;
        }
        case XI_Enter:
        case XI_Leave:
            kind = Kind::Crossing;
            serial = static_cast<const XIEnterEvent*>(event->xcookie.data)->serial;
            break;
        default: return GDK_FILTER_CONTINUE;
        }
    } else if (event->type == MotionNotify) {
        kind = Kind::Motion;
        serial = event->xmotion.serial;
        x = event->xmotion.x_root;
        y = event->xmotion.y_root;
        modifiers = event->xmotion.state;
    } else if (event->type == ButtonRelease) {
        kind = Kind::Release;
        serial = event->xbutton.serial;
        modifiers = event->xbutton.state;
        button = static_cast<int>(event->xbutton.button);
    } else if (event->type == EnterNotify || event->type == LeaveNotify) {
        kind = Kind::Crossing;
        serial = event->xcrossing.serial;
    } else {
        return GDK_FILTER_CONTINUE;
    }
    if (serial < g_lock.start_serial) return GDK_FILTER_CONTINUE; // from before the lock

    switch (kind) {
    case Kind::Motion: on_lock_motion(serial, x, y, modifiers); return GDK_FILTER_REMOVE;
    // The pointer is warped back inside: the page never sees it leave.
    case Kind::Crossing: return GDK_FILTER_REMOVE;
    case Kind::Release:
        if (button == 1) {
            report(true, 0.0, 0.0, modifiers);
            end_lock();
        }
        return GDK_FILTER_CONTINUE; // the page gets the release
    }
    return GDK_FILTER_CONTINUE;
}

// ---- keyboard -------------------------------------------------------------------------------
//
// A plain host window gives our window no keyboard focus, but a key pressed
// while the pointer is over the editor would still be reported to our window
// (the pointer's window, inside the focused one) and lost there. So while the
// page does not capture, our window does not ask for keys and the X server
// hands them on to the host's window; while it captures, it asks for them and
// takes the focus, which goes back to where it was afterwards.

bool g_capture = false;
Window g_focus_before = None;
int g_revert_before = RevertToParent;

void want_keys(bool wanted) {
    GdkWindow* window = g_helper.plug ? gtk_widget_get_window(g_helper.plug) : nullptr;
    if (!window) return;
    const auto keys = GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK;
    const GdkEventMask events = gdk_window_get_events(window);
    gdk_window_set_events(window, static_cast<GdkEventMask>(wanted ? events | keys : events & ~keys));
}

void give_focus_back() {
    auto& h = g_helper;
    {
        ErrorTrap trap;
        XSetInputFocus(display(), g_focus_before == None ? h.open.parent_window : g_focus_before,
                       g_revert_before, CurrentTime);
        if (!trap.failed()) return;
    }
    // The window that had it is gone: the host's gets it.
    ErrorTrap trap;
    XSetInputFocus(display(), h.open.parent_window, RevertToParent, CurrentTime);
}

void set_keyboard_capture(bool active) {
    auto& h = g_helper;
    g_capture = active;
    if (!h.plug_window || !h.view) return;
    want_keys(active);
    Window focus;
    int revert;
    XGetInputFocus(display(), &focus, &revert);
    const bool ours = inside(focus, h.plug_window);
    if (active) {
        if (!ours) {
            g_focus_before = focus;
            g_revert_before = revert;
        }
        gtk_widget_grab_focus(GTK_WIDGET(h.view));
        ErrorTrap trap;
        XSetInputFocus(display(), h.plug_window, RevertToParent, CurrentTime);
    } else if (ours) {
        give_focus_back();
    }
    XFlush(display());
}

// ---- pointer move on a zoom -----------------------------------------------------------------

class X11Pointer final : public pointer_zoom::Pointer {
  public:
    std::optional<pointer_zoom::Origin> view_origin() override {
        if (!g_helper.plug_window) return std::nullopt;
        ErrorTrap trap;
        Window child;
        int x = 0, y = 0;
        const Bool found =
            XTranslateCoordinates(display(), g_helper.plug_window, root(), 0, 0, &x, &y, &child);
        if (trap.failed() || !found) return std::nullopt;
        return pointer_zoom::Origin{static_cast<double>(x), static_cast<double>(y)};
    }
    vremo_plugin::Result<pointer_zoom::Point> position() override {
        Window root_window, child;
        int x, y, wx, wy;
        unsigned modifiers;
        if (!XQueryPointer(display(), root(), &root_window, &child, &x, &y, &wx, &wy, &modifiers))
            return vremo_plugin::Error{"the pointer is on another screen"};
        return pointer_zoom::Point{x, y};
    }
    vremo_plugin::Result<void> move_to(pointer_zoom::Point point) override {
        XWarpPointer(display(), None, root(), 0, 0, 0, 0, point.x, point.y);
        XFlush(display());
        return {};
    }
};

pointer_zoom::ZoomPointerMover g_pointer_mover;

void move_pointer_for_zoom(double ratio) {
    X11Pointer pointer;
    if (auto failure = g_pointer_mover.move_for_zoom(pointer, ratio))
        log_as(failure->level, log_targets::kCursorMove, failure->message);
}

// ---- context menu ---------------------------------------------------------------------------
//
// One menu at a time, shown without waiting: the chosen item's id goes back
// to the plug-in once the menu has closed.

GtkWidget* g_menu = nullptr;
unsigned g_menu_serial = 0;
std::string g_menu_choice;

// GTK shows only UTF-8; a file name that is not becomes readable.
std::string valid_utf8(const std::string& text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out = valid;
    g_free(valid);
    return out;
}

GtkWidget* build_menu(const menu::Submenu& model) {
    GtkWidget* shell = gtk_menu_new();
    for (const auto& child : model.children) {
        GtkWidget* item;
        if (const auto* leaf = std::get_if<menu::MenuItem>(&child)) {
            item = gtk_menu_item_new_with_label(valid_utf8(leaf->title).c_str());
            gtk_widget_set_sensitive(item, leaf->enabled);
            g_object_set_data_full(G_OBJECT(item), "vremo-menu-id", new std::string(leaf->id),
                                   [](gpointer id) { delete static_cast<std::string*>(id); });
            g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* activated, gpointer) {
                                 g_menu_choice = *static_cast<std::string*>(
                                     g_object_get_data(G_OBJECT(activated), "vremo-menu-id"));
                             }),
                             nullptr);
        } else {
            const auto& sub = std::get<menu::Submenu>(child);
            item = gtk_menu_item_new_with_label(valid_utf8(sub.title).c_str());
            gtk_widget_set_sensitive(item, sub.enabled);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_menu(sub));
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
    }
    return shell;
}

// The menu is done with; its choice, if any, goes to the plug-in.
void finish_menu() {
    if (!g_menu) return;
    GtkWidget* menu = std::exchange(g_menu, nullptr);
    ++g_menu_serial;
    if (!g_menu_choice.empty()) send(protocol::MenuChoice{std::exchange(g_menu_choice, {})});
    gtk_widget_destroy(menu);
}

void on_menu_closed(GtkMenuShell*, gpointer serial) {
    // An item's "activate" comes after the menu's "deactivate".
    g_idle_add(
        +[](gpointer serial) -> gboolean {
            if (GPOINTER_TO_UINT(serial) == g_menu_serial) finish_menu();
            return G_SOURCE_REMOVE;
        },
        serial);
}

void show_menu(const protocol::ContextMenu& request) {
    auto& h = g_helper;
    if (g_menu) {
        gtk_menu_shell_deactivate(GTK_MENU_SHELL(g_menu));
        finish_menu();
    }
    GdkWindow* window = h.plug ? gtk_widget_get_window(h.plug) : nullptr;
    if (!window) {
        log_as(LogLevel::Error, log_targets::kNativeMenu,
               "Could not show the menu: the editor's window is gone");
        return;
    }
    g_menu_choice.clear();
    g_menu = build_menu(request.menu);
    gtk_menu_attach_to_widget(GTK_MENU(g_menu), h.plug, nullptr);
    g_signal_connect(g_menu, "deactivate", G_CALLBACK(on_menu_closed), GUINT_TO_POINTER(g_menu_serial));
    gtk_widget_show_all(g_menu);
    // The page's point in the window's pixels; the menu's top-left goes there.
    const GdkRectangle at{static_cast<int>(std::lround(request.x * h.zoom)),
                          static_cast<int>(std::lround(request.y * h.zoom)), 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(g_menu), window, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           nullptr);
}

// ---- save dialog ----------------------------------------------------------------------------
//
// One at a time, over the host's window, without waiting: the answer goes
// back when the user has chosen or cancelled. The file written gets the
// filter's extension, so overwriting is confirmed for that name, not for
// the one typed.

struct SaveDialog {
    GtkWidget* chooser = nullptr;
    GtkWidget* confirmation = nullptr;
    std::string extension;
    std::filesystem::path path; // the confirmation's
    Window focus_before = None;
};

SaveDialog g_save;

// The host's top-level window (the one a window manager knows), for dialogs
// to stay over.
Window host_toplevel() {
    Window window = g_helper.open.parent_window;
    const Atom wm_state = XInternAtom(display(), "WM_STATE", False);
    ErrorTrap trap;
    for (;;) {
        Atom type = None;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display(), window, wm_state, 0, 0, False, AnyPropertyType, &type, &format,
                               &count, &after, &data) == Success) {
            if (data) XFree(data);
            if (type != None) return window;
        }
        Window root_window, parent, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(display(), window, &root_window, &parent, &children, &n)) return window;
        if (children) XFree(children);
        if (parent == root_window || parent == None) return window;
        window = parent;
    }
}

// A window manager gives a new dialog the keys; without one, the dialog
// takes them itself once it shows (it cannot before). With the server's
// time now: GTK's own request would carry the time of the last key or click
// it saw, which an earlier change of focus (the previous dialog's closing)
// outdates, and the server ignores outdated requests.
void take_keys_when_shown(GtkWidget* dialog) {
    g_signal_connect(dialog, "map-event", G_CALLBACK(+[](GtkWidget* shown, GdkEvent*, gpointer) -> gboolean {
                         gtk_window_present_with_time(GTK_WINDOW(shown),
                                                      gdk_x11_get_server_time(gtk_widget_get_window(shown)));
                         return FALSE;
                     }),
                     nullptr);
}

void close_save_dialog(std::optional<std::filesystem::path> answer) {
    if (g_save.confirmation) gtk_widget_destroy(std::exchange(g_save.confirmation, nullptr));
    if (g_save.chooser) gtk_widget_destroy(std::exchange(g_save.chooser, nullptr));
    send(protocol::SaveDialogAnswer{std::move(answer)});
    // Without a window manager nobody else gives the keys back.
    Window focus;
    int revert;
    XGetInputFocus(display(), &focus, &revert);
    if ((focus == None || focus == PointerRoot || focus == root()) && g_save.focus_before != None) {
        ErrorTrap trap;
        XSetInputFocus(display(), g_save.focus_before, RevertToParent, CurrentTime);
    }
}

void on_confirmation(GtkDialog* confirmation, gint response, gpointer) {
    const bool replace = response == GTK_RESPONSE_ACCEPT;
    g_save.confirmation = nullptr;
    gtk_widget_destroy(GTK_WIDGET(confirmation));
    if (replace) close_save_dialog(g_save.path);
    // Otherwise the chooser stays for another name.
}

void on_save_response(GtkDialog* dialog, gint response, gpointer) {
    if (response != GTK_RESPONSE_ACCEPT) return close_save_dialog(std::nullopt);
    // A second Save while the confirmation asks (the chooser answers late
    // on a busy machine) asks nothing more.
    if (g_save.confirmation) return;
    gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (!chosen) return;
    const std::filesystem::path path = save_dialog::saved_path(chosen, g_save.extension);
    g_free(chosen);
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return close_save_dialog(path);

    g_save.path = path;
    const std::string name = valid_utf8(path.filename().string());
    const std::string folder = valid_utf8(path.parent_path().filename().string());
    GtkWidget* confirmation =
        gtk_message_dialog_new(GTK_WINDOW(dialog), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                               "A file named “%s” already exists. Do you want to replace it?", name.c_str());
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(confirmation),
        "The file already exists in “%s”. Replacing it will overwrite its contents.", folder.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(confirmation), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace",
                           GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(confirmation), GTK_RESPONSE_ACCEPT);
    g_signal_connect(confirmation, "response", G_CALLBACK(on_confirmation), nullptr);
    take_keys_when_shown(confirmation);
    g_save.confirmation = confirmation;
    gtk_window_present(GTK_WINDOW(confirmation));
}

void show_save_dialog(const protocol::SaveDialogRequest& request) {
    if (g_save.chooser) {
        gtk_window_present(GTK_WINDOW(g_save.confirmation ? g_save.confirmation : g_save.chooser));
        return;
    }
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(valid_utf8(request.title).c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE,
                                    "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
    if (!gtk_file_chooser_set_current_folder(chooser, request.folder.c_str()))
        log_as(LogLevel::Warn, log_targets::kGui,
               "The save dialog could not open the folder " + request.folder.string());
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, valid_utf8(request.filter_name).c_str());
    gtk_file_filter_add_pattern(filter, save_dialog::filter_pattern(request.extension).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), nullptr);
    take_keys_when_shown(dialog);

    g_save.chooser = dialog;
    g_save.extension = request.extension;
    int revert;
    XGetInputFocus(display(), &g_save.focus_before, &revert);
    gtk_widget_realize(dialog);
    {
        ErrorTrap trap;
        XSetTransientForHint(display(), gdk_x11_window_get_xid(gtk_widget_get_window(dialog)),
                             host_toplevel());
    }
    gtk_window_present(GTK_WINDOW(dialog));
}

} // namespace

void start() {
    auto& h = g_helper;
    int event, error;
    if (!XQueryExtension(display(), "XInputExtension", &g_xi_opcode, &event, &error)) g_xi_opcode = -1;
    g_xfixes = XFixesQueryExtension(display(), &event, &error);
    gdk_window_add_filter(nullptr, on_x_event, nullptr);
    if (h.open.keyboard_capture)
        set_keyboard_capture(true);
    else
        want_keys(false);
}

void handle(const protocol::CursorLockStart& order) {
    start_lock(order.generation);
}

void handle(const protocol::CursorLockStop&) {
    g_lock.watching = false;
}

void handle(const protocol::HoldPointer& order) {
    g_lock.holding = order.held && g_lock.watching;
}

void handle(const protocol::CursorHidden& order) {
    // Only a watching lock hides the cursor; one that ended showed it.
    if (!order.hidden || g_lock.watching) set_cursor_hidden(order.hidden);
}

void handle(const protocol::KeyboardCapture& order) {
    set_keyboard_capture(order.active);
}

void handle(const protocol::MovePointerForZoom& order) {
    move_pointer_for_zoom(order.ratio);
}

void handle(const protocol::ForgetPointerRemainder&) {
    g_pointer_mover.forget_remainder();
}

void handle(const protocol::ContextMenu& order) {
    show_menu(order);
}

void handle(const protocol::SaveDialogRequest& order) {
    show_save_dialog(order);
}

void end() {
    end_lock();
    if (g_menu) {
        gtk_menu_shell_deactivate(GTK_MENU_SHELL(g_menu));
        finish_menu();
    }
    if (g_save.confirmation) gtk_widget_destroy(std::exchange(g_save.confirmation, nullptr));
    if (g_save.chooser) gtk_widget_destroy(std::exchange(g_save.chooser, nullptr));
    if (g_capture && g_helper.plug_window) set_keyboard_capture(false);
    gdk_window_remove_filter(nullptr, on_x_event, nullptr);
}

} // namespace editor_helper::native
