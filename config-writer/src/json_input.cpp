#include "config_writer/json_input.hpp"

#include <cerrno>
#include <cstring>
#include <new>

#include "nesting_depth.hpp"

namespace config_writer {

common::Expected<nlohmann::json, std::string> parse_json(std::string_view text) {
    if (auto why = json_too_deep(text)) return common::Unexpected{std::move(*why)};
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return common::Unexpected{std::string(error.what())};
    } catch (const std::bad_alloc&) {
        return common::Unexpected{std::string(std::strerror(ENOMEM))};
    }
}

}  // namespace config_writer
