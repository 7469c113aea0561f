#include <string>

#include "config_writer/safe_write.hpp"
#include "config_writer/writers.hpp"
#include "config_writer/yaml_document.hpp"
#include "current_text.hpp"
#include "relay_edits.hpp"
#include "utf8.hpp"

namespace config_writer {

namespace {

std::string api_mode(const std::string& base_url) {
    std::string_view trimmed = base_url;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    constexpr std::string_view suffix = "/anthropic";
    const bool anthropic = trimmed.size() >= suffix.size() &&
                           trimmed.substr(trimmed.size() - suffix.size()) == suffix;
    return anthropic ? "anthropic_messages" : "chat_completions";
}

void set(YamlNode& mapping, const std::string& key, const std::string& value) {
    if (YamlNode* existing = mapping.find(key)) {
        *existing = YamlNode::string(value);
    } else {
        mapping.entries.emplace_back(YamlNode::string(key), YamlNode::string(value));
    }
}

}  // namespace

common::Expected<std::string, ConfigError> edit_hermes_text(const std::optional<std::string>& current,
                                                            const RelayConfig& config) {
    YamlNode document = YamlNode::mapping();
    if (current && !utf8::is_blank(*current)) {
        auto parsed = read_yaml(*current);
        if (!parsed) return common::Unexpected{ConfigError::yaml(parsed.error())};
        document = std::move(*parsed);
    }
    if (document.kind != YamlNode::Kind::mapping) {
        return common::Unexpected{ConfigError::shape("hermes config.yaml 顶层不是 mapping")};
    }
    YamlNode* model = document.find("model");
    if (!model) {
        document.entries.emplace_back(YamlNode::string("model"), YamlNode::mapping());
        model = &document.entries.back().second;
    }
    if (model->kind != YamlNode::Kind::mapping) {
        return common::Unexpected{ConfigError::shape("hermes config.yaml 的 model 不是 mapping")};
    }
    set(*model, "provider", "custom");
    set(*model, "base_url", config.base_url);
    set(*model, "api_mode", api_mode(config.base_url));
    set(*model, "api_key", config.api_key);
    if (config.model) set(*model, "default", *config.model);

    auto text = write_yaml(document);
    if (!text) return common::Unexpected{ConfigError::yaml(text.error())};
    return std::move(*text);
}

WriteResult write_hermes_relay(const std::filesystem::path& path, const RelayConfig& config) {
    auto current = read_current_text(path);
    if (!current) return common::Unexpected{std::move(current).error()};
    auto text = edit_hermes_text(*current, config);
    if (!text) return common::Unexpected{std::move(text).error()};
    return safe_write(path, *text);
}

}  // namespace config_writer
