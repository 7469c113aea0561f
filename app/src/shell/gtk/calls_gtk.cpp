/*
 * Carries calls from the page's bridge script to the dispatcher and their answers back. on_call
 * parses a message, files its reply object under a number in m_owed and passes the call to the
 * early calls or the dispatcher. The answer is posted to the UI thread, where answer() looks the
 * number up and settles the reply. A newly committed document empties m_owed, so answers still
 * under way for the old one are dropped.
 */
#include "shell/gtk/calls_gtk.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "json.hpp"
#include "shell/gtk/scheme_gtk.hpp"
#include "shell/gtk/ui_thread_gtk.hpp"

namespace app::gtk {
namespace {

using UserScriptPtr = RefPtr<WebKitUserScript, webkit_user_script_ref, webkit_user_script_unref>;

/// The answer as the bridge script reads it: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
std::string reply_text(const Answer& answer) {
    // Text with broken UTF-8 is dumped with replacement characters; the default mode would throw
    // and the call would stay unanswered.
    Json reply = answer ? Json{{"ok", true}, {"value", answer.value()}} : Json{{"ok", false}, {"error", answer.error()}};
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

/// A string property of a JavaScript object; nothing when it is not one.
std::optional<std::string> string_property(JSCValue* object, const char* name) {
    // A missing property reads as undefined, which is no string either, so both cases give
    // nothing.
    const GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, name));
    if (!jsc_value_is_string(value.get())) return std::nullopt;
    const GCharPtr text(jsc_value_to_string(value.get()));
    return std::string(text.get());
}

}  // namespace

// Must be owned by a shared_ptr: answers find their way back through weak_from_this, and without
// an owner each would be dropped silently.
CallDelivery::CallDelivery(Dispatcher& dispatcher) : m_dispatcher(dispatcher) {}

GObjectPtr<WebKitUserContentManager> CallDelivery::content_manager(const std::string& bridge_script) {
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    const std::string signal = std::string("script-message-with-reply-received::") + bridge_handler;
    // Connected before the handler is registered, so no message can come in unheard. The signal
    // holds a bare pointer to this object, which must still exist whenever it fires.
    g_signal_connect(content.get(), signal.c_str(), G_CALLBACK(on_call), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), bridge_handler,
                                                                           bridge_world);
    // The script, and with it the handler, only in the top frame of our own pages.
    const std::string allowed = std::string(app_origin) + "/*";
    // The list has no length argument; the null marks its end.
    const char* allow_list[] = {allowed.c_str(), nullptr};
    const UserScriptPtr script(webkit_user_script_new_for_world(
        bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        bridge_world, allow_list, nullptr));
    webkit_user_content_manager_add_script(content.get(), script.get());
    return content;
}

void CallDelivery::follow_loads(WebKitWebView* view) {
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
}

void CallDelivery::begin_early_calls(const std::vector<EarlyCalls::Call>& calls) {
    m_early_calls = std::make_unique<EarlyCalls>(m_dispatcher, calls);
}

gboolean CallDelivery::on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self) {
    auto& delivery = *static_cast<CallDelivery*>(self);
    std::optional<std::string> name;
    std::optional<std::string> arguments;
    // Any other kind of message leaves both empty and meets the refusal below.
    if (jsc_value_is_object(message)) {
        name = string_property(message, "name");
        arguments = string_property(message, "args");
    }
    constexpr const char* not_json = "the call's arguments are not JSON";
    if (!name || !arguments) {
        webkit_script_message_reply_return_error_message(reply, not_json);
        return TRUE;
    }
    auto args = parse_bounded(*arguments);
    // Only a syntax fault is refused here, before anything is filed in m_owed. Another fault goes
    // on, so that the dispatcher can word the error.
    if (!args && args.error().kind == JsonFault::Kind::syntax) {
        webkit_script_message_reply_return_error_message(reply, not_json);
        return TRUE;
    }

    // Numbers are not reused after a reload, so a late answer to call 3 of the old page cannot
    // settle a call of the new one.
    const std::uint64_t call = delivery.m_next_call++;
    // The answer comes after this handler has returned, so the reply and its script context are
    // kept by references of our own.
    delivery.m_owed.emplace(call, Owed{ReplyPtr::share(reply), GObjectPtr<JSCContext>::share(jsc_value_get_context(message))});
    Dispatcher::Reply answer_page = [weak = delivery.weak_from_this(), call](Answer answer) {
        // The text is built on the thread that answers; only the finished string crosses to the UI
        // thread, where m_owed is used. The weak pointer lets the window close with calls still
        // running.
        post_to_ui([weak, call, text = reply_text(answer)] {
            if (const auto owner = weak.lock()) owner->answer(call, text);
        });
    };
    if (!args) {
        // Nested too deep to read: the command's own argument error.
        delivery.m_dispatcher.dispatch_too_deep(*name, args.error(), std::move(answer_page));
    } else if (!delivery.m_early_calls || !delivery.m_early_calls->take(*name, args.value(), answer_page)) {
        // Reached when there are no early calls or take() declined this one; answer_page was not
        // moved into take(), so it can be handed on here.
        delivery.m_dispatcher.dispatch(*name, args.value(), std::move(answer_page));
    }
    return TRUE;
}

void CallDelivery::answer(std::uint64_t call, const std::string& text) {
    const auto owed = m_owed.find(call);
    if (owed == m_owed.end()) return;  // asked by a page that is gone
    const GObjectPtr<JSCValue> value(jsc_value_new_string(owed->second.context.get(), text.c_str()));
    webkit_script_message_reply_return_value(owed->second.reply.get(), value.get());
    m_owed.erase(owed);
}

void CallDelivery::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    // Until the commit the old document is still in place and may get its answers.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto& delivery = *static_cast<CallDelivery*>(self);
    // A page that reloaded, or went, gets no late answers.
    delivery.m_owed.clear();
    // The early answers are for the first page only: one that loads again
    // (the "reload and check again" button) asks afresh.
    const char* uri = webkit_web_view_get_uri(view);
    // The count rises only for pages on the app origin, whether or not early calls exist. The
    // first such load compares 0 > 0 and keeps them; the second compares 1 > 0 and drops them.
    if (uri != nullptr && std::string_view(uri).starts_with(app_origin) && delivery.m_app_pages_loaded++ > 0 &&
        delivery.m_early_calls) {
        delivery.m_early_calls->drop();
    }
}

}  // namespace app::gtk
