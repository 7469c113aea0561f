#pragma once

// Relays kept side by side in each tool's file: every relay has its own
// named entry in the tool's own form, and pointing a tool at a relay
// changes only that entry and the tool's one selector. The user's own
// providers, other relays' entries and (where the format keeps them)
// comments and layout stay as they were. The `*_text` forms are text in,
// text out, for tests and fuzzing; the others read, edit and `safe_write`
// the file, leaving it untouched on any error.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config_writer/config_error.hpp"
#include "config_writer/relay_config.hpp"
#include "config_writer/safe_write.hpp"

namespace config_writer {

/// One relay as the tools' files name it.
struct RelayEntry {
    /// The entry's name in each file: 1 to 63 of a-z, 0-9 and '-', starting
    /// with a letter or digit. Anything else is refused before reading.
    std::string id;
    /// What a tool shows for it (Codex's provider `name`).
    std::string name;
    /// Root, key and model.
    RelayConfig config;
};

[[nodiscard]] bool valid_relay_id(std::string_view id);

/// Codex: `[model_providers.<id>]` (name, base_url root + "/v1", wire_api,
/// an inline `http_headers` with Authorization) and the top-level
/// `model_provider` (and `model` when given). A `[model_providers.custom]`
/// earlier versions wrote for the same root is removed: this entry takes
/// its place.
[[nodiscard]] common::Expected<std::string, ConfigError> point_codex_text(const std::optional<std::string>& current,
                                                                        const RelayEntry& relay);
/// Codex without the entry `id`; a `model_provider` that named it names
/// `fallback` (pointed at as above), or is removed when there is none.
[[nodiscard]] common::Expected<std::string, ConfigError> remove_codex_text(const std::optional<std::string>& current,
                                                                         const std::string& id,
                                                                         const std::optional<RelayEntry>& fallback);
[[nodiscard]] WriteResult point_codex(const std::filesystem::path& path, const RelayEntry& relay);
[[nodiscard]] WriteResult remove_codex_entry(const std::filesystem::path& path, const std::string& id,
                                             const std::optional<RelayEntry>& fallback);

/// OpenClaw (JSON5 in, JSON out): `models.providers.<id>` (baseUrl root +
/// "/v1", apiKey, api, the model in its `models`) and
/// `agents.defaults.model.primary` = "<id>/<model>". A provider "custom" for
/// the same root becomes this entry, the agent's references renamed with it.
/// Refused without a model.
[[nodiscard]] common::Expected<std::string, ConfigError> point_openclaw_text(
    const std::optional<std::string>& current, const RelayEntry& relay);
/// OpenClaw without the provider `id` and the agent's references to it; a
/// primary that named it names `fallback`, or is removed when there is none.
[[nodiscard]] common::Expected<std::string, ConfigError> remove_openclaw_text(
    const std::optional<std::string>& current, const std::string& id, const std::optional<RelayEntry>& fallback);
[[nodiscard]] WriteResult point_openclaw(const std::filesystem::path& path, const RelayEntry& relay);
[[nodiscard]] WriteResult remove_openclaw_entry(const std::filesystem::path& path, const std::string& id,
                                                const std::optional<RelayEntry>& fallback);

/// Hermes (YAML, edited in place): `providers.<id>` (name, base_url root +
/// "/v1", or the root itself for one ending in "/anthropic", api_key,
/// api_mode, default_model) and `model.provider` = "custom:<id>" with
/// `model.api_mode` (and `model.default` when given). A `model` that named
/// a custom endpoint (above all the "custom" earlier versions wrote) loses
/// its `base_url` and `api_key`: the entry takes their place, as in Hermes'
/// own provider switch. Comments, layout and the user's providers are kept
/// byte for byte; the edit is read back and checked before it is given out.
[[nodiscard]] common::Expected<std::string, ConfigError> point_hermes_text(const std::optional<std::string>& current,
                                                                         const RelayEntry& relay);
/// Hermes without the entry `id` (and `providers` itself when that was its
/// last entry); a `model` that named it, or named "custom" at an address
/// `is_removed` says yes to, is pointed at `fallback`, or loses its
/// provider, api_mode, base_url and api_key when there is none.
[[nodiscard]] common::Expected<std::string, ConfigError> remove_hermes_text(
    const std::optional<std::string>& current, const std::string& id,
    const std::function<bool(const std::string&)>& is_removed, const std::optional<RelayEntry>& fallback);
[[nodiscard]] WriteResult point_hermes(const std::filesystem::path& path, const RelayEntry& relay);
[[nodiscard]] WriteResult remove_hermes_entry(const std::filesystem::path& path, const std::string& id,
                                              const std::function<bool(const std::string&)>& is_removed,
                                              const std::optional<RelayEntry>& fallback);

/// Claude Code holds one relay: `env.ANTHROPIC_BASE_URL`, `_AUTH_TOKEN`
/// (and `_MODEL`), the other members of `env` kept.
[[nodiscard]] common::Expected<std::string, ConfigError> point_claude_text(const std::optional<std::string>& current,
                                                                         const RelayEntry& relay);
/// When `is_removed` says yes to the address Claude Code is set to: its
/// relay members set to `fallback`, or removed when there is none.
[[nodiscard]] common::Expected<std::string, ConfigError> remove_claude_text(
    const std::optional<std::string>& current, const std::function<bool(const std::string&)>& is_removed,
    const std::optional<RelayEntry>& fallback);
[[nodiscard]] WriteResult remove_claude_relay(const std::filesystem::path& path,
                                              const std::function<bool(const std::string&)>& is_removed,
                                              const std::optional<RelayEntry>& fallback);

}  // namespace config_writer
