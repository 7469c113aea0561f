// The writers whose files are JSON: Claude Code's settings and state files,
// and OpenClaw's configuration.

#include <functional>
#include <optional>
#include <string>

#include "config_writer/config_file.hpp"
#include "config_writer/json5.hpp"
#include "config_writer/json_input.hpp"
#include "config_writer/json_output.hpp"
#include "config_writer/safe_write.hpp"
#include "config_writer/writers.hpp"
#include "guard.hpp"
#include "relay_checks.hpp"
#include "utf8.hpp"

namespace config_writer {

namespace {

using Json = nlohmann::json;
using Parse = common::Expected<Json, ConfigError> (*)(std::string_view);

common::Expected<Json, ConfigError> read_json(std::string_view text) {
    auto parsed = parse_json(text);
    if (!parsed) return common::Unexpected{ConfigError::json(std::move(parsed).error())};
    return std::move(*parsed);
}

common::Expected<Json, ConfigError> read_json5(std::string_view text) {
    auto parsed = parse_json5(text);
    if (!parsed) return common::Unexpected{ConfigError::json5(std::move(parsed).error())};
    return std::move(*parsed);
}

/// A change to a JSON document in place: true when it changed something,
/// false to leave the file exactly as it is; or why the document will not do.
using JsonChange = std::function<common::Expected<bool, ConfigError>(Json&)>;

/// The edit that reads the text as a document (an empty object when the file
/// is missing, empty or blank), changes it and writes it out.
Edit json_edit(Parse parse, JsonChange change) {
    return [parse, change = std::move(change)](
               const std::optional<std::string>& current) -> common::Expected<std::string, ConfigError> {
        Json document = Json::object();
        if (current && !utf8::is_blank(*current)) {
            auto parsed = parse(*current);
            if (!parsed) return common::Unexpected{std::move(parsed).error()};
            document = std::move(*parsed);
        }
        auto changed = change(document);
        if (!changed) return common::Unexpected{std::move(changed).error()};
        if (!*changed && current) return *current;
        auto text = json_output(document);
        if (!text) return common::Unexpected{ConfigError::json(text.error())};
        return std::move(*text);
    };
}

/// Runs the edit once on the file as it is now, to find its errors before
/// anything is written (it runs again, under the folder's lock, when
/// written): true when it would change the file.
common::Expected<bool, ConfigError> try_edit(const std::optional<std::string>& current, const Edit& edit) {
    auto text = edit(current);
    if (!text) return common::Unexpected{std::move(text).error()};
    return !current || *current != *text;
}

/// The object member `key` of `parent`, added empty when absent; nothing
/// when it holds something else.
Json* object_member(Json& parent, const char* key) {
    if (!parent.contains(key)) parent[key] = Json::object();
    Json& member = parent[key];
    return member.is_object() ? &member : nullptr;
}

ConfigError openclaw_shape(const char* part) {
    return ConfigError::shape(std::string("openclaw.json 的 ") + part);
}

/// OpenClaw's provider "custom" pointed at the relay, offering the model.
std::optional<ConfigError> set_openclaw_provider(Json& document, const RelayConfig& config) {
    Json* models = object_member(document, "models");
    if (!models) return openclaw_shape("models 不是对象");
    Json* providers = object_member(*models, "providers");
    if (!providers) return openclaw_shape("models.providers 不是对象");
    Json* custom = object_member(*providers, "custom");
    if (!custom) return openclaw_shape("models.providers.custom 不是对象");
    if (!custom->contains("models")) (*custom)["models"] = Json::array();
    Json& offered = (*custom)["models"];
    if (!offered.is_array()) return openclaw_shape("models.providers.custom.models 不是数组");

    (*custom)["baseUrl"] = config.base_url + "/v1";
    (*custom)["apiKey"] = config.api_key;
    (*custom)["api"] = "openai-completions";
    const std::string& model = *config.model;
    bool listed = false;
    for (Json& entry : offered) {
        if (!entry.is_object() || !entry.contains("id") || entry["id"] != model) continue;
        listed = true;
        // OpenClaw refuses its whole file over an entry without a name.
        if (!entry.contains("name") || !entry["name"].is_string()) entry["name"] = model;
    }
    if (!listed) offered.push_back(Json{{"id", model}, {"name", model}});
    return std::nullopt;
}

/// The default agent's model: "custom/<model>", its fallbacks kept.
std::optional<ConfigError> set_openclaw_default_model(Json& document, const RelayConfig& config) {
    Json* agents = object_member(document, "agents");
    if (!agents) return openclaw_shape("agents 不是对象");
    Json* defaults = object_member(*agents, "defaults");
    if (!defaults) return openclaw_shape("agents.defaults 不是对象");
    const std::string primary = "custom/" + *config.model;
    if (!defaults->contains("model")) (*defaults)["model"] = Json::object();
    Json& model = (*defaults)["model"];
    if (model.is_string()) {
        model = primary;
    } else if (model.is_object()) {
        model["primary"] = primary;
    } else {
        return openclaw_shape("agents.defaults.model 不是对象或字符串");
    }
    return std::nullopt;
}

}  // namespace

WriteResult PendingWrite::write() const {
    return guarded<WriteResult>([&] { return safe_update(path, edit); });
}

common::Expected<PendingWrite, ConfigError> prepare_claude_relay(const std::filesystem::path& path,
                                                                const RelayConfig& config) {
    using Result = common::Expected<PendingWrite, ConfigError>;
    return guarded<Result>([&]() -> Result {
        if (auto refused = relay_with_nul(config)) return common::Unexpected{std::move(*refused)};
        Edit edit = json_edit(read_json, [config](Json& document) -> common::Expected<bool, ConfigError> {
            if (!document.is_object()) {
                return common::Unexpected{ConfigError::shape("claude settings.json 顶层不是对象")};
            }
            Json* env = object_member(document, "env");
            if (!env) return common::Unexpected{ConfigError::shape("claude settings.json 的 env 不是对象")};
            (*env)["ANTHROPIC_BASE_URL"] = config.base_url;
            (*env)["ANTHROPIC_AUTH_TOKEN"] = config.api_key;
            if (config.model) (*env)["ANTHROPIC_MODEL"] = *config.model;
            return true;
        });
        auto current = read_config_file(path);
        if (!current) return common::Unexpected{std::move(current).error()};
        auto tried = try_edit(*current, edit);
        if (!tried) return common::Unexpected{std::move(tried).error()};
        return PendingWrite{path, std::move(edit)};
    });
}

WriteResult write_claude_relay(const std::filesystem::path& path, const RelayConfig& config) {
    auto prepared = prepare_claude_relay(path, config);
    if (!prepared) return common::Unexpected{std::move(prepared).error()};
    return prepared->write();
}

common::Expected<std::optional<PendingWrite>, ConfigError> prepare_claude_onboarding(
    const std::filesystem::path& path) {
    using Result = common::Expected<std::optional<PendingWrite>, ConfigError>;
    return guarded<Result>([&]() -> Result {
        // The file is Claude Code's, not one the user knows: every error says which it is.
        const std::string name = "claude " + utf8::decode_lossy(path.filename().string());
        Edit edit = json_edit(read_json, [name](Json& document) -> common::Expected<bool, ConfigError> {
            if (!document.is_object()) return common::Unexpected{ConfigError::shape(name + " 顶层不是对象")};
            auto& done = document["hasCompletedOnboarding"];
            if (done == true) return false;
            done = true;
            return true;
        });
        Edit named = [name, edit = std::move(edit)](const std::optional<std::string>& current) {
            auto text = edit(current);
            if (!text && text.error().kind != ConfigError::Kind::Shape) {
                ConfigError error = std::move(text).error();
                error.detail = name + ": " + error.detail;
                return common::Expected<std::string, ConfigError>(common::Unexpected{std::move(error)});
            }
            return text;
        };
        auto current = read_config_file(path);
        if (!current) {
            ConfigError error = std::move(current).error();
            error.detail = name + ": " + error.detail;
            return common::Unexpected{std::move(error)};
        }
        auto tried = try_edit(*current, named);
        if (!tried) return common::Unexpected{std::move(tried).error()};
        if (!*tried) return std::optional<PendingWrite>{};
        return std::optional<PendingWrite>{PendingWrite{path, std::move(named)}};
    });
}

WriteResult write_openclaw_relay(const std::filesystem::path& path, const RelayConfig& config) {
    return guarded<WriteResult>([&]() -> WriteResult {
        if (auto refused = relay_with_nul(config)) return common::Unexpected{std::move(*refused)};
        if (!config.model) return common::Unexpected{ConfigError::shape("openclaw.json 必须选定一个模型")};
        return safe_update(path, json_edit(read_json5, [&config](Json& document) -> common::Expected<bool, ConfigError> {
            if (!document.is_object()) {
                return common::Unexpected{ConfigError::shape("openclaw.json 顶层不是对象")};
            }
            if (auto wrong = set_openclaw_provider(document, config)) return common::Unexpected{std::move(*wrong)};
            if (auto wrong = set_openclaw_default_model(document, config)) {
                return common::Unexpected{std::move(*wrong)};
            }
            // Earlier versions put the relay in a top-level `model`, which today's
            // OpenClaw refuses along with the whole file; one of any other shape is
            // the user's.
            const auto old = document.find("model");
            if (old != document.end() && old->is_object() && old->contains("provider") &&
                (*old)["provider"] == "custom") {
                document.erase(old);
            }
            return true;
        }));
    });
}

}  // namespace config_writer
