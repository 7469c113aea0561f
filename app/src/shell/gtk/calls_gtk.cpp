#include "shell/gtk/calls_gtk.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "shell/app_scheme.hpp"

namespace app::gtk {
namespace {

using UserScriptPtr = RefPtr<WebKitUserScript, webkit_user_script_ref, webkit_user_script_unref>;

/// A string property of a JavaScript object; nothing when it is not one.
std::optional<std::string> string_property(JSCValue* object, const char* name) {
    const GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, name));
    if (!jsc_value_is_string(value.get())) return std::nullopt;
    const GCharPtr text(jsc_value_to_string(value.get()));
    return std::string(text.get());
}

}  // namespace

CallDelivery::CallDelivery(std::shared_ptr<PageCalls> calls) : m_calls(std::move(calls)) {}

GObjectPtr<WebKitUserContentManager> CallDelivery::content_manager(const std::string& bridge_script) {
    const std::string world(bridge_world);
    const std::string handler(bridge_handler);
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    const std::string signal = "script-message-with-reply-received::" + handler;
    g_signal_connect(content.get(), signal.c_str(), G_CALLBACK(on_call), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), handler.c_str(),
                                                                           world.c_str());
    // The script, and with it the handler, only in the top frame of our own pages.
    const std::string allowed = std::string(app_origin) + "/*";
    const char* allow_list[] = {allowed.c_str(), nullptr};
    const UserScriptPtr script(webkit_user_script_new_for_world(
        bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        world.c_str(), allow_list, nullptr));
    webkit_user_content_manager_add_script(content.get(), script.get());
    return content;
}

void CallDelivery::follow_loads(WebKitWebView* view) {
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
}

gboolean CallDelivery::on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self) {
    auto& delivery = *static_cast<CallDelivery*>(self);
    std::optional<std::string> name;
    std::optional<std::string> args;
    if (jsc_value_is_object(message)) {
        name = string_property(message, "name");
        args = string_property(message, "args");
    }
    // The reply's string is made in the context of the message, kept for it.
    PageCalls::Reply answer = [reply = ReplyPtr::share(reply),
                               context = GObjectPtr<JSCContext>::share(jsc_value_get_context(message))](
                                  const std::string& text) {
        const GObjectPtr<JSCValue> value(jsc_value_new_string(context.get(), text.c_str()));
        webkit_script_message_reply_return_value(reply.get(), value.get());
    };
    if (const auto refused = delivery.m_calls->take(name, args, std::move(answer))) {
        webkit_script_message_reply_return_error_message(reply, refused->c_str());
    }
    return TRUE;
}

void CallDelivery::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    const char* uri = webkit_web_view_get_uri(view);
    static_cast<CallDelivery*>(self)->m_calls->page_committed(uri != nullptr ? uri : "");
}

}  // namespace app::gtk
