#include "shell/gtk/application_gtk.hpp"

#include <string>

#include "shell/gtk/notify_gtk.hpp"
#include "shell/gtk/ui_thread_gtk.hpp"
#include "shell/headless.hpp"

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
        GVariantBuilder arguments;
        g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&arguments, "{sv}", "batch", g_variant_new_string(batch.c_str()));
        // The arguments are a floating reference, which the call takes.
        webkit_web_view_call_async_javascript_function(
            page->view,
            "if (window.__harbix) for (const [channel, payload] of JSON.parse(batch)) "
            "window.__harbix.emit(channel, payload);",
            -1, g_variant_builder_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
    });
}

void WindowApplication::notify(std::string_view title, std::string_view body) { post_notification(title, body); }

std::optional<std::filesystem::path> WindowApplication::resource_dir() const { return locate_resource_dir(); }

}  // namespace app::gtk
