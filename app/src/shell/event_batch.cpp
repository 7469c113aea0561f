#include "shell/event_batch.hpp"

#include <nlohmann/json.hpp>

namespace app {

bool EventBatch::add(std::string_view channel, std::string_view payload_json) {
    // The channel is ours and plain ASCII; dumping it still quotes it right.
    const std::string pair = "[" + nlohmann::json(std::string(channel)).dump() + "," + std::string(payload_json) + "]";
    std::lock_guard lock(m_mutex);
    const bool was_empty = m_pairs.empty();
    if (!was_empty) m_pairs += ',';
    m_pairs += pair;
    return was_empty;
}

std::string EventBatch::take() {
    std::string pairs;
    {
        std::lock_guard lock(m_mutex);
        pairs.swap(m_pairs);
    }
    return pairs.empty() ? std::string() : "[" + pairs + "]";
}

}  // namespace app
