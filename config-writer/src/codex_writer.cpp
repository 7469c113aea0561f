#include <string>

#include "config_writer/safe_write.hpp"
#include "config_writer/toml_document.hpp"
#include "config_writer/writers.hpp"
#include "guard.hpp"
#include "relay_checks.hpp"
#include "relay_edits.hpp"

namespace config_writer {

common::Expected<std::string, ConfigError> edit_codex_text(const std::optional<std::string>& current,
                                                           const RelayConfig& config) {
    auto parsed = TomlDocument::parse(current.value_or(std::string()));
    if (!parsed) return common::Unexpected{ConfigError::toml(parsed.error())};
    TomlDocument& document = *parsed;

    const TomlPath providers{"model_providers"};
    const TomlPath custom{"model_providers", "custom"};
    if (document.kind(providers) == TomlDocument::Kind::other) {
        return common::Unexpected{ConfigError::shape("codex model_providers 不是 table")};
    }
    if (document.kind(custom) == TomlDocument::Kind::other) {
        return common::Unexpected{ConfigError::shape("codex model_providers.custom 不是 table")};
    }

    document.set({}, "model_provider", std::string("custom"));
    document.make_implicit(providers);
    document.set(custom, "name", std::string("velnor"));
    // Codex posts to base_url + "/responses"; the relay serves it under /v1.
    document.set(custom, "base_url", config.base_url + "/v1");
    document.set(custom, "wire_api", std::string("responses"));
    document.set(custom, "http_headers",
                 std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer " + config.api_key}});
    if (config.model) document.set({}, "model", *config.model);

    auto text = document.render();
    if (!text) return common::Unexpected{ConfigError::toml(text.error())};
    return std::move(*text);
}

WriteResult write_codex_relay(const std::filesystem::path& path, const RelayConfig& config) {
    return guarded<WriteResult>([&]() -> WriteResult {
        if (auto refused = relay_with_nul(config)) return common::Unexpected{std::move(*refused)};
        return safe_update(path, [&](const std::optional<std::string>& current) { return edit_codex_text(current, config); });
    });
}

}  // namespace config_writer
