// Which relay each tool's configuration file points at, so the Connect models
// view can say what is already set up. Only addresses are read and answered;
// keys never leave the files.

#include <filesystem>
#include <optional>
#include <string>

#include <toml++/toml.h>

#include "commands/handlers.hpp"
#include "config_writer/config_file.hpp"
#include "config_writer/json5.hpp"
#include "config_writer/json_input.hpp"
#include "config_writer/toml_document.hpp"
#include "config_writer/yaml_reading.hpp"
#include "engine/relay_address.hpp"
#include "engine/tool.hpp"

namespace app::commands {
namespace {

namespace fs = std::filesystem;
using PlainJson = nlohmann::json;

/// The text at `path` inside a JSON value, when every step is there and it is a string.
std::optional<std::string> text_at(const PlainJson& value, std::initializer_list<const char*> path) {
    const PlainJson* at = &value;
    for (const char* key : path) {
        if (!at->is_object()) return std::nullopt;
        const auto found = at->find(key);
        if (found == at->end()) return std::nullopt;
        at = &*found;
    }
    return at->is_string() ? std::optional<std::string>(at->get<std::string>()) : std::nullopt;
}

std::optional<std::string> claude_code_address(const std::string& text) {
    auto document = config_writer::parse_json(text);
    return document ? text_at(*document, {"env", "ANTHROPIC_BASE_URL"}) : std::nullopt;
}

std::optional<std::string> openclaw_address(const std::string& text) {
    auto document = config_writer::parse_json5(text);
    return document ? text_at(*document, {"models", "providers", "custom", "baseUrl"}) : std::nullopt;
}

/// The base address of the provider Codex is set to use.
std::optional<std::string> codex_address(const std::string& text) {
    // Parsed first by our own document, which refuses nesting too deep to read safely.
    if (!config_writer::TomlDocument::parse(text)) return std::nullopt;
    try {
        const toml::table document = toml::parse(text);
        const auto provider = document["model_provider"].value<std::string>();
        if (!provider) return std::nullopt;
        return document["model_providers"][*provider]["base_url"].value<std::string>();
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
}

/// The relay root the tool's file names; nothing when there is no file, it
/// cannot be read, or it names no usable address.
std::optional<std::string> configured_root(engine::Tool tool, const fs::path& home) {
    const auto path = home / engine::config_dir(tool) / engine::config_file(tool);
    auto text = config_writer::read_config_file(path);
    if (!text || !*text) return std::nullopt;
    std::optional<std::string> address;
    switch (tool) {
        case engine::Tool::claude_code: address = claude_code_address(**text); break;
        case engine::Tool::codex: address = codex_address(**text); break;
        case engine::Tool::openclaw: address = openclaw_address(**text); break;
        case engine::Tool::hermes: address = config_writer::yaml_string_at(**text, {"model", "base_url"}); break;
    }
    if (!address) return std::nullopt;
    auto root = engine::relay_root(*address);
    return root ? std::optional<std::string>(std::move(*root)) : std::nullopt;
}

}  // namespace

Answer configured_relays(const Args&, const Context& context) {
    Json answer = Json::array();
    if (!context.home) return answer;
    for (const auto tool : engine::all_tools) {
        if (auto root = configured_root(tool, *context.home)) {
            answer.push_back(Json{{"id", engine::tool_id(tool)}, {"relay", std::move(*root)}});
        }
    }
    return answer;
}

}  // namespace app::commands
