#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "bridge/early_calls.hpp"

namespace app {

/// The name of the isolated script world that alone holds the core's handler,
/// and where the bridge script (ui/src/shell-bridge/) runs.
inline constexpr std::string_view bridge_world = "harbix-bridge";
/// The script message handler's name inside that world
/// (window.webkit.messageHandlers.harbix, as the bridge script expects it).
inline constexpr std::string_view bridge_handler = "harbix";

/// The answer as the bridge script reads it: {"ok":true,"value":...} or
/// {"ok":false,"error":"..."}; text that is not UTF-8 is replaced, never refused.
[[nodiscard]] std::string reply_text(const Answer& answer);

/// The calls of the page on their way to the core and back, the part of call
/// delivery every shell shares. The shell hands over each message its
/// handler gets, with the means to answer it; each call takes a matching
/// early answer, or goes to the dispatcher. An answer reaches only the page
/// that asked: once another document commits, the answers still owed to the
/// one before are dropped. Members run on the UI thread; answers may come
/// from any thread and are carried to the UI thread by the shell's `PostToUi`.
class PageCalls : public std::enable_shared_from_this<PageCalls> {
public:
    /// Gives the page the answer text; called once, on the UI thread.
    using Reply = std::function<void(const std::string& text)>;
    /// Runs a job on the UI thread soon; any thread.
    using PostToUi = std::function<void(std::function<void()>)>;

    /// `dispatcher` must outlive the result.
    [[nodiscard]] static std::shared_ptr<PageCalls> create(Dispatcher& dispatcher, PostToUi post_to_ui);
    PageCalls(const PageCalls&) = delete;
    PageCalls& operator=(const PageCalls&) = delete;

    /// One message of the bridge script: the command's name and its
    /// arguments as JSON text, each nothing when the message had no string
    /// there. When it is not a call, the result is the error text to reject
    /// it with at once, and `reply` is dropped; otherwise the call is on its
    /// way and `reply` gets its answer later, unless the page is gone by then.
    [[nodiscard]] std::optional<std::string> take(const std::optional<std::string>& name,
                                                  const std::optional<std::string>& args, Reply reply);

    /// The view committed a new document at `url`: answers owed to the one
    /// before are dropped, and from the second page of ours on, so are the
    /// early calls nobody took (a page that loads again asks afresh).
    void page_committed(std::string_view url);

    /// Begins the page's start-up calls (`EarlyCalls`).
    void begin_early_calls(const std::vector<EarlyCalls::Call>& calls);

    /// How many answers are owed to the current page.
    [[nodiscard]] std::size_t owed() const { return m_owed.size(); }

private:
    PageCalls(Dispatcher& dispatcher, PostToUi post_to_ui);
    void answer(std::uint64_t call, const std::string& text);

    Dispatcher& m_dispatcher;
    PostToUi m_post_to_ui;
    std::unique_ptr<EarlyCalls> m_early_calls;
    std::map<std::uint64_t, Reply> m_owed;
    std::uint64_t m_next_call = 0;
    unsigned m_app_pages = 0;
};

}  // namespace app
