/*
 * Opens a web context to automation and gives its sessions the page's existing view.
 * allow_automation waits for "automation-started"; that handler describes the program to the
 * session and connects "create-web-view", which answers with the view. The Page stays alive as
 * long as either handler does.
 */
#include "shell/gtk/automation_gtk.hpp"

#include "shell/gtk/gobject_gtk.hpp"

namespace app::gtk {
namespace {

using ApplicationInfoPtr = RefPtr<WebKitApplicationInfo, webkit_application_info_ref, webkit_application_info_unref>;

/// The page a signal handler serves; freed with the handler.
using PageRef = std::shared_ptr<Page>;

void free_page_ref(gpointer data, GClosure*) { delete static_cast<PageRef*>(data); }

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return (*static_cast<PageRef*>(data))->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    const ApplicationInfoPtr info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), "harbix");
    webkit_application_info_set_version(info.get(), HARBIX_VERSION_MAJOR, HARBIX_VERSION_MINOR, HARBIX_VERSION_PATCH);
    webkit_automation_session_set_application_info(session, info.get());
    // A second heap copy, because this handler and the context's are freed separately: one pointer
    // shared by both would be deleted twice.
    g_signal_connect_data(session, "create-web-view", G_CALLBACK(on_create_web_view),
                          new PageRef(*static_cast<PageRef*>(data)), free_page_ref, GConnectFlags{});
}

}  // namespace

void allow_automation(WebKitWebContext* context, std::shared_ptr<Page> page) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect_data(context, "automation-started", G_CALLBACK(on_automation_started),
                          new PageRef(std::move(page)), free_page_ref, GConnectFlags{});
}

}  // namespace app::gtk
