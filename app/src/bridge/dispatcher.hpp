#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "bridge/command.hpp"
#include "home.hpp"

namespace app {

/// Takes calls by name and answers each exactly once, through its reply, from
/// whichever thread finished it. On-the-spot commands run serialised on one
/// command thread (never the caller's), tasks on worker threads.
class Dispatcher {
public:
    using Reply = std::function<void(Answer)>;

    /// Commands see `app` and `home`; by default the home folder this process was given.
    Dispatcher(std::vector<Command> table, Application& app,
               std::optional<std::filesystem::path> home = home_from_environment());
    /// Waits for every call in flight.
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    void dispatch(std::string_view name, const Json& args, Reply reply);

    /// Runs one call and blocks until its answer: for the command line.
    [[nodiscard]] Answer call(std::string_view name, const Json& args);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace app
