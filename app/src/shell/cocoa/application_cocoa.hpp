#pragma once

#import <WebKit/WebKit.h>

#include <memory>

#include "bridge/application.hpp"
#include "shell/event_batch.hpp"

namespace app::cocoa {

/// The application as commands see it in the macOS window: events go to the
/// page (window.__harbix.emit) on the main queue, notifications to the
/// Notification Center, and the resource folder is the bundle's.
class WindowApplication final : public Application {
public:
    explicit WindowApplication(engine::Settings settings);

    /// The view events go to; main queue, before the first call.
    void attach(WKWebView* view) { m_view = view; }

    [[nodiscard]] const engine::Settings& settings() const override { return m_settings; }
    /// Any thread; the page gets the event on the main queue, unless the view is gone by then.
    void emit(std::string_view channel, const Json& payload) override;
    void notify(std::string_view title, std::string_view body) override;
    /// Contents/Resources of the application's bundle.
    [[nodiscard]] std::optional<std::filesystem::path> resource_dir() const override;

private:
    engine::Settings m_settings;
    __weak WKWebView* m_view = nil;  ///< main queue only
    std::shared_ptr<EventBatch> m_events = std::make_shared<EventBatch>();
};

}  // namespace app::cocoa
