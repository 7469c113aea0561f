#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace newcomer {

/// The top-level X window of a running program, handled the way a window
/// manager and a keyboard would: resized from outside, given the input
/// focus, typed into key by key (through the XTest extension).
class XWindow {
public:
    /// The largest mapped top-level window whose _NET_WM_PID is `pid`, on
    /// $DISPLAY. Throws when there is none.
    explicit XWindow(pid_t pid);
    ~XWindow();
    XWindow(const XWindow&) = delete;
    XWindow& operator=(const XWindow&) = delete;

    void resize(int width, int height);
    /// Gives the window the input focus and presses the keys that make up
    /// `text` (printable ASCII), with Shift where the keyboard needs it.
    void type(const std::string& text);
    /// Presses one key by its X name ("BackSpace", "a"), with Control when asked.
    void press(const std::string& key, bool control = false);

private:
    struct Display;
    std::unique_ptr<Display> m_display;
    unsigned long m_window = 0;
};

/// The process among `ancestor`'s descendants whose executable is `binary`, or -1.
[[nodiscard]] pid_t find_program(pid_t ancestor, const std::string& binary);

}  // namespace newcomer
