// The two writers whose files are JSON objects with one object member to fill.

#include <string>
#include <utility>
#include <vector>

#include "config_writer/json5.hpp"
#include "config_writer/json_output.hpp"
#include "config_writer/safe_write.hpp"
#include "config_writer/writers.hpp"
#include "current_text.hpp"
#include "utf8.hpp"

namespace config_writer {

namespace {

struct JsonTarget {
    const char* member;
    const char* top_shape_message;
    const char* member_shape_message;
};

WriteResult fill_member(const std::filesystem::path& path, nlohmann::json document, const JsonTarget& target,
                        const std::vector<std::pair<const char*, std::string>>& entries) {
    if (!document.is_object()) return common::Unexpected{ConfigError::shape(target.top_shape_message)};
    if (!document.contains(target.member)) document[target.member] = nlohmann::json::object();
    auto& member = document[target.member];
    if (!member.is_object()) return common::Unexpected{ConfigError::shape(target.member_shape_message)};
    for (const auto& [key, value] : entries) member[key] = value;
    auto text = json_output(document);
    if (!text) return common::Unexpected{ConfigError::json(text.error())};
    return safe_write(path, *text);
}

}  // namespace

WriteResult write_claude_relay(const std::filesystem::path& path, const RelayConfig& config) {
    auto current = read_current_text(path);
    if (!current) return common::Unexpected{std::move(current).error()};
    nlohmann::json document = nlohmann::json::object();
    if (*current && !utf8::is_blank(**current)) {
        try {
            document = nlohmann::json::parse(**current);
        } catch (const nlohmann::json::exception& error) {
            return common::Unexpected{ConfigError::json(error.what())};
        }
    }
    std::vector<std::pair<const char*, std::string>> entries{
        {"ANTHROPIC_BASE_URL", config.base_url},
        {"ANTHROPIC_AUTH_TOKEN", config.api_key},
    };
    if (config.model) entries.emplace_back("ANTHROPIC_MODEL", *config.model);
    return fill_member(path, std::move(document),
                       {"env", "claude settings.json 顶层不是对象", "claude settings.json 的 env 不是对象"},
                       entries);
}

WriteResult write_openclaw_relay(const std::filesystem::path& path, const RelayConfig& config) {
    auto current = read_current_text(path);
    if (!current) return common::Unexpected{std::move(current).error()};
    nlohmann::json document = nlohmann::json::object();
    if (*current && !utf8::is_blank(**current)) {
        auto parsed = parse_json5(**current);
        if (!parsed) return common::Unexpected{ConfigError::json5(parsed.error())};
        document = std::move(*parsed);
    }
    return fill_member(path, std::move(document),
                       {"model", "openclaw.json 顶层不是对象", "openclaw.json 的 model 不是对象"},
                       {{"provider", "custom"}, {"baseUrl", config.base_url}, {"apiKey", config.api_key}});
}

}  // namespace config_writer
