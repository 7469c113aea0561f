#include <string>

#include "config_writer/relay_entries.hpp"
#include "config_writer/safe_write.hpp"
#include "config_writer/toml_document.hpp"
#include "config_writer/writers.hpp"
#include "guard.hpp"
#include "relay_checks.hpp"
#include "relay_edits.hpp"

namespace config_writer {

namespace {

using Text = common::Expected<std::string, ConfigError>;

/// Whether `address` is the relay root `root`, as written now or by earlier
/// versions (with "/v1", trailing slashes).
bool same_root(std::string address, const std::string& root) {
    while (address.ends_with('/')) address.pop_back();
    if (address.ends_with("/v1")) address.resize(address.size() - 3);
    while (address.ends_with('/')) address.pop_back();
    return address == root;
}

/// Points the document at the relay's entry; the shape errors leave it as it was.
std::optional<ConfigError> point(TomlDocument& document, const RelayEntry& relay) {
    const TomlPath providers{"model_providers"};
    const TomlPath entry{"model_providers", relay.id};
    if (document.kind(providers) == TomlDocument::Kind::other) {
        return ConfigError::shape("codex model_providers 不是 table");
    }
    if (document.kind(entry) == TomlDocument::Kind::other) {
        return ConfigError::shape("codex model_providers." + relay.id + " 不是 table");
    }
    // What earlier versions wrote for this relay becomes its own entry.
    const TomlPath custom{"model_providers", "custom"};
    if (relay.id != "custom" && document.kind(custom) == TomlDocument::Kind::table) {
        const auto address = document.string_at({"model_providers", "custom", "base_url"});
        if (address && same_root(*address, relay.config.base_url)) document.remove(custom);
    }

    document.set({}, "model_provider", relay.id);
    document.make_implicit(providers);
    document.set(entry, "name", relay.name);
    // Codex posts to base_url + "/responses"; the relay serves it under /v1.
    document.set(entry, "base_url", relay.config.base_url + "/v1");
    document.set(entry, "wire_api", std::string("responses"));
    document.set(entry, "http_headers",
                 std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer " + relay.config.api_key}});
    if (relay.config.model) document.set({}, "model", *relay.config.model);
    return std::nullopt;
}

Text rendered(const TomlDocument& document) {
    auto text = document.render();
    if (!text) return common::Unexpected{ConfigError::toml(text.error())};
    return std::move(*text);
}

}  // namespace

Text point_codex_text(const std::optional<std::string>& current, const RelayEntry& relay) {
    if (auto refused = refused_entry(relay)) return common::Unexpected{std::move(*refused)};
    auto document = TomlDocument::parse(current.value_or(std::string()));
    if (!document) return common::Unexpected{ConfigError::toml(document.error())};
    if (auto wrong = point(*document, relay)) return common::Unexpected{std::move(*wrong)};
    return rendered(*document);
}

Text remove_codex_text(const std::optional<std::string>& current, const std::string& id,
                       const std::optional<RelayEntry>& fallback) {
    if (fallback) {
        if (auto refused = refused_entry(*fallback)) return common::Unexpected{std::move(*refused)};
    }
    if (!current) return common::Unexpected{nothing_to_remove()};
    auto document = TomlDocument::parse(*current);
    if (!document) return common::Unexpected{ConfigError::toml(document.error())};
    if (document->kind({"model_providers"}) == TomlDocument::Kind::other) {
        return common::Unexpected{ConfigError::shape("codex model_providers 不是 table")};
    }
    document->remove({"model_providers", id});
    if (document->string_at({"model_provider"}) == id) {
        if (fallback) {
            if (auto wrong = point(*document, *fallback)) return common::Unexpected{std::move(*wrong)};
        } else {
            document->remove({"model_provider"});
        }
    }
    return rendered(*document);
}

common::Expected<std::string, ConfigError> edit_codex_text(const std::optional<std::string>& current,
                                                           const RelayConfig& config) {
    return point_codex_text(current, RelayEntry{"custom", "velnor", config});
}

WriteResult write_codex_relay(const std::filesystem::path& path, const RelayConfig& config) {
    return point_codex(path, RelayEntry{"custom", "velnor", config});
}

WriteResult point_codex(const std::filesystem::path& path, const RelayEntry& relay) {
    return guarded<WriteResult>([&]() -> WriteResult {
        if (auto refused = refused_entry(relay)) return common::Unexpected{std::move(*refused)};
        return safe_update(path, [&](const std::optional<std::string>& current) { return point_codex_text(current, relay); });
    });
}

WriteResult remove_codex_entry(const std::filesystem::path& path, const std::string& id,
                               const std::optional<RelayEntry>& fallback) {
    return guarded<WriteResult>([&]() -> WriteResult {
        return safe_update(path, [&](const std::optional<std::string>& current) {
            return remove_codex_text(current, id, fallback);
        });
    });
}

}  // namespace config_writer
