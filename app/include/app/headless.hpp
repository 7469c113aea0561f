#pragma once

#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>

#include "app/application.hpp"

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

/// `harbix invoke COMMAND [JSON-ARGS]`: runs one command, prints its answer as
/// JSON on `out` and returns the exit status (0 answered, 1 error text,
/// 2 unusable command line).
int run_invoke(int argc, char** argv, std::ostream& out, std::ostream& err);

/// The folder of bundled resources: "resources" beside the executable, or
/// "share/harbix" in its install prefix; nothing when neither exists.
[[nodiscard]] std::optional<std::filesystem::path> locate_resource_dir();

}  // namespace app
