#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace app {

/// Events on their way to the page, gathered so that one script call carries
/// every event that arrived since the last one. A page that got one call per
/// event (an installer printing 50,000 lines) spent seconds on the calls
/// alone and could not paint meanwhile.
///
/// `add` from any thread; `take` from the thread that delivers to the page.
class EventBatch {
public:
    /// Queues one event (its payload already JSON text). True when the batch
    /// was empty, i.e. the caller must schedule a delivery.
    bool add(std::string_view channel, std::string_view payload_json);

    /// The queued events as a JSON array of [channel, payload] pairs, in
    /// arrival order, and an empty batch; "" when nothing was queued.
    [[nodiscard]] std::string take();

private:
    std::mutex m_mutex;
    std::string m_pairs;  ///< "[c,p],[c,p]": the array's contents so far
};

}  // namespace app
