#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "bridge/early_calls.hpp"
#include "shell/gtk/gobject_gtk.hpp"

namespace app::gtk {

/// The name of the isolated script world that alone holds the core's handler.
inline constexpr const char* bridge_world = "harbix-bridge";
/// The script message handler's name inside that world
/// (window.webkit.messageHandlers.harbix, as the bridge script expects it).
inline constexpr const char* bridge_handler = "harbix";

/// Delivers the page's calls to the dispatcher and their answers back. The
/// bridge script (ui/src/shell-bridge/) runs in an isolated world of the top
/// frame of our own pages, where alone the handler exists; each call it
/// passes on takes a matching early answer, or goes to the dispatcher. An
/// answer reaches only the page that asked: once another page commits, the
/// answers still owed to the one before are dropped. Made shared; its
/// members run on the UI thread, answers may come from any thread.
class CallDelivery : public std::enable_shared_from_this<CallDelivery> {
public:
    /// `dispatcher` must outlive this.
    explicit CallDelivery(Dispatcher& dispatcher);
    CallDelivery(const CallDelivery&) = delete;
    CallDelivery& operator=(const CallDelivery&) = delete;

    /// A content manager for the view: `bridge_script` injected into the
    /// isolated world at document start, and the handler there. This object
    /// must outlive the manager.
    [[nodiscard]] GObjectPtr<WebKitUserContentManager> content_manager(const std::string& bridge_script);

    /// Follows the loads of `view`, which must use that content manager.
    void follow_loads(WebKitWebView* view);

    /// Begins the page's start-up calls (`EarlyCalls`): the first page of
    /// ours takes their answers; a page that loads after it asks afresh.
    void begin_early_calls(const std::vector<EarlyCalls::Call>& calls);

private:
    using ReplyPtr = RefPtr<WebKitScriptMessageReply, webkit_script_message_reply_ref, webkit_script_message_reply_unref>;

    /// A call of the current page whose answer is still owed.
    struct Owed {
        ReplyPtr reply;
        GObjectPtr<JSCContext> context;
    };

    static gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    void answer(std::uint64_t call, const std::string& text);

    Dispatcher& m_dispatcher;
    std::unique_ptr<EarlyCalls> m_early_calls;
    std::map<std::uint64_t, Owed> m_owed;
    std::uint64_t m_next_call = 0;
    unsigned m_app_pages_loaded = 0;
};

}  // namespace app::gtk
