#pragma once

#include <memory>

#include "bridge/application.hpp"
#include "shell/event_batch.hpp"
#include "shell/gtk/page_gtk.hpp"

namespace app::gtk {

/// The application as commands see it in the window: events go to the page
/// (window.__harbix.emit, in batches), notifications to the desktop.
class WindowApplication final : public Application {
public:
    WindowApplication(engine::Settings settings, std::shared_ptr<Page> page);

    [[nodiscard]] const engine::Settings& settings() const override { return m_settings; }
    /// Any thread; the page gets the event on the UI thread, unless the window is gone by then.
    void emit(std::string_view channel, const Json& payload) override;
    void notify(std::string_view title, std::string_view body) override;
    [[nodiscard]] std::optional<std::filesystem::path> resource_dir() const override;

private:
    engine::Settings m_settings;
    std::shared_ptr<Page> m_page;
    std::shared_ptr<EventBatch> m_events = std::make_shared<EventBatch>();
};

}  // namespace app::gtk
