/*
 * Answers every policy question WebKit raises about a view: the callback lets a load go on,
 * refuses it, or passes the address to the system browser, guided by the two prefix tests below
 * it.
 */
#include "shell/gtk/navigation_gtk.hpp"

#include <webkit2/webkit2.h>

#include <string>

#include "shell/gtk/scheme_gtk.hpp"

namespace app::gtk {
namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // The cast holds only for navigation and new-window decisions; a response decision is another
    // class, so it has to return above.
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        if (opens_in_browser(uri)) {
            g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
        }
        // Refused even when the browser took the address, so no second view opens; a "mailto:"
        // link is simply dropped.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Top frame and subframes alike stay on our own scheme.
    if (navigation_allowed(uri)) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

}  // namespace

bool navigation_allowed(std::string_view uri) {
    // about:blank is where an automation session starts; it carries no handler.
    return uri.starts_with(std::string(app_origin) + "/") || uri == "about:blank";
}

bool opens_in_browser(std::string_view uri) { return uri.starts_with("https://") || uri.starts_with("http://"); }

void enforce_navigation_policy(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace app::gtk
