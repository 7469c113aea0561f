/*
 * Answers questions about a tool's configuration from its already parsed settings tree: which
 * relay host and model it selects, and which of the user's own sections a restore would take
 * entries from. The tools keep these facts under different keys, so the lookups switch on the tool
 * and then read through one path walker that turns a missing or misshapen value into "". Two
 * further functions give the file's location and syntax. Nothing here opens a file or keeps state
 * between calls.
 */
#include "commands/tool_files.hpp"

#include <initializer_list>
#include <string_view>

#include <nlohmann/json.hpp>

namespace app::commands {
namespace {

namespace fs = std::filesystem;
using PlainJson = nlohmann::json;

/// The text at `path`, when every step is an object member and it is a string.
std::string text_at(const PlainJson& value, std::initializer_list<std::string_view> path) {
    // The walk moves a pointer down the tree, so no subtree is copied. A caller cannot tell a
    // missing value from an empty string, since both come back as "".
    const PlainJson* at = &value;
    for (std::string_view key : path) {
        if (!at->is_object()) return "";
        const auto found = at->find(key);
        if (found == at->end()) return "";
        at = &*found;
    }
    return at->is_string() ? at->get<std::string>() : "";
}

// `model` may be an object holding `primary` or a plain string. On the string form the longer path
// stops at a non-object and gives "", which leads to the second lookup.
std::string openclaw_primary(const PlainJson& settings) {
    std::string primary = text_at(settings, {"agents", "defaults", "model", "primary"});
    return primary.empty() ? text_at(settings, {"agents", "defaults", "model"}) : primary;
}

std::string address_in(engine::Tool tool, const PlainJson& settings) {
    switch (tool) {
        case engine::Tool::claude_code: return text_at(settings, {"env", "ANTHROPIC_BASE_URL"});
        case engine::Tool::codex: {
            const std::string provider = text_at(settings, {"model_provider"});
            // The provider's name, read from the file, is itself the next key: with model_provider
            // "x" the address is at model_providers.x.base_url.
            return provider.empty() ? "" : text_at(settings, {"model_providers", provider, "base_url"});
        }
        case engine::Tool::openclaw: {
            // The provider of the agent's model ("<provider>/<model>"), else the one earlier versions wrote.
            const std::string primary = openclaw_primary(settings);
            // The first slash splits the name: "relay/org/model" gives the provider "relay", and a
            // name without a slash falls back to "custom".
            const auto slash = primary.find('/');
            const std::string provider = slash == std::string::npos ? "custom" : primary.substr(0, slash);
            return text_at(settings, {"models", "providers", provider, "baseUrl"});
        }
        case engine::Tool::hermes: {
            // The providers entry "custom:<key>" names, else the address earlier versions wrote in `model`.
            const std::string provider = text_at(settings, {"model", "provider"});
            if (!provider.starts_with("custom:")) return text_at(settings, {"model", "base_url"});
            // 7 is the length of "custom:", so "custom:abc" looks under providers.abc. The view
            // points into `provider`, which lives until the lookup has returned.
            return text_at(settings, {"providers", std::string_view(provider).substr(7), "base_url"});
        }
    }
    return "";
}

/// The sections of each tool's file that hold the user's own plugins and servers.
std::vector<std::string_view> own_sections(engine::Tool tool) {
    switch (tool) {
        case engine::Tool::claude_code: return {"mcpServers", "enabledPlugins", "hooks"};
        case engine::Tool::codex: return {"mcp_servers"};
        case engine::Tool::openclaw: return {"plugins", "mcp"};
        case engine::Tool::hermes: return {"mcp_servers", "plugins"};
    }
    return {};
}

}  // namespace

std::string host_of(std::string_view address) {
    if (const auto scheme = address.find("://"); scheme != std::string_view::npos) address.remove_prefix(scheme + 3);
    address = address.substr(0, address.find_first_of("/?#"));
    // Never the user or password an address may carry.
    if (const auto at = address.rfind('@'); at != std::string_view::npos) address.remove_prefix(at + 1);
    return std::string(address);
}

fs::path config_path(const fs::path& home, engine::Tool tool) {
    return home / engine::config_dir(tool) / engine::config_file(tool);
}

config_writer::ConfigFormat format_of(engine::Tool tool) {
    switch (tool) {
        case engine::Tool::claude_code: return config_writer::ConfigFormat::json;
        case engine::Tool::codex: return config_writer::ConfigFormat::toml;
        case engine::Tool::openclaw: return config_writer::ConfigFormat::json5;
        case engine::Tool::hermes: return config_writer::ConfigFormat::yaml;
    }
    return config_writer::ConfigFormat::json;
}

std::string relay_host_in(engine::Tool tool, const PlainJson& settings) {
    return host_of(address_in(tool, settings));
}

std::string model_in(engine::Tool tool, const PlainJson& settings) {
    switch (tool) {
        case engine::Tool::claude_code: return text_at(settings, {"env", "ANTHROPIC_MODEL"});
        case engine::Tool::codex: return text_at(settings, {"model"});
        case engine::Tool::openclaw: {
            // OpenClaw names a model by its provider: "<provider>/<model>".
            std::string primary = openclaw_primary(settings);
            // Drops the provider and the first slash, so "custom/org/model" gives "org/model"; a
            // name without a slash is kept whole.
            if (const auto slash = primary.find('/'); slash != std::string::npos) primary.erase(0, slash + 1);
            return primary;
        }
        case engine::Tool::hermes: return text_at(settings, {"model", "default"});
    }
    return "";
}

// Entries are compared by name, not by value. With mcp_servers {a} in `earlier` and {a, b} in
// `current` the section is reported because of b; a changed value under a is not.
std::vector<std::string> sections_removed(engine::Tool tool, const PlainJson& earlier, const PlainJson& current) {
    std::vector<std::string> removed;
    if (!current.is_object()) return removed;
    for (std::string_view section : own_sections(tool)) {
        const auto now = current.find(section);
        if (now == current.end()) continue;
        // Stays null when `earlier` is no object or lacks the section, and then each entry of the
        // current section counts as lost.
        const PlainJson* before = nullptr;
        if (earlier.is_object()) {
            const auto found = earlier.find(section);
            if (found != earlier.end()) before = &*found;
        }
        bool lost = false;
        if (now->is_object()) {
            for (const auto& [entry, value] : now->items()) {
                if (!before || !before->is_object() || !before->contains(entry)) lost = true;
            }
        } else if (!now->empty() && !before) {
            // A section that is not an object has no entry names to compare, so it counts when it
            // is non-empty and `earlier` has no such section.
            lost = true;
        }
        if (lost) removed.emplace_back(section);
    }
    return removed;
}

}  // namespace app::commands
