/*
 * Watches a view for the end of its web process and loads the page again, unless the process was
 * ended on purpose or ends too often. The state between ends is one heap object tied to the signal
 * connection.
 */
#include "shell/gtk/web_process_gtk.hpp"

#include <chrono>
#include <cstdio>
#include <deque>
#include <string>

#include "shell/gtk/scheme_gtk.hpp"

namespace app::gtk {
namespace {

using Clock = std::chrono::steady_clock;

/// More ends than this within `crash_window` stop the reloads: a page that
/// takes its process down each time would otherwise load forever.
constexpr std::size_t most_reloads = 3;
// A sliding window: ends older than this are forgotten, so rare crashes never add up.
constexpr auto crash_window = std::chrono::minutes(1);

// Holds its own copy of the path, since the caller's view may be gone by the time a process ends.
struct Recovery {
    std::string path;
    std::deque<Clock::time_point> ends;
};

const char* reason_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "went over its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "was ended by the program";
    }
    return "ended";
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto& recovery = *static_cast<Recovery*>(data);
    const auto now = Clock::now();
    while (!recovery.ends.empty() && now - recovery.ends.front() > crash_window) recovery.ends.pop_front();
    // Recorded before the count is tested, so the present end is included: with ends at 0, 10, 20
    // and 30 seconds the first three reload and the fourth, making four, does not.
    recovery.ends.push_back(now);
    // Ended on purpose: whoever ended it decides what comes next.
    const bool reload = reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API && recovery.ends.size() <= most_reloads;
    std::fprintf(stderr, "harbix: the page's web process %s; %s\n", reason_text(reason),
                 reload ? "loading the page again" : "not loading it again");
    std::fflush(stderr);
    if (reload) load_page(view, recovery.path);
}

// GLib calls this when the handler is disconnected, at the latest with the view, so the state
// lives as long as it can be used.
void free_recovery(gpointer data, GClosure*) { delete static_cast<Recovery*>(data); }

}  // namespace

void reload_when_web_process_ends(WebKitWebView* view, std::string_view path) {
    g_signal_connect_data(view, "web-process-terminated", G_CALLBACK(on_terminated),
                          new Recovery{std::string(path), {}}, free_recovery, GConnectFlags{});
}

}  // namespace app::gtk
