/*
 * Stands in for the application in tests: it hands out fixed settings and keeps each emitted event
 * and notification in the order it came. Recording and reading take one mutex, so code under test
 * may report from other threads while the test looks on.
 */
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/application.hpp"

/// An Application for tests: settings of the test's choosing, events and
/// notifications recorded in order.
class RecordingApplication final : public app::Application {
public:
    explicit RecordingApplication(engine::Settings settings = engine::Settings::defaults())
        : m_settings(std::move(settings)) {}

    const engine::Settings& settings() const override { return m_settings; }
    void emit(std::string_view channel, const app::Json& payload) override {
        std::lock_guard lock(m_mutex);
        // The channel is only a view, so its text is copied to outlive the call.
        m_events.emplace_back(std::string(channel), payload);
    }
    void notify(std::string_view title, std::string_view body) override {
        std::lock_guard lock(m_mutex);
        m_notifications.emplace_back(std::string(title), std::string(body));
    }
    std::optional<std::filesystem::path> resource_dir() const override { return m_resource_dir; }

    // Takes no lock, unlike the recorders, so set it before other threads can ask for the
    // directory.
    void set_resource_dir(std::optional<std::filesystem::path> dir) { m_resource_dir = std::move(dir); }
    std::vector<std::pair<std::string, app::Json>> events() const {
        std::lock_guard lock(m_mutex);
        // Returns a copy made under the lock; a reference could change while the test reads it.
        return m_events;
    }
    std::vector<std::pair<std::string, std::string>> notifications() const {
        std::lock_guard lock(m_mutex);
        return m_notifications;
    }

private:
    engine::Settings m_settings;
    std::optional<std::filesystem::path> m_resource_dir;
    // Mutable because the const readers lock it too.
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, app::Json>> m_events;
    std::vector<std::pair<std::string, std::string>> m_notifications;
};
