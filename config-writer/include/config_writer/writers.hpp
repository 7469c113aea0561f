#pragma once

// The four relay writers. Each reads its file by the shared rule, changes
// only the keys named below, and ends with `safe_write`. A file that cannot
// be read or parsed, or has the wrong shape, is left untouched: no folder,
// backup or temporary file is made.

#include <filesystem>

#include "config_writer/config_error.hpp"
#include "config_writer/relay_config.hpp"

namespace config_writer {

/// TOML: top-level `model_provider` = "custom" (and `model` when given), and a
/// `[model_providers.custom]` section with name, base_url, wire_api and an
/// inline `http_headers` holding only Authorization. Layout and comments of
/// everything else are kept.
[[nodiscard]] WriteResult write_codex_relay(const std::filesystem::path& path, const RelayConfig& config);

/// JSON: `env.ANTHROPIC_BASE_URL`, `env.ANTHROPIC_AUTH_TOKEN` (and
/// `env.ANTHROPIC_MODEL` when given); written back with sorted keys.
[[nodiscard]] WriteResult write_claude_relay(const std::filesystem::path& path, const RelayConfig& config);

/// YAML: `model.provider`, `base_url`, `api_mode`, `api_key` (and `default`
/// when given); mapping order and every scalar's type are kept.
[[nodiscard]] WriteResult write_hermes_relay(const std::filesystem::path& path, const RelayConfig& config);

/// JSON5 in, JSON out: `model.provider`, `model.baseUrl`, `model.apiKey`.
/// The record's model is not used.
[[nodiscard]] WriteResult write_openclaw_relay(const std::filesystem::path& path, const RelayConfig& config);

}  // namespace config_writer
