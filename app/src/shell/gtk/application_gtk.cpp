#include "shell/gtk/application_gtk.hpp"

#include <string>

#include "shell/gtk/notify_gtk.hpp"
#include "shell/gtk/ui_thread_gtk.hpp"
#include "shell/headless.hpp"
#include "shell/page_events.hpp"

namespace app::gtk {

WindowApplication::WindowApplication(engine::Settings settings, std::shared_ptr<Page> page)
    : m_settings(std::move(settings)), m_page(std::move(page)) {}

void WindowApplication::emit(std::string_view channel, const Json& payload) {
    const std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    // One delivery on its way carries every event queued until it runs.
    if (!m_events->add(channel, text)) return;
    post_to_ui([page = m_page, events = m_events] {
        const std::string batch = events->take();
        if (!page->alive || batch.empty()) return;
        const std::string script = events_script(batch);
        // In the page's own world, where the page set up window.__harbix.
        webkit_web_view_evaluate_javascript(page->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    });
}

void WindowApplication::notify(std::string_view title, std::string_view body) { post_notification(title, body); }

std::optional<std::filesystem::path> WindowApplication::resource_dir() const { return locate_resource_dir(); }

}  // namespace app::gtk
