#import "shell/cocoa/application_cocoa.hpp"

#include "shell/cocoa/notify_cocoa.hpp"
#include "shell/cocoa/text_cocoa.hpp"
#include "shell/page_events.hpp"

namespace app::cocoa {

WindowApplication::WindowApplication(engine::Settings settings) : m_settings(std::move(settings)) {}

void WindowApplication::emit(std::string_view channel, const Json& payload) {
    @autoreleasepool {  // on a worker thread, which has none of its own
        NSString* script = to_ns(event_script(channel, payload));
        // The application lives until the process ends; the view may not.
        dispatch_async(dispatch_get_main_queue(), ^{
          WKWebView* view = m_view;
          // In the page's own world, where the page set up window.__harbix.
          [view evaluateJavaScript:script completionHandler:nil];
        });
    }
}

void WindowApplication::notify(std::string_view title, std::string_view body) { post_notification(title, body); }

std::optional<std::filesystem::path> WindowApplication::resource_dir() const {
    NSString* folder = [NSBundle mainBundle].resourcePath;
    if (folder == nil) return std::nullopt;
    return std::filesystem::path(folder.fileSystemRepresentation);
}

}  // namespace app::cocoa
