#pragma once

#include <sstream>

#include "bridge/dispatcher.hpp"
#include "shell/headless.hpp"
#include "engine/settings.hpp"

namespace apptest {

/// The real command table over a headless application with the given settings.
class Harness {
public:
    explicit Harness(engine::Settings settings)
        : m_application(std::move(settings), m_events), m_dispatcher(app::command_table(), m_application) {}

    [[nodiscard]] app::Answer call(std::string_view name, const app::Json& args = app::Json::object()) {
        return m_dispatcher.call(name, args);
    }

private:
    std::ostringstream m_events;
    app::HeadlessApplication m_application;
    app::Dispatcher m_dispatcher;
};

}  // namespace apptest
