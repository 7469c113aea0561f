#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/settings.hpp"
#include "event_sink.hpp"
#include "json.hpp"

namespace app {

/// The running application as commands see it: settings, events, desktop
/// notifications and the resource folder. Each shell provides one. Every
/// member may be called from any thread.
class Application : public EventSink {
public:
    [[nodiscard]] virtual const engine::Settings& settings() const = 0;
    /// Posts a desktop notification; a failure to post is ignored.
    virtual void notify(std::string_view title, std::string_view body) = 0;
    /// The folder of the application's bundled resources, when the shell knows it.
    [[nodiscard]] virtual std::optional<std::filesystem::path> resource_dir() const = 0;
};

}  // namespace app
