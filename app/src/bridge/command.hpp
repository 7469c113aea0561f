#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/application.hpp"
#include "common/expected.hpp"
#include "json.hpp"

namespace app {

using common::fail;

/// One answer to one call: the result as JSON, or the error text.
using Answer = common::Expected<Json, std::string>;

/// The JSON kinds a command argument may have.
enum class ArgKind {
    string,           ///< present and a JSON string
    optional_string,  ///< a JSON string, null or absent
    string_array,     ///< present and an array of JSON strings
    optional_string_array,  ///< an array of JSON strings, null or absent (read as empty)
    object,           ///< present and a JSON object
    optional_object,  ///< a JSON object, null or absent (read as null)
    string_or_object,  ///< present and a JSON string or object (read as JSON)
};

struct Param {
    std::string_view key;
    ArgKind kind;
};

/// Arguments already read and checked against a command's parameters.
class Args {
public:
    using Value = std::variant<std::string, std::optional<std::string>, std::vector<std::string>, Json>;

    void set(std::string_view key, Value value) { m_values[std::string(key)] = std::move(value); }

    /// The value of a `string` parameter. Asking for an undeclared key is a bug.
    [[nodiscard]] const std::string& string(std::string_view key) const;
    /// The value of an `optional_string` parameter; nothing for null or absent.
    [[nodiscard]] const std::optional<std::string>& optional_string(std::string_view key) const;
    /// The value of a `string_array` or `optional_string_array` parameter.
    [[nodiscard]] const std::vector<std::string>& strings(std::string_view key) const;
    /// The value of an `object` parameter, of an `optional_object` one (null
    /// when not given) or of a `string_or_object` one.
    [[nodiscard]] const Json& object(std::string_view key) const;

private:
    [[nodiscard]] const Value& at(std::string_view key) const;
    std::map<std::string, Value, std::less<>> m_values;
};

/// What a command works with besides its arguments.
struct Context {
    Application& application;
    /// The user's home folder, as the program was given it; nothing when unknown.
    const std::optional<std::filesystem::path>& home;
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
    std::function<Answer(const Args&, const Context&)> run;
    /// The answer when `run` throws, or the call cannot be started for want of
    /// memory or threads: gets the fault's description ("out of memory" for a
    /// failed allocation). When unset, the answer is that description alone.
    std::function<Answer(std::string_view description)> on_abnormal_end;
};

/// The registered commands, in table order.
[[nodiscard]] std::vector<Command> command_table();

/// "invalid args `<key>` for command `<command>`: <reason>".
[[nodiscard]] std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

/// "Command <name> not found".
[[nodiscard]] std::string not_found_text(std::string_view name);

/// Checks a call's JSON arguments against the parameters, in order.
[[nodiscard]] common::Expected<Args, std::string> read_args(const Command& command, const Json& args);

}  // namespace app
