/*
 * Carries a job across threads through GLib's C callback: the job is boxed on the heap, run once,
 * and deleted by the destroy notify.
 */
#include <glib.h>

#include "shell/gtk/ui_thread_gtk.hpp"

namespace app::gtk {

void post_to_ui(std::function<void()> job) {
    auto* boxed = new std::function<void()>(std::move(job));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace app::gtk
