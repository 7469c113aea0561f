#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace config_writer {

/// How a configuration file is written.
enum class ConfigFormat { json, json5, toml, yaml };

/// "JSON", "JSON5", "TOML", "YAML".
[[nodiscard]] const char* format_name(ConfigFormat format);

/// The settings a text holds, in one value model for every format: tables,
/// mappings and objects as JSON objects, anything else a value compared as
/// a whole (strings stay strings). A blank text is an empty object. Nothing
/// when the text cannot be read in `format` or nests too deep. Never throws.
[[nodiscard]] std::optional<nlohmann::json> settings_tree(ConfigFormat format, std::string_view text);

/// `change_summary` of two texts already read by `settings_tree`.
[[nodiscard]] std::string change_summary(const nlohmann::json& earlier, const nlohmann::json& current);

/// One short plain line saying what the current file changed against an
/// earlier copy of it, by setting names only ("改了 model、base_url;加了
/// model_providers.custom"): a changed setting by its own name, an added or
/// removed one by its whole dotted name. Values never appear, and a name
/// that looks like a key or token is shown as "某项". `current` absent:
/// the file is gone. Texts that cannot be read in `format` are only said
/// to differ. Never fails.
[[nodiscard]] std::string change_summary(ConfigFormat format, std::string_view earlier,
                                         const std::optional<std::string>& current);

}  // namespace config_writer
