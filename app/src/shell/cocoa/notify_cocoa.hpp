#pragma once

#include <string_view>

namespace app::cocoa {

/// Lets notifications show while the window is in front; main queue, before
/// the application has finished launching. Nothing outside an app bundle.
void prepare_notifications();

/// Shows a notification in the Notification Center. The first one asks the
/// user's permission; without it, and outside an app bundle, nothing shows.
/// Any thread; any failure is ignored.
void post_notification(std::string_view title, std::string_view body);

}  // namespace app::cocoa
