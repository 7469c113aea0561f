// The two writers whose files are JSON objects with one object member to fill.

#include <string>
#include <utility>
#include <vector>

#include "config_writer/config_file.hpp"
#include "config_writer/json5.hpp"
#include "config_writer/json_input.hpp"
#include "config_writer/json_output.hpp"
#include "config_writer/safe_write.hpp"
#include "config_writer/writers.hpp"
#include "guard.hpp"
#include "relay_checks.hpp"
#include "utf8.hpp"

namespace config_writer {

namespace {

struct JsonTarget {
    const char* member;
    const char* top_shape_message;
    const char* member_shape_message;
};

using Parse = common::Expected<nlohmann::json, ConfigError> (*)(std::string_view);

WriteResult fill_member(const std::filesystem::path& path, const RelayConfig& config, Parse parse,
                        const JsonTarget& target, const std::vector<std::pair<const char*, std::string>>& entries) {
    if (auto refused = relay_with_nul(config)) return common::Unexpected{std::move(*refused)};
    auto current = read_config_file(path);
    if (!current) return common::Unexpected{std::move(current).error()};
    nlohmann::json document = nlohmann::json::object();
    if (*current && !utf8::is_blank(**current)) {
        auto parsed = parse(**current);
        if (!parsed) return common::Unexpected{std::move(parsed).error()};
        document = std::move(*parsed);
    }
    if (!document.is_object()) return common::Unexpected{ConfigError::shape(target.top_shape_message)};
    if (!document.contains(target.member)) document[target.member] = nlohmann::json::object();
    auto& member = document[target.member];
    if (!member.is_object()) return common::Unexpected{ConfigError::shape(target.member_shape_message)};
    for (const auto& [key, value] : entries) member[key] = value;
    auto text = json_output(document);
    if (!text) return common::Unexpected{ConfigError::json(text.error())};
    return safe_write(path, *text);
}

common::Expected<nlohmann::json, ConfigError> read_json(std::string_view text) {
    auto parsed = parse_json(text);
    if (!parsed) return common::Unexpected{ConfigError::json(std::move(parsed).error())};
    return std::move(*parsed);
}

common::Expected<nlohmann::json, ConfigError> read_json5(std::string_view text) {
    auto parsed = parse_json5(text);
    if (!parsed) return common::Unexpected{ConfigError::json5(std::move(parsed).error())};
    return std::move(*parsed);
}

}  // namespace

WriteResult write_claude_relay(const std::filesystem::path& path, const RelayConfig& config) {
    return guarded<WriteResult>([&] {
        std::vector<std::pair<const char*, std::string>> entries{
            {"ANTHROPIC_BASE_URL", config.base_url},
            {"ANTHROPIC_AUTH_TOKEN", config.api_key},
        };
        if (config.model) entries.emplace_back("ANTHROPIC_MODEL", *config.model);
        return fill_member(path, config, read_json,
                           {"env", "claude settings.json 顶层不是对象", "claude settings.json 的 env 不是对象"},
                           entries);
    });
}

WriteResult write_openclaw_relay(const std::filesystem::path& path, const RelayConfig& config) {
    return guarded<WriteResult>([&] {
        return fill_member(path, config, read_json5,
                           {"model", "openclaw.json 顶层不是对象", "openclaw.json 的 model 不是对象"},
                           {{"provider", "custom"}, {"baseUrl", config.base_url}, {"apiKey", config.api_key}});
    });
}

}  // namespace config_writer
