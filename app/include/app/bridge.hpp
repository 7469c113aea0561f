#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/application.hpp"
#include "common/expected.hpp"

namespace app {

/// One answer to one call: the result as JSON, or the error text.
using Answer = common::Expected<Json, std::string>;

/// Shorthand for a failed answer.
inline common::Unexpected<std::string> fail(std::string text) {
    return common::Unexpected{std::move(text)};
}

/// The JSON kinds a command argument may have.
enum class ArgKind {
    string,           ///< present and a JSON string
    optional_string,  ///< a JSON string, null or absent
    string_array,     ///< present and an array of JSON strings
};

struct Param {
    std::string_view key;
    ArgKind kind;
};

/// Arguments already read and checked against a command's parameters.
class Args {
public:
    using Value = std::variant<std::string, std::optional<std::string>, std::vector<std::string>>;

    void set(std::string_view key, Value value) { m_values[std::string(key)] = std::move(value); }

    /// The value of a `string` parameter. Asking for an undeclared key is a bug.
    [[nodiscard]] const std::string& string(std::string_view key) const;
    /// The value of an `optional_string` parameter; nothing for null or absent.
    [[nodiscard]] const std::optional<std::string>& optional_string(std::string_view key) const;
    /// The value of a `string_array` parameter.
    [[nodiscard]] const std::vector<std::string>& strings(std::string_view key) const;

private:
    [[nodiscard]] const Value& at(std::string_view key) const;
    std::map<std::string, Value, std::less<>> m_values;
};

/// Where a command runs.
enum class RunMode {
    /// One at a time, in arrival order, on the command thread.
    on_the_spot,
    /// On a worker thread of its own; tasks may overlap.
    task,
};

/// One row of the command table.
struct Command {
    std::string_view name;
    RunMode mode;
    /// Read in this order; the first missing or mistyped one ends the call.
    std::vector<Param> params;
    std::function<Answer(const Args&, Application&)> run;
    /// The answer when `run` throws: gets the exception's description. When
    /// unset, the answer is that description as the error text.
    std::function<Answer(std::string_view description)> on_abnormal_end;
};

/// The registered commands, in table order.
[[nodiscard]] std::vector<Command> command_table();

/// "Command <name> not found".
[[nodiscard]] std::string not_found_text(std::string_view name);

/// Checks a call's JSON arguments against the parameters, in order.
[[nodiscard]] common::Expected<Args, std::string> read_args(const Command& command, const Json& args);

/// Takes calls by name and answers each exactly once, through its reply, from
/// whichever thread finished it. On-the-spot commands run serialised on one
/// command thread (never the caller's), tasks on worker threads.
class Dispatcher {
public:
    using Reply = std::function<void(Answer)>;

    Dispatcher(std::vector<Command> table, Application& app);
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
