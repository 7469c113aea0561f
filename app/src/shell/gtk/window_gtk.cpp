// The Linux window: GTK 3 + WebKitGTK, serving the embedded interface on the
// harbix:// scheme and delivering the page's calls to the dispatcher.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "app/startup.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/early_calls.hpp"
#include "shell/embedded_files.hpp"
#include "shell/gtk/gobject_gtk.hpp"
#include "shell/gtk/notify_gtk.hpp"
#include "shell/gtk/page_script_gtk.hpp"
#include "shell/headless.hpp"

namespace app {
namespace {

using gtk::GObjectPtr;
using gtk::post_to_ui;

/// What answers and events need to know about the page; touched on the UI
/// thread only. A reply carries the generation it was asked in and is
/// dropped when the page has been reloaded or closed since.
struct Page {
    WebKitWebView* view = nullptr;
    unsigned long generation = 0;
    bool alive = true;
};

class WindowApplication final : public Application {
public:
    WindowApplication(engine::Settings settings, std::shared_ptr<Page> page)
        : m_settings(std::move(settings)), m_page(std::move(page)) {}

    [[nodiscard]] const engine::Settings& settings() const override { return m_settings; }

    void emit(std::string_view channel, const Json& payload) override {
        post_to_ui([page = m_page, channel = std::string(channel),
                    text = payload.dump(-1, ' ', false, Json::error_handler_t::replace)] {
            if (!page->alive) return;
            GVariantBuilder arguments;
            g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&arguments, "{sv}", "channel", g_variant_new_string(channel.c_str()));
            g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(text.c_str()));
            webkit_web_view_call_async_javascript_function(
                page->view, "if (window.__harbix) window.__harbix.emit(channel, JSON.parse(payload));", -1,
                g_variant_builder_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
        });
    }

    void notify(std::string_view title, std::string_view body) override { gtk::post_notification(title, body); }

    [[nodiscard]] std::optional<std::filesystem::path> resource_dir() const override {
        return locate_resource_dir();
    }

private:
    engine::Settings m_settings;
    std::shared_ptr<Page> m_page;
};

struct Shell {
    Shell(const Configuration& config, bool automated) : configuration(config), automation(automated) {}

    const Configuration& configuration;
    bool automation;
    std::shared_ptr<Page> page = std::make_shared<Page>();
    std::unique_ptr<WindowApplication> application;
    std::unique_ptr<Dispatcher> dispatcher;
    std::unique_ptr<EarlyCalls> early_calls;
    unsigned app_pages_loaded = 0;
    GtkWidget* window = nullptr;
};

void serve_request(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    if (path.empty() || path == "/") path = "/index.html";
    auto file = uri.starts_with(std::string(gtk::app_origin) + "/") ? serve_embedded(path) : std::nullopt;
    if (!file) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const auto size = static_cast<gssize>(file->content.size());
    auto* bytes = g_bytes_new(file->content.data(), file->content.size());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_content_type(response.get(), file->content_type.c_str());
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", gtk::content_security_policy.c_str());
    soup_message_headers_append(headers, "Content-Type", file->content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

/// The answer as the bridge script reads it: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
std::string reply_text(const Answer& answer) {
    Json reply = answer ? Json{{"ok", true}, {"value", answer.value()}} : Json{{"ok", false}, {"error", answer.error()}};
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    std::string name;
    std::string arguments;
    if (jsc_value_is_object(message)) {
        GObjectPtr<JSCValue> name_value(jsc_value_object_get_property(message, "name"));
        GObjectPtr<JSCValue> args_value(jsc_value_object_get_property(message, "args"));
        if (jsc_value_is_string(name_value.get()) && jsc_value_is_string(args_value.get())) {
            char* text = jsc_value_to_string(name_value.get());
            name = text;
            g_free(text);
            text = jsc_value_to_string(args_value.get());
            arguments = text;
            g_free(text);
        }
    }
    auto args = parse_bounded(arguments);
    if (!args && args.error().kind == JsonFault::Kind::syntax) {
        webkit_script_message_reply_return_error_message(reply, "the call's arguments are not JSON");
        return TRUE;
    }

    webkit_script_message_reply_ref(reply);
    auto* context = static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(message)));
    const auto asked_in = shell->page->generation;
    Dispatcher::Reply answer_page = [page = shell->page, asked_in, reply, context](Answer answer) {
        post_to_ui([page, asked_in, reply, context, text = reply_text(answer)] {
            // A page that reloaded or a window that closed gets no late answers.
            if (page->alive && page->generation == asked_in) {
                GObjectPtr<JSCValue> value(jsc_value_new_string(context, text.c_str()));
                webkit_script_message_reply_return_value(reply, value.get());
            }
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    };
    if (!args) {
        // Nested too deep to read: the command's argument error.
        shell->dispatcher->dispatch_too_deep(name, args.error(), std::move(answer_page));
    } else if (!shell->early_calls->take(name, args.value(), answer_page)) {
        shell->dispatcher->dispatch(name, args.value(), std::move(answer_page));
    }
    return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* shell = static_cast<Shell*>(data);
    ++shell->page->generation;
    // The early answers are for the first page only: one that loads again
    // (the "reload and check again" button) asks afresh.
    if (std::string_view(webkit_web_view_get_uri(view)).starts_with(gtk::app_origin) &&
        shell->app_pages_loaded++ > 0) {
        shell->early_calls->drop();
    }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        if (gtk::opens_in_browser(uri)) {
            g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Top frame and subframes alike stay on our own scheme.
    if (gtk::navigation_allowed(uri)) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Shell*>(data)->page->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "harbix");
    webkit_application_info_set_version(info, HARBIX_VERSION_MAJOR, HARBIX_VERSION_MINOR, HARBIX_VERSION_PATCH);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), shell);
}

/// The web view, its scheme, its bridge and its rules; not yet in a window.
WebKitWebView* create_view(Shell& shell) {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "harbix", serve_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "harbix");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "harbix");
    if (shell.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The handler exists only in an isolated world whose script runs in the
    // top frame of our own origin: no other frame or origin can see it.
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + gtk::bridge_handler).c_str(),
                     G_CALLBACK(on_call), &shell);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, gtk::bridge_handler,
                                                                           gtk::bridge_world);
    const std::string script =
        gtk::bridge_script(shell.configuration.version, page_startup_calls(shell.configuration.settings));
    const std::string allowed = std::string(gtk::app_origin) + "/*";
    const char* allow_list[] = {allowed.c_str(), nullptr};
    WebKitUserScript* user_script = webkit_user_script_new_for_world(
        script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        gtk::bridge_world, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "is-controlled-by-automation", shell.automation, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // One light page: software painting starts faster and keeps the web
    // process smaller than setting up GL compositing for a blur and a glow.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GdkRGBA background{0.090, 0.110, 0.141, 1.0};  // the page's own background, no white flash
    webkit_web_view_set_background_color(view, &background);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &shell);
    return view;
}

/// Starts loading the page. The first page goes in straight from memory, its
/// policy inside it: a request through the scheme would wait on this thread,
/// which is busy until the window is up. A reload asks the scheme as usual.
void load_page(WebKitWebView* view, const Configuration& configuration) {
    const std::string page_uri = std::string(gtk::app_origin) + configuration.page;
    const auto page = serve_embedded(configuration.page);
    const auto html = page ? gtk::page_with_policy(page->content) : std::nullopt;
    if (html) {
        GBytes* bytes = g_bytes_new(html->data(), html->size());
        webkit_web_view_load_bytes(view, bytes, "text/html", "UTF-8", page_uri.c_str());
        g_bytes_unref(bytes);
    } else {
        webkit_web_view_load_uri(view, page_uri.c_str());
    }
}

void show_window(Shell& shell) {
    shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(shell.window), shell.configuration.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(shell.window), 1000, 720);
    gtk_widget_set_size_request(GTK_WIDGET(shell.page->view), 880, 600);
    gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.page->view));
    g_signal_connect(shell.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(shell.window);
    gtk_window_present(GTK_WINDOW(shell.window));
}

/// Sets up JavaScriptCore in this process. The first call's message is the
/// first JavaScript value this process handles, and setting the engine up
/// then would hold up the answer; the thread is idle while the web process
/// starts.
gboolean warm_up_javascript_core(gpointer) {
    GObjectPtr<JSCContext> context(jsc_context_new());
    GObjectPtr<JSCValue> value(jsc_value_new_string(context.get(), "{}"));
    return G_SOURCE_REMOVE;
}

}  // namespace

int run_window(const Configuration& configuration, bool automation) {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::cerr << "harbix: running the application failed: cannot open the display\n";
        return 1;
    }
    g_set_prgname("harbix");
    g_set_application_name(configuration.title.c_str());
    Shell shell{configuration, automation};
    shell.application = std::make_unique<WindowApplication>(configuration.settings, shell.page);
    shell.dispatcher = std::make_unique<Dispatcher>(command_table(), *shell.application);
    // Dark before any web view exists: switching later costs three times as
    // much, as every view passes the new theme on to its web process.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    shell.page->view = create_view(shell);
    // Loading starts before the window is built: the web process takes most
    // of a second to come up, and starts sooner the less this thread has to
    // do meanwhile.
    load_page(shell.page->view, configuration);
    show_window(shell);
    // The page's start-up calls work while the web process starts; begun any
    // earlier, their login shells would slow the start of WebKit itself.
    shell.early_calls = std::make_unique<EarlyCalls>(*shell.dispatcher, page_startup_calls(configuration.settings));
    g_idle_add(warm_up_javascript_core, nullptr);
    gtk_main();
    shell.page->alive = false;
    // Closing the window ends the process: calls still running (an install, a
    // slow detection) have nobody left to answer, so they are not waited for.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace app
