/*
 * Finds a running program's window on the X server and drives it from outside with resizing, focus
 * changes and synthetic key events. The constructor opens a display connection and picks the
 * window by the process id the window itself announces; the other methods reuse that connection
 * and window until the destructor closes it. Key events go to whichever window has the focus, so
 * typing and pressing both set the focus first. The process id can come from a search of a
 * process's descendants by executable path.
 */
#include "x_window.hpp"

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "webdriver.hpp"

namespace newcomer {
namespace {

long window_pid(::Display* display, Window window) {
    const Atom property = XInternAtom(display, "_NET_WM_PID", True);
    // The atom is looked up without being created, so None means no client has ever named this
    // property and no window can carry it.
    if (property == None) return -1;
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &left,
                           &data) == Success &&
        data != nullptr) {
        // Xlib hands back format 32 items as an array of long, even where long has 64 bits, hence
        // the cast.
        if (type == XA_CARDINAL && format == 32 && items == 1) pid = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return pid;
}

}  // namespace

// Inside the members `Display` names this struct, so Xlib's own type is written `::Display`.
struct XWindow::Display {
    ::Display* handle = nullptr;
};

XWindow::XWindow(pid_t pid) : m_display(std::make_unique<Display>()) {
    m_display->handle = XOpenDisplay(nullptr);
    if (m_display->handle == nullptr) throw std::runtime_error("no X display to open");
    ::Display* display = m_display->handle;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    long best_area = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (window_pid(display, children[i]) != pid || !XGetWindowAttributes(display, children[i], &attributes) ||
                attributes.map_state != IsViewable) {
                continue;
            }
            const long area = static_cast<long>(attributes.width) * attributes.height;
            // A 1200x800 window (960000) beats a 10x10 helper window (100); on a tie the earlier
            // child stays.
            if (area > best_area) {
                best_area = area;
                m_window = children[i];
            }
        }
        if (children != nullptr) XFree(children);
    }
    if (m_window == 0) {
        // The destructor does not run when a constructor throws, so the connection is closed here.
        XCloseDisplay(display);
        throw std::runtime_error("no mapped window of process " + std::to_string(pid));
    }
}

XWindow::~XWindow() { XCloseDisplay(m_display->handle); }

void XWindow::resize(int width, int height) {
    XResizeWindow(m_display->handle, m_window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(m_display->handle, False);
}

void XWindow::type(const std::string& text) {
    ::Display* display = m_display->handle;
    XRaiseWindow(display, m_window);
    XSetInputFocus(display, m_window, RevertToParent, CurrentTime);
    XSync(display, False);
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    for (const char c : text) {
        const KeySym symbol = static_cast<unsigned char>(c);  // printable ASCII keysyms are their codes
        const KeyCode code = XKeysymToKeycode(display, symbol);
        if (code == 0) throw std::runtime_error(std::string("no key for '") + c + "'");
        // The key's unshifted symbol decides: 'a' matches it, while 'A' sits on the same key,
        // differs from it and needs Shift.
        const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != symbol;
        if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
}

void XWindow::press(const std::string& key, bool control) {
    ::Display* display = m_display->handle;
    XSetInputFocus(display, m_window, RevertToParent, CurrentTime);
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(key.c_str()));
    // An unknown name becomes NoSymbol, which has no key code, so it ends here too.
    if (code == 0) throw std::runtime_error("no key named " + key);
    const KeyCode ctrl = XKeysymToKeycode(display, XK_Control_L);
    if (control) XTestFakeKeyEvent(display, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (control) XTestFakeKeyEvent(display, ctrl, False, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
}

pid_t find_program(pid_t ancestor, const std::string& binary) {
    // The /proc link holds a resolved absolute path, so a relative or symlinked `binary` is
    // resolved before comparing.
    const auto wanted = std::filesystem::weakly_canonical(binary);
    for (const pid_t pid : e2e::descendants(ancestor)) {
        std::error_code error;
        const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
        // A process that has ended or whose link cannot be read sets `error` and is passed over.
        if (!error && exe == wanted) return pid;
    }
    return -1;
}

}  // namespace newcomer
