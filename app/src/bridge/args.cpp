#include <stdexcept>

#include "bridge/command.hpp"

namespace app {

const Args::Value& Args::at(std::string_view key) const {
    const auto found = m_values.find(key);
    if (found == m_values.end()) {
        throw std::logic_error("argument not declared: " + std::string(key));
    }
    return found->second;
}

const std::string& Args::string(std::string_view key) const {
    return std::get<std::string>(at(key));
}

const std::optional<std::string>& Args::optional_string(std::string_view key) const {
    return std::get<std::optional<std::string>>(at(key));
}

const std::vector<std::string>& Args::strings(std::string_view key) const {
    return std::get<std::vector<std::string>>(at(key));
}

const Json& Args::object(std::string_view key) const {
    return std::get<Json>(at(key));
}

std::string not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(reason);
}

common::Expected<Args, std::string> read_args(const Command& command, const Json& args) {
    Args values;
    for (const Param& param : command.params) {
        const std::string key(param.key);
        const bool present = args.is_object() && args.contains(key);
        const bool optional = param.kind == ArgKind::optional_string ||
                              param.kind == ArgKind::optional_string_array || param.kind == ArgKind::optional_object;
        if (!present && !optional) {
            return fail(invalid_args_text(key, command.name,
                                          "command " + std::string(command.name) + " missing required key " + key));
        }
        try {
            switch (param.kind) {
                case ArgKind::string:
                    values.set(key, args.at(key).get<std::string>());
                    break;
                case ArgKind::optional_string:
                    if (!present || args.at(key).is_null()) {
                        values.set(key, std::optional<std::string>{});
                    } else {
                        values.set(key, std::optional<std::string>{args.at(key).get<std::string>()});
                    }
                    break;
                case ArgKind::string_array:
                    values.set(key, args.at(key).get<std::vector<std::string>>());
                    break;
                case ArgKind::optional_string_array:
                    if (!present || args.at(key).is_null()) {
                        values.set(key, std::vector<std::string>{});
                    } else {
                        values.set(key, args.at(key).get<std::vector<std::string>>());
                    }
                    break;
                case ArgKind::object:
                case ArgKind::optional_object: {
                    const Json given = present ? args.at(key) : Json(nullptr);
                    if (!given.is_object() && !(param.kind == ArgKind::optional_object && given.is_null())) {
                        return fail(invalid_args_text(key, command.name,
                                                      std::string("type must be object, but is ") + given.type_name()));
                    }
                    values.set(key, given);
                    break;
                }
                case ArgKind::string_or_object: {
                    const Json& given = args.at(key);
                    if (!given.is_object() && !given.is_string()) {
                        return fail(invalid_args_text(
                            key, command.name, std::string("type must be string or object, but is ") + given.type_name()));
                    }
                    values.set(key, given);
                    break;
                }
            }
        } catch (const nlohmann::json::exception& error) {
            return fail(invalid_args_text(key, command.name, reader_message(error)));
        }
    }
    return values;
}

}  // namespace app
