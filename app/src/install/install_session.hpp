#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/expected.hpp"
#include "engine/tool.hpp"
#include "install/install_runner.hpp"
#include "json.hpp"
#include "sys/fd.hpp"

namespace app {

/// The answer to an install asked for while another one runs.
inline constexpr std::string_view install_busy_text = "已经有一个安装正在进行,请等它结束,或先点「停止安装」。";

/// The lock file that keeps two harbix processes from installing into one
/// home folder at the same time.
[[nodiscard]] std::filesystem::path install_lock_path(const std::filesystem::path& home);

/// This process's installation run: one tool installing at a time, the
/// run's tools and their outcomes, and its events so far, so that a page
/// loaded in the middle of a run shows that run instead of offering another;
/// and the switch that stops it. Every member may be called from any thread.
class InstallSession {
public:
    /// At most this many events are kept; the oldest "log" lines go first.
    static constexpr std::size_t max_kept_events = 5000;

    /// Claims the session for installing `tool` within the run `queue` (the
    /// run's tools in order, holding `tool`). A queue other than the recorded
    /// one, a tool that already has an outcome in it, or a stopped run starts
    /// a new record. Fails with `install_busy_text` while an install is active
    /// here, or in another process holding the lock file.
    [[nodiscard]] common::Expected<common::Done, std::string> begin(
        engine::Tool tool, const std::vector<engine::Tool>& queue,
        const std::optional<std::filesystem::path>& lock_file);

    /// Keeps one event of the active install; its "done" ends the install
    /// with the outcome the event names, as `finish` does.
    void record(const Json& event);

    /// Ends the active install with its outcome, unless its "done" already
    /// did. A stopped run gives every tool of the queue not yet run the
    /// outcome "stopped".
    void finish(engine::Tool tool, const InstallOutcome& outcome);

    /// Stops the active install, and the rest of the run; nothing when no run.
    void request_stop();

    /// Set while a stop is asked for; the steps look at it.
    [[nodiscard]] const std::atomic<bool>& stop_flag() const { return m_stop; }

    /// {"active","tool","queue","outcomes":[{"id","ok","cause"}],"cancelled","events"}.
    [[nodiscard]] Json status() const;

private:
    void finish_locked(engine::Tool tool, const InstallOutcome& outcome);
    void mark_unrun_stopped();

    mutable std::mutex m_mutex;
    std::atomic<bool> m_stop{false};
    bool m_active = false;
    std::optional<engine::Tool> m_tool;
    std::vector<engine::Tool> m_queue;
    std::vector<std::pair<engine::Tool, std::optional<FailureCause>>> m_outcomes;
    bool m_cancelled = false;
    std::deque<Json> m_events;
    sys::Fd m_lock;
};

/// The session of this process.
[[nodiscard]] InstallSession& install_session();

/// Forwards events to the application and keeps them in the session.
class RecordedEvents : public EventSink {
public:
    RecordedEvents(EventSink& events, InstallSession& session) : m_events(events), m_session(session) {}

    void emit(std::string_view channel, const Json& payload) override;

private:
    EventSink& m_events;
    InstallSession& m_session;
};

}  // namespace app
