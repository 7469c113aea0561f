#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/settings.hpp"

namespace app {

/// JSON with fields kept in the order they were written: answers and events.
using Json = nlohmann::ordered_json;

/// The running application as commands see it: settings, events, desktop
/// notifications and the resource folder. Every member may be called from any
/// thread.
class Application {
public:
    virtual ~Application() = default;

    [[nodiscard]] virtual const engine::Settings& settings() const = 0;
    /// Sends one event to every listener of the channel. Never fails.
    virtual void emit(std::string_view channel, const Json& payload) = 0;
    /// Posts a desktop notification; a failure to post is ignored.
    virtual void notify(std::string_view title, std::string_view body) = 0;
    /// The folder of the application's bundled resources, when the shell knows it.
    [[nodiscard]] virtual std::optional<std::filesystem::path> resource_dir() const = 0;
};

}  // namespace app
