/*
 * Walks the X window tree depth first from the default root and sends a WM_DELETE_WINDOW client
 * message to each viewable window that carries the given pid and offers that protocol. The atoms
 * are looked up once and shared by the recursive visitor, which notes in a single flag whether a
 * message went out. The result therefore says that a request was sent, not that the window has
 * closed, and a caller has to watch for the effect itself.
 */
#include "window_close.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <functional>

namespace update_test {

bool close_window_of(pid_t pid) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    // With only_if_exists set, the atom is None when nothing on the server has defined it; the
    // visitor then skips the property read and the function returns false.
    const Atom wm_pid = XInternAtom(display, "_NET_WM_PID", True);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    bool sent = false;
    std::function<void(Window)> visit = [&](Window window) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (wm_pid != None &&
            XGetWindowProperty(display, window, wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data != nullptr) {
            // Xlib returns format 32 items as longs, even where a long has 64 bits, hence the
            // cast. The count is tested first so that an empty property is not read as a pid.
            bool ours = count == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
            XFree(data);
            // GDK's hidden leader window carries the pid too; only the
            // window itself takes WM_DELETE_WINDOW.
            Atom* offered = nullptr;
            int offered_count = 0;
            bool closable = false;
            if (ours && XGetWMProtocols(display, window, &offered, &offered_count) != 0) {
                for (int i = 0; i < offered_count; ++i) closable = closable || offered[i] == delete_window;
                XFree(offered);
            }
            XWindowAttributes attributes{};
            if (closable && XGetWindowAttributes(display, window, &attributes) != 0 &&
                attributes.map_state == IsViewable) {
                XEvent event{};
                event.xclient.type = ClientMessage;
                event.xclient.window = window;
                event.xclient.message_type = protocols;
                event.xclient.format = 32;
                event.xclient.data.l[0] = static_cast<long>(delete_window);
                event.xclient.data.l[1] = CurrentTime;
                XSendEvent(display, window, False, NoEventMask, &event);
                sent = true;
            }
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &n) != 0) {
            for (unsigned int i = 0; i < n; ++i) visit(children[i]);
            if (children != nullptr) XFree(children);
        }
    };
    visit(DefaultRootWindow(display));
    XFlush(display);
    XCloseDisplay(display);
    return sent;
}

}  // namespace update_test
