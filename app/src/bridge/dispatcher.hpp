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

    /// Answers an unknown name with "not found" and arguments that do not fit
    /// the command with the argument error; otherwise runs the command. Any
    /// fault on the way (memory, threads) is answered with the command's
    /// abnormal-end answer.
    void dispatch(std::string_view name, const Json& args, Reply reply);

    /// For a call whose arguments nest too deep to be read (`parse_bounded`):
    /// "not found" for an unknown name; the argument error naming the member
    /// the nesting is under, or the command's first parameter when it is
    /// under none; a command without parameters reads nothing of them and runs.
    void dispatch_too_deep(std::string_view name, const JsonFault& fault, Reply reply);

    /// Runs one call and blocks until its answer: for the command line.
    [[nodiscard]] Answer call(std::string_view name, const Json& args);
    /// `dispatch_too_deep`, blocking until its answer.
    [[nodiscard]] Answer call_too_deep(std::string_view name, const JsonFault& fault);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace app
