// The Linux window: GTK 3 + WebKitGTK. This file builds it and runs it; the
// scheme server (scheme_gtk), call delivery (calls_gtk), navigation policy
// (navigation_gtk), automation (automation_gtk) and the application the
// commands see (application_gtk) each have their own.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "app/startup.hpp"
#include "app/update_staging.hpp"
#include "bridge/dispatcher.hpp"
#include "shell/gtk/application_gtk.hpp"
#include "shell/gtk/automation_gtk.hpp"
#include "shell/gtk/calls_gtk.hpp"
#include "shell/gtk/gobject_gtk.hpp"
#include "shell/gtk/navigation_gtk.hpp"
#include "shell/gtk/page_gtk.hpp"
#include "shell/gtk/scheme_gtk.hpp"
#include "shell/gtk/ui_thread_gtk.hpp"
#include "shell/gtk/web_process_gtk.hpp"
#include "shell/page_calls.hpp"
#include "shell/shell_files.hpp"

namespace app {
namespace {

using gtk::GObjectPtr;

/// The web view, its scheme, its bridge and its rules; not yet in a window.
WebKitWebView* create_view(gtk::CallDelivery& calls, const std::string& bridge_script,
                           const std::shared_ptr<gtk::Page>& page, bool automation) {
    WebKitWebContext* context = webkit_web_context_get_default();
    gtk::register_app_scheme(context);
    if (automation) gtk::allow_automation(context, page);

    const auto content = calls.content_manager(bridge_script);
    // A widget starts with a floating reference, which the window takes.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content.get(), "is-controlled-by-automation", automation, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // One light page: software painting starts faster and keeps the web
    // process smaller than setting up GL compositing for a blur and a glow.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GdkRGBA background{0.090, 0.110, 0.141, 1.0};  // the page's own background, no white flash
    webkit_web_view_set_background_color(view, &background);
    gtk::enforce_navigation_policy(view);
    calls.follow_loads(view);
    return view;
}

void on_window_destroyed(GtkWidget*, gpointer page) {
    // The view goes with the window: events still on their way find no page.
    static_cast<gtk::Page*>(page)->alive = false;
    gtk_main_quit();
}

void show_window(const std::string& title, gtk::Page& page) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 720);
    gtk_widget_set_size_request(GTK_WIDGET(page.view), 880, 600);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(page.view));
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), &page);
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
}

/// Sets up JavaScriptCore in this process. The first call's message is the
/// first JavaScript value this process handles, and setting the engine up
/// then would hold up the answer; the thread is idle while the web process
/// starts.
gboolean warm_up_javascript_core(gpointer) {
    const GObjectPtr<JSCContext> context(jsc_context_new());
    const GObjectPtr<JSCValue> value(jsc_value_new_string(context.get(), "{}"));
    return G_SOURCE_REMOVE;
}

}  // namespace

int run_window(const Configuration& configuration, bool automation) {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::cerr << "harbix: running the application failed: cannot open the display\n";
        return 1;
    }
    const auto files = shell_files();
    if (!files) {
        std::cerr << "harbix: running the application failed: " << files.error() << '\n';
        return 1;
    }
    g_set_prgname("harbix");
    g_set_application_name(configuration.title.c_str());

    // All of it lives until the process ends, below.
    const auto page = std::make_shared<gtk::Page>();
    gtk::WindowApplication application(configuration.settings, page);
    Dispatcher dispatcher(command_table(), application);
    const auto page_calls = PageCalls::create(dispatcher, gtk::post_to_ui);
    const auto calls = std::make_unique<gtk::CallDelivery>(page_calls);

    // Dark before any web view exists: switching later costs three times as
    // much, as every view passes the new theme on to its web process.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    page->view = create_view(*calls, files->bridge_script, page, automation);
    // Loading starts before the window is built: the web process takes most
    // of a second to come up, and starts sooner the less this thread has to
    // do meanwhile.
    gtk::load_page(page->view, configuration.page);
    gtk::reload_when_web_process_ends(page->view, configuration.page);
    show_window(configuration.title, *page);
    // The page's start-up calls work while the web process starts; begun any
    // earlier, their login shells would slow the start of WebKit itself.
    page_calls->begin_early_calls(files->startup_calls);
    g_idle_add(warm_up_javascript_core, nullptr);
    gtk_main();
    // Closing the window ends the process: calls still running (an install, a
    // slow detection) have nobody left to answer, so they are not waited for;
    // an update's download would leave its folder behind.
    discard_running_updates();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace app
