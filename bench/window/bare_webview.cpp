// The baseline: the least a WebKitGTK program does to show one static page,
// with the same window (dark theme, title, sizes) and automation hook as
// harbix, set up in the same order.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace {

// Loads a fixed page into a single web view and runs the GTK main loop until its window is
// destroyed. With --automation as the sole argument, the web context also accepts an automation
// session, whose request for a view is answered with the one already on screen.
const char* const page =
    "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>bare</title></head>"
    "<body style=\"background:#171C24;color:#F7F8FA;font-family:system-ui\"><h1>Qelvo AI 工具箱</h1></body></html>";

// Shared with the automation callback; main fills it before entering the main loop.
WebKitWebView* view = nullptr;

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer) { return view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    // window_bench passes this same name as the browser when it starts this program.
    webkit_application_info_set_name(info, "bare-webview");
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    // The session holds its own reference, so ours can be dropped.
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    const bool automation = argc == 2 && std::strcmp(argv[1], "--automation") == 0;
    gtk_init(nullptr, nullptr);
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    WebKitWebContext* context = webkit_web_context_get_default();
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
    }
    // Both properties can be set only at construction, hence g_object_new with the context already
    // prepared.
    view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation", automation, nullptr));
    webkit_web_view_load_html(view, page, "about:blank");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare");
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 720);
    gtk_widget_set_size_request(GTK_WIDGET(view), 880, 600);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // Without this, closing the window would leave gtk_main running and the process alive.
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
