// Reading a tool's own file for the relay it points at and the keys it
// holds. The address answers "which relay"; the keys only mask what the
// tool prints.

#include "commands/configured_settings.hpp"

#include <nlohmann/json.hpp>

#include "config_writer/config_file.hpp"
#include "config_writer/json5.hpp"
#include "config_writer/json_input.hpp"
#include "config_writer/toml_document.hpp"
#include "config_writer/yaml_reading.hpp"

namespace app::commands {
namespace {

using PlainJson = nlohmann::json;

/// The value at `path` inside a JSON value, when every step is there.
const PlainJson* value_at(const PlainJson& value, std::initializer_list<const char*> path) {
    const PlainJson* at = &value;
    for (const char* key : path) {
        if (!at->is_object()) return nullptr;
        const auto found = at->find(key);
        if (found == at->end()) return nullptr;
        at = &*found;
    }
    return at;
}

std::optional<std::string> text_at(const PlainJson& value, std::initializer_list<const char*> path) {
    const PlainJson* at = value_at(value, path);
    return at && at->is_string() ? std::optional<std::string>(at->get<std::string>()) : std::nullopt;
}

void add_key(std::vector<std::string>& keys, std::optional<std::string> key) {
    if (key && !key->empty()) keys.push_back(std::move(*key));
}

ConfiguredSettings claude_code_settings(const std::string& text) {
    ConfiguredSettings settings;
    auto document = config_writer::parse_json(text);
    if (!document) return settings;
    settings.address = text_at(*document, {"env", "ANTHROPIC_BASE_URL"});
    settings.address_key = text_at(*document, {"env", "ANTHROPIC_AUTH_TOKEN"});
    if (!settings.address_key) settings.address_key = text_at(*document, {"env", "ANTHROPIC_API_KEY"});
    add_key(settings.keys, text_at(*document, {"env", "ANTHROPIC_AUTH_TOKEN"}));
    add_key(settings.keys, text_at(*document, {"env", "ANTHROPIC_API_KEY"}));
    return settings;
}

ConfiguredSettings openclaw_settings(const std::string& text) {
    ConfiguredSettings settings;
    auto document = config_writer::parse_json5(text);
    if (!document) return settings;
    // The provider of the agent's model ("<provider>/<model>"), else the one earlier versions wrote.
    std::string in_use = "custom";
    auto primary = text_at(*document, {"agents", "defaults", "model", "primary"});
    if (!primary) primary = text_at(*document, {"agents", "defaults", "model"});
    if (primary && primary->find('/') != std::string::npos) in_use = primary->substr(0, primary->find('/'));
    if (const PlainJson* providers = value_at(*document, {"models", "providers"}); providers && providers->is_object()) {
        if (const auto found = providers->find(in_use); found != providers->end()) {
            settings.address = text_at(*found, {"baseUrl"});
        }
    }
    if (const PlainJson* providers = value_at(*document, {"models", "providers"}); providers && providers->is_object()) {
        for (const auto& provider : *providers) {
            if (provider.is_object()) add_key(settings.keys, text_at(provider, {"apiKey"}));
        }
    }
    // The key of the provider whose address is the one in use.
    if (const PlainJson* providers = value_at(*document, {"models", "providers"});
        settings.address && providers && providers->is_object()) {
        for (const auto& provider : *providers) {
            if (provider.is_object() && text_at(provider, {"baseUrl"}) == settings.address) {
                settings.address_key = text_at(provider, {"apiKey"});
                break;
            }
        }
    }
    return settings;
}

/// The token of an "Authorization: Bearer …" header.
std::optional<std::string> bearer_token(std::optional<std::string> header) {
    constexpr std::string_view prefix = "Bearer ";
    if (!header) return std::nullopt;
    return header->starts_with(prefix) ? header->substr(prefix.size()) : *header;
}

/// The base address of the provider Codex is set to use, and every
/// provider's key.
ConfiguredSettings codex_settings(const std::string& text) {
    ConfiguredSettings settings;
    // Our own document refuses nesting too deep to read safely.
    auto document = config_writer::TomlDocument::parse(text);
    if (!document) return settings;
    const auto header_token = [&](const std::string& name) {
        return bearer_token(document->string_at({"model_providers", name, "http_headers", "Authorization"}));
    };
    if (const auto provider = document->string_at({"model_provider"})) {
        if (document->is_table({"model_providers", *provider})) settings.provider = *provider;
        settings.address = document->string_at({"model_providers", *provider, "base_url"});
        settings.address_key = header_token(*provider);
        if (!settings.address_key) {
            settings.address_key = document->string_at({"model_providers", *provider, "experimental_bearer_token"});
        }
    }
    for (const auto& name : document->keys_of({"model_providers"})) {
        add_key(settings.keys, header_token(name));
        add_key(settings.keys, document->string_at({"model_providers", name, "experimental_bearer_token"}));
    }
    return settings;
}

/// The providers entry `model.provider` names ("custom:<key>"); nothing
/// for another provider, such as the "custom" earlier versions wrote with
/// its address in `model` itself.
std::optional<std::string> hermes_entry(const std::string& text) {
    const auto provider = config_writer::yaml_string_at(text, {"model", "provider"});
    if (!provider || !provider->starts_with("custom:")) return std::nullopt;
    return provider->substr(std::string_view("custom:").size());
}

ConfiguredSettings hermes_settings(const std::string& text) {
    ConfiguredSettings settings;
    if (const auto entry = hermes_entry(text)) {
        // Hermes takes an entry's address from base_url, or from api or url.
        for (const char* member : {"base_url", "api", "url"}) {
            settings.address = config_writer::yaml_string_at(text, {"providers", *entry, member});
            if (settings.address) break;
        }
        settings.address_key = config_writer::yaml_string_at(text, {"providers", *entry, "api_key"});
    } else {
        settings.address = config_writer::yaml_string_at(text, {"model", "base_url"});
        settings.address_key = config_writer::yaml_string_at(text, {"model", "api_key"});
    }
    add_key(settings.keys, config_writer::yaml_string_at(text, {"model", "api_key"}));
    for (const auto& name : config_writer::yaml_keys_at(text, {"providers"})) {
        add_key(settings.keys, config_writer::yaml_string_at(text, {"providers", name, "api_key"}));
    }
    return settings;
}

}  // namespace

ConfiguredSettings read_configured_settings(engine::Tool tool, const std::filesystem::path& home) {
    const auto path = home / engine::config_dir(tool) / engine::config_file(tool);
    auto text = config_writer::read_config_file(path);
    if (!text || !*text) return {};
    switch (tool) {
        case engine::Tool::claude_code: return claude_code_settings(**text);
        case engine::Tool::codex: return codex_settings(**text);
        case engine::Tool::openclaw: return openclaw_settings(**text);
        case engine::Tool::hermes: return hermes_settings(**text);
    }
    return {};
}

}  // namespace app::commands
