#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/dispatcher.hpp"

namespace app {

/// Calls the page is known to make the moment it starts, begun by the shell
/// while the window and its web process are still starting up. When the page
/// makes one of them, it takes over that early call's answer instead of
/// starting the work again. Each early call serves one matching call, once,
/// and only while its answer is fresh: a call that comes much later (after an
/// install, say) must see the computer as it is then. This is the one place
/// early answers are kept: the bridge script and the page hold none.
class EarlyCalls {
public:
    /// How long an answer that is in stays good for a matching call.
    static constexpr std::chrono::milliseconds default_lifetime{10'000};

    struct Call {
        std::string name;
        Json args;
    };

    /// Dispatches every call at once; `dispatcher` must outlive the calls.
    EarlyCalls(Dispatcher& dispatcher, const std::vector<Call>& calls,
               std::chrono::milliseconds lifetime = default_lifetime);
    ~EarlyCalls();
    EarlyCalls(const EarlyCalls&) = delete;
    EarlyCalls& operator=(const EarlyCalls&) = delete;

    /// When an early call with this name and these arguments is still
    /// untaken and fresh, takes it: `reply` is moved from and gets its answer
    /// (right away when it is already in), and the result is true. Otherwise
    /// `reply` is left alone, the result is false and the caller dispatches
    /// the call itself. Any thread.
    bool take(std::string_view name, const Json& args, Dispatcher::Reply& reply);

    /// Drops the calls nobody took: a page that loads again asks afresh.
    void drop();

private:
    struct Slot;
    std::vector<std::shared_ptr<Slot>> m_slots;
    std::chrono::milliseconds m_lifetime;
};

/// The calls the page makes at start, read from the build's list (the
/// interface build writes it as shell/startup-calls.json: a JSON array of
/// {"name": string, "args": object}). Nothing when the text is not such a
/// list: the page then makes its calls without early answers.
[[nodiscard]] std::vector<EarlyCalls::Call> startup_calls_from_json(std::string_view text);

}  // namespace app
