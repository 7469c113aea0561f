#pragma once

#include <string_view>

namespace app::gtk {

/// Shows a desktop notification; any failure is ignored.
void post_notification(std::string_view title, std::string_view body);

}  // namespace app::gtk
