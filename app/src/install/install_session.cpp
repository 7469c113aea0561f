#include "install/install_session.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>

#include "install/install_event.hpp"

namespace app {
namespace {

bool contains(const std::vector<std::pair<engine::Tool, std::optional<FailureCause>>>& outcomes, engine::Tool tool) {
    return std::any_of(outcomes.begin(), outcomes.end(), [&](const auto& outcome) { return outcome.first == tool; });
}

/// The lock of the home folder's installs, taken without waiting: nothing
/// when another process holds it. A lock file that cannot be opened (a
/// read-only home, say) does not stop the install.
std::optional<sys::Fd> take_lock(const std::optional<std::filesystem::path>& lock_file) {
    if (!lock_file) {
        return sys::Fd{};
    }
    sys::Fd fd(::open(lock_file->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (!fd.valid()) {
        return sys::Fd{};
    }
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
            if (errno == EWOULDBLOCK) {
                return std::nullopt;
            }
            return sys::Fd{};
        }
    }
    return fd;
}

}  // namespace

std::filesystem::path install_lock_path(const std::filesystem::path& home) { return home / ".qelvo-install.lock"; }

common::Expected<common::Done, std::string> InstallSession::begin(
    engine::Tool tool, const std::vector<engine::Tool>& queue, const std::optional<std::filesystem::path>& lock_file) {
    std::lock_guard lock(m_mutex);
    if (m_active) {
        return common::Unexpected{std::string(install_busy_text)};
    }
    auto held = take_lock(lock_file);
    if (!held) {
        return common::Unexpected{std::string(install_busy_text)};
    }
    m_lock = std::move(*held);
    if (queue != m_queue || contains(m_outcomes, tool) || m_cancelled) {
        m_queue = queue;
        m_outcomes.clear();
        m_events.clear();
        m_cancelled = false;
    }
    m_stop = false;
    m_active = true;
    m_tool = tool;
    return common::Done{};
}

void InstallSession::record(const Json& event) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(event);
    if (m_events.size() > max_kept_events) {
        const auto oldest_log =
            std::find_if(m_events.begin(), m_events.end(), [](const Json& kept) { return kept["kind"] == "log"; });
        m_events.erase(oldest_log != m_events.end() ? oldest_log : m_events.begin());
    }
    // The run is over once "done" is sent: released before anyone hears of
    // it, so a page that starts the next tool at once is not refused.
    if (event["kind"] == "done" && m_active && m_tool) {
        InstallOutcome outcome;
        if (event.contains("cause") && event["cause"].is_string()) {
            outcome.failure = cause_from_name(event["cause"].get<std::string>()).value_or(FailureCause::step_failed);
        }
        finish_locked(*m_tool, outcome);
    }
}

void InstallSession::finish(engine::Tool tool, const InstallOutcome& outcome) {
    std::lock_guard lock(m_mutex);
    if (m_active) {
        finish_locked(tool, outcome);
    }
}

void InstallSession::finish_locked(engine::Tool tool, const InstallOutcome& outcome) {
    m_outcomes.emplace_back(tool, outcome.failure);
    if (m_stop) {
        m_cancelled = true;
        mark_unrun_stopped();
    }
    m_active = false;
    m_tool.reset();
    m_lock.reset();
}

void InstallSession::request_stop() {
    std::lock_guard lock(m_mutex);
    if (m_active) {
        m_stop = true;
        return;
    }
    // Between two tools of a run: the rest of it is not to start.
    if (!m_queue.empty() && m_outcomes.size() < m_queue.size() && !m_cancelled) {
        m_cancelled = true;
        mark_unrun_stopped();
    }
}

void InstallSession::mark_unrun_stopped() {
    for (const auto queued : m_queue) {
        if (!contains(m_outcomes, queued)) {
            m_outcomes.emplace_back(queued, FailureCause::stopped);
        }
    }
}

Json InstallSession::status() const {
    std::lock_guard lock(m_mutex);
    Json queue = Json::array();
    for (const auto tool : m_queue) {
        queue.push_back(engine::tool_id(tool));
    }
    Json outcomes = Json::array();
    for (const auto& [tool, failure] : m_outcomes) {
        outcomes.push_back(Json{{"id", engine::tool_id(tool)},
                                {"ok", !failure},
                                {"cause", failure ? Json(cause_name(*failure)) : Json(nullptr)}});
    }
    Json events = Json::array();
    for (const auto& event : m_events) {
        events.push_back(event);
    }
    return Json{{"active", m_active},
                {"tool", m_tool ? Json(engine::tool_id(*m_tool)) : Json(nullptr)},
                {"queue", std::move(queue)},
                {"outcomes", std::move(outcomes)},
                {"cancelled", m_cancelled},
                {"events", std::move(events)}};
}

InstallSession& install_session() {
    static InstallSession session;
    return session;
}

void RecordedEvents::emit(std::string_view channel, const Json& payload) {
    if (channel == install_log_channel) {
        m_session.record(payload);
    }
    m_events.emit(channel, payload);
}

}  // namespace app
