#pragma once

#include <filesystem>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/application.hpp"

namespace app {

/// The application without a window: events become JSON lines on a stream
/// ({"channel":...,"payload":...}), notifications are dropped.
class HeadlessApplication final : public Application {
public:
    HeadlessApplication(engine::Settings settings, std::ostream& events);

    [[nodiscard]] const engine::Settings& settings() const override { return m_settings; }
    void emit(std::string_view channel, const Json& payload) override;
    void notify(std::string_view title, std::string_view body) override;
    [[nodiscard]] std::optional<std::filesystem::path> resource_dir() const override;

private:
    engine::Settings m_settings;
    std::ostream& m_events;
    std::mutex m_mutex;
};

/// The folder of bundled resources: "resources" beside the executable, or
/// "share/harbix" in its install prefix; nothing when neither exists.
[[nodiscard]] std::optional<std::filesystem::path> locate_resource_dir();

}  // namespace app
