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
/// install, say) must see the computer as it is then.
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

/// The calls the page makes at start (ui/src/startup.ts): the connectivity
/// diagnosis against the relay and the detection of every tool.
[[nodiscard]] std::vector<EarlyCalls::Call> page_startup_calls(const engine::Settings& settings);

}  // namespace app
