#pragma once

#include <atomic>
#include <cstddef>
#include <optional>

#include "engine/tool.hpp"

namespace app {

/// One try under way in this process, known to `stop_running_tries` from
/// construction to destruction.
class RunningTry {
public:
    explicit RunningTry(engine::Tool tool);
    RunningTry(const RunningTry&) = delete;
    RunningTry& operator=(const RunningTry&) = delete;
    ~RunningTry();

    [[nodiscard]] engine::Tool tool() const { return m_tool; }
    /// Set once a stop of this try is asked for; never cleared.
    [[nodiscard]] bool stop_asked() const { return m_stop.load(); }
    void ask_stop() { m_stop.store(true); }

private:
    engine::Tool m_tool;
    std::atomic<bool> m_stop{false};
};

/// Asks every try of `tool` running in this process (every try at all when
/// none is named) to stop; answers how many were asked.
std::size_t stop_running_tries(std::optional<engine::Tool> tool);

}  // namespace app
