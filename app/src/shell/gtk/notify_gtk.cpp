#include <libnotify/notify.h>

#include <mutex>
#include <string>

#include "shell/gtk/gobject_gtk.hpp"
#include "shell/gtk/notify_gtk.hpp"

namespace app::gtk {

void post_notification(std::string_view title, std::string_view body) {
    // libnotify keeps global state; one notification at a time. The D-Bus call
    // may wait, so this runs on the caller's (worker) thread, not the UI's.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (!notify_is_initted() && !notify_init("harbix")) return;
    const std::string summary(title);
    const std::string text(body);
    const GObjectPtr<NotifyNotification> notification(notify_notification_new(summary.c_str(), text.c_str(), nullptr));
    GError* error = nullptr;
    notify_notification_show(notification.get(), &error);
    const GErrorPtr ignored(error);  // no notification service: nothing to tell anyone
}

}  // namespace app::gtk
