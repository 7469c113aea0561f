#include "bridge/early_calls.hpp"

#include <chrono>
#include <mutex>
#include <optional>

namespace app {

struct EarlyCalls::Slot {
    explicit Slot(Call early) : call(std::move(early)) {}

    const Call call;
    std::mutex mutex;
    bool taken = false;
    std::optional<Answer> answer;  // in, and nobody has taken it yet
    std::chrono::steady_clock::time_point arrived;
    Dispatcher::Reply waiting;  // taken before the answer came in
};

EarlyCalls::EarlyCalls(Dispatcher& dispatcher, const std::vector<Call>& calls, std::chrono::milliseconds lifetime)
    : m_lifetime(lifetime) {
    for (const auto& call : calls) {
        auto slot = m_slots.emplace_back(std::make_shared<Slot>(call));
        dispatcher.dispatch(call.name, call.args, [slot](Answer answer) {
            Dispatcher::Reply reply;
            {
                std::lock_guard lock(slot->mutex);
                if (!slot->waiting) {
                    if (!slot->taken) {
                        slot->answer = std::move(answer);
                        slot->arrived = std::chrono::steady_clock::now();
                    }
                    return;
                }
                reply = std::move(slot->waiting);
            }
            reply(std::move(answer));
        });
    }
}

EarlyCalls::~EarlyCalls() { drop(); }

bool EarlyCalls::take(std::string_view name, const Json& args, Dispatcher::Reply& reply) {
    for (const auto& slot : m_slots) {
        if (slot->call.name != name || slot->call.args != args) continue;
        std::optional<Answer> answer;
        {
            std::lock_guard lock(slot->mutex);
            if (slot->taken) continue;
            slot->taken = true;
            if (slot->answer && std::chrono::steady_clock::now() - slot->arrived > m_lifetime) {
                slot->answer.reset();
                return false;
            }
            if (!slot->answer) {
                slot->waiting = std::move(reply);
                return true;
            }
            answer = std::move(slot->answer);
            slot->answer.reset();
        }
        reply(std::move(*answer));
        return true;
    }
    return false;
}

void EarlyCalls::drop() {
    for (const auto& slot : m_slots) {
        std::lock_guard lock(slot->mutex);
        slot->taken = true;
        slot->answer.reset();
    }
}

std::vector<EarlyCalls::Call> page_startup_calls(const engine::Settings& settings) {
    return {
        {"diagnose_connectivity", Json{{"baseUrl", settings.relay_site_url}}},
        {"detect_all", Json::object()},
    };
}

}  // namespace app
