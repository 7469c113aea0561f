#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/gtk/gobject_gtk.hpp"
#include "shell/page_calls.hpp"

namespace app::gtk {

/// Delivers the page's calls to `PageCalls` and their answers back through
/// WebKitGTK. The bridge script runs in an isolated world of the top frame
/// of our own pages, where alone the handler exists.
class CallDelivery {
public:
    /// `calls` must live as long as any view that uses the content manager.
    explicit CallDelivery(std::shared_ptr<PageCalls> calls);
    CallDelivery(const CallDelivery&) = delete;
    CallDelivery& operator=(const CallDelivery&) = delete;

    /// A content manager for the view: `bridge_script` injected into the
    /// isolated world at document start, and the handler there. This object
    /// must outlive the manager.
    [[nodiscard]] GObjectPtr<WebKitUserContentManager> content_manager(const std::string& bridge_script);

    /// Follows the loads of `view`, which must use that content manager.
    void follow_loads(WebKitWebView* view);

private:
    using ReplyPtr = RefPtr<WebKitScriptMessageReply, webkit_script_message_reply_ref, webkit_script_message_reply_unref>;

    static gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

    std::shared_ptr<PageCalls> m_calls;
};

}  // namespace app::gtk
