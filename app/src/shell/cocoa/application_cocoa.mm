#import "shell/cocoa/application_cocoa.hpp"

#include "shell/cocoa/notify_cocoa.hpp"
#include "shell/cocoa/text_cocoa.hpp"
#include "shell/page_events.hpp"

namespace app::cocoa {

WindowApplication::WindowApplication(engine::Settings settings) : m_settings(std::move(settings)) {}

void WindowApplication::emit(std::string_view channel, const Json& payload) {
    const std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    // One delivery on its way carries every event queued until it runs.
    if (!m_events->add(channel, text)) return;
    std::shared_ptr<EventBatch> events = m_events;
    // The application lives until the process ends; the view may not.
    dispatch_async(dispatch_get_main_queue(), ^{
      const std::string batch = events->take();
      WKWebView* view = m_view;
      if (batch.empty() || view == nil) return;
      // In the page's own world, where the page set up window.__harbix.
      [view evaluateJavaScript:to_ns(events_script(batch)) completionHandler:nil];
    });
}

void WindowApplication::notify(std::string_view title, std::string_view body) { post_notification(title, body); }

std::optional<std::filesystem::path> WindowApplication::resource_dir() const {
    NSString* folder = [NSBundle mainBundle].resourcePath;
    if (folder == nil) return std::nullopt;
    return std::filesystem::path(folder.fileSystemRepresentation);
}

}  // namespace app::cocoa
