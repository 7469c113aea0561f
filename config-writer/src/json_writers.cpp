// The writers whose files are JSON: Claude Code's settings and state files,
// and OpenClaw's configuration.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>
#include <optional>
#include <string>

#include "config_writer/config_file.hpp"
#include "config_writer/json5.hpp"
#include "config_writer/json_input.hpp"
#include "config_writer/json_output.hpp"
#include "config_writer/relay_entries.hpp"
#include "config_writer/safe_write.hpp"
#include "config_writer/writers.hpp"
#include "guard.hpp"
#include "io_failure.hpp"
#include "json_member_scan.hpp"
#include "safe_write_core.hpp"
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

/// Models Harbix lists for OpenClaw beside the one chosen: the ones chosen
/// before, so switching back in OpenClaw itself works, but never without end.
constexpr std::size_t earlier_models_kept = 4;

/// An entry as Harbix adds it, `{"id": m, "name": m}` and nothing else: one
/// the user wrote or filled in has more or other members.
bool added_by_us(const Json& entry) {
    return entry.is_object() && entry.size() == 2 && entry.contains("id") && entry["id"].is_string() &&
           entry.contains("name") && entry["name"] == entry["id"];
}

/// Whether the default agent names "<provider>/<model>" besides as its
/// primary: among its fallbacks or its allowed models.
bool referenced(const Json& document, const std::string& provider, const std::string& model) {
    const std::string name = provider + "/" + model;
    const auto agents = document.find("agents");
    if (agents == document.end() || !agents->is_object()) return false;
    const auto defaults = agents->find("defaults");
    if (defaults == agents->end() || !defaults->is_object()) return false;
    if (const auto allowed = defaults->find("models"); allowed != defaults->end() && allowed->is_object() &&
                                                       allowed->contains(name)) {
        return true;
    }
    const auto chosen = defaults->find("model");
    if (chosen == defaults->end() || !chosen->is_object()) return false;
    const auto fallbacks = chosen->find("fallbacks");
    if (fallbacks == chosen->end() || !fallbacks->is_array()) return false;
    return std::find(fallbacks->begin(), fallbacks->end(), Json(name)) != fallbacks->end();
}

/// Drops the oldest (first listed) of the entries Harbix added beyond
/// `earlier_models_kept`, besides `model`; the user's own entries and any
/// the agent still names stay.
void bound_added_models(Json& offered, const Json& document, const std::string& provider, const std::string& model) {
    std::vector<std::size_t> ours;
    for (std::size_t index = 0; index < offered.size(); ++index) {
        const Json& entry = offered[index];
        if (!added_by_us(entry) || entry["id"] == model) continue;
        if (referenced(document, provider, entry["id"].get<std::string>())) continue;
        ours.push_back(index);
    }
    if (ours.size() <= earlier_models_kept) return;
    const std::size_t dropped = ours.size() - earlier_models_kept;
    for (std::size_t index = dropped; index-- > 0;) offered.erase(ours[index]);
}

ConfigError openclaw_shape(const std::string& part) {
    return ConfigError::shape(std::string("openclaw.json 的 ") + part);
}

/// OpenClaw's provider `id` pointed at the relay, offering the model.
std::optional<ConfigError> set_openclaw_provider(Json& document, const std::string& id, const RelayConfig& config) {
    Json* models = object_member(document, "models");
    if (!models) return openclaw_shape("models 不是对象");
    Json* providers = object_member(*models, "providers");
    if (!providers) return openclaw_shape("models.providers 不是对象");
    Json* custom = object_member(*providers, id.c_str());
    if (!custom) return openclaw_shape("models.providers." + id + " 不是对象");
    if (!custom->contains("models")) (*custom)["models"] = Json::array();
    Json& offered = (*custom)["models"];
    if (!offered.is_array()) return openclaw_shape("models.providers." + id + ".models 不是数组");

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
    bound_added_models(offered, document, id, model);
    return std::nullopt;
}

/// The default agent's model: "<id>/<model>", its fallbacks kept.
std::optional<ConfigError> set_openclaw_default_model(Json& document, const std::string& id,
                                                      const RelayConfig& config) {
    Json* agents = object_member(document, "agents");
    if (!agents) return openclaw_shape("agents 不是对象");
    Json* defaults = object_member(*agents, "defaults");
    if (!defaults) return openclaw_shape("agents.defaults 不是对象");
    const std::string primary = id + "/" + *config.model;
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

const std::string_view onboarding_key = "hasCompletedOnboarding";

common::Expected<bool, ConfigError> write_text(int to, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(to, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return common::Unexpected{ConfigError::io(std::strerror(written < 0 ? errno : EIO))};
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

/// Copies Claude Code's state file from `from` to `to` with the onboarding
/// member's value made `true` (or the member added first): false when it
/// is true already. Two reads of the file, never more than a piece of it
/// in memory.
common::Expected<bool, ConfigError> set_onboarding_done(const std::filesystem::path& path, int from, int to) {
    const std::string member = "\"" + std::string(onboarding_key) + "\": true";
    if (from < 0) return write_text(to, "{\n  " + member + "\n}");
    auto span = scan_top_level_member(from, onboarding_key);
    if (!span) return common::Unexpected{std::move(span).error()};
    if (span->blank) return write_text(to, "{\n  " + member + "\n}");
    if (span->value_start && span->value_is_true) return false;
    if (::lseek(from, 0, SEEK_SET) != 0) return common::Unexpected{ConfigError::io(std::strerror(errno))};
    auto copy = [&](std::optional<std::uint64_t> length) -> common::Expected<bool, ConfigError> {
        if (auto failed = copy_bytes(path, from, to, length)) return common::Unexpected{std::move(*failed)};
        return true;
    };
    common::Expected<bool, ConfigError> done = true;
    if (span->value_start) {
        done = copy(*span->value_start);
        if (done) done = write_text(to, "true");
        if (done && ::lseek(from, static_cast<off_t>(span->value_end), SEEK_SET) < 0) {
            return common::Unexpected{ConfigError::io(std::strerror(errno))};
        }
    } else {
        done = copy(span->after_brace);
        if (done) done = write_text(to, "\n  " + member + (span->empty_object ? "\n" : ","));
    }
    if (done) done = copy(std::nullopt);
    if (!done) return done;
    return true;
}

/// Claude Code's one relay: the members of `env` it reads, the others kept.
common::Expected<bool, ConfigError> set_claude_env(Json& document, const RelayConfig& config) {
    if (!document.is_object()) return common::Unexpected{ConfigError::shape("claude settings.json 顶层不是对象")};
    Json* env = object_member(document, "env");
    if (!env) return common::Unexpected{ConfigError::shape("claude settings.json 的 env 不是对象")};
    (*env)["ANTHROPIC_BASE_URL"] = config.base_url;
    (*env)["ANTHROPIC_AUTH_TOKEN"] = config.api_key;
    if (config.model) (*env)["ANTHROPIC_MODEL"] = *config.model;
    return true;
}

Edit claude_edit(const RelayConfig& config) {
    return json_edit(read_json, [config](Json& document) { return set_claude_env(document, config); });
}

Json* openclaw_providers(Json& document) {
    const auto models = document.find("models");
    if (models == document.end() || !models->is_object()) return nullptr;
    const auto providers = models->find("providers");
    return providers != models->end() && providers->is_object() ? &*providers : nullptr;
}

/// The default agent's object member `key`, when there is one.
Json* openclaw_defaults_member(Json& document, const char* key) {
    const auto agents = document.find("agents");
    if (agents == document.end() || !agents->is_object()) return nullptr;
    const auto defaults = agents->find("defaults");
    if (defaults == agents->end() || !defaults->is_object()) return nullptr;
    const auto member = defaults->find(key);
    return member != defaults->end() ? &*member : nullptr;
}

bool names_provider(const Json& reference, const std::string& id) {
    return reference.is_string() && reference.get<std::string>().starts_with(id + "/");
}

/// Renames the default agent's references to models of provider `from`
/// (primary, fallbacks, allowed models) to provider `to`.
void rename_openclaw_references(Json& document, const std::string& from, const std::string& to) {
    const auto renamed = [&](const std::string& reference) { return to + reference.substr(from.size()); };
    if (Json* model = openclaw_defaults_member(document, "model")) {
        if (names_provider(*model, from)) *model = renamed(model->get<std::string>());
        if (model->is_object()) {
            if (auto primary = model->find("primary"); primary != model->end() && names_provider(*primary, from)) {
                *primary = renamed(primary->get<std::string>());
            }
            if (auto fallbacks = model->find("fallbacks"); fallbacks != model->end() && fallbacks->is_array()) {
                for (Json& fallback : *fallbacks) {
                    if (names_provider(fallback, from)) fallback = renamed(fallback.get<std::string>());
                }
            }
        }
    }
    if (Json* allowed = openclaw_defaults_member(document, "models"); allowed && allowed->is_object()) {
        Json kept = Json::object();
        for (auto& [name, value] : allowed->items()) {
            kept[name.starts_with(from + "/") ? renamed(name) : name] = value;
        }
        *allowed = std::move(kept);
    }
}

/// Drops the default agent's references to models of provider `id`: its
/// fallbacks and allowed models, and the primary itself. True when the
/// primary named it (the agent is left without a model).
bool drop_openclaw_references(Json& document, const std::string& id) {
    bool selected = false;
    if (Json* model = openclaw_defaults_member(document, "model")) {
        if (model->is_object()) {
            if (auto primary = model->find("primary"); primary != model->end() && names_provider(*primary, id)) {
                model->erase(primary);
                selected = true;
            }
            if (auto fallbacks = model->find("fallbacks"); fallbacks != model->end() && fallbacks->is_array()) {
                Json kept = Json::array();
                for (const Json& fallback : *fallbacks) {
                    if (!names_provider(fallback, id)) kept.push_back(fallback);
                }
                *fallbacks = std::move(kept);
            }
        } else if (names_provider(*model, id)) {
            document["agents"]["defaults"].erase("model");
            selected = true;
        }
    }
    if (Json* allowed = openclaw_defaults_member(document, "models"); allowed && allowed->is_object()) {
        for (auto it = allowed->begin(); it != allowed->end();) {
            it = it.key().starts_with(id + "/") ? allowed->erase(it) : std::next(it);
        }
    }
    return selected;
}

/// Whether `address` is the relay root `root`, as written now or by earlier
/// versions (with "/v1", trailing slashes).
bool same_root(std::string address, const std::string& root) {
    while (address.ends_with('/')) address.pop_back();
    if (address.ends_with("/v1")) address.resize(address.size() - 3);
    while (address.ends_with('/')) address.pop_back();
    return address == root;
}

/// OpenClaw pointed at the relay's own provider entry. The "custom" provider
/// earlier versions wrote for the same relay becomes that entry, with the
/// agent's references to it.
common::Expected<bool, ConfigError> point_openclaw_document(Json& document, const RelayEntry& relay) {
    if (!document.is_object()) return common::Unexpected{ConfigError::shape("openclaw.json 顶层不是对象")};
    if (Json* providers = openclaw_providers(document); providers && relay.id != "custom") {
        const auto custom = providers->find("custom");
        if (custom != providers->end() && custom->is_object() && custom->contains("baseUrl") &&
            (*custom)["baseUrl"].is_string() && same_root((*custom)["baseUrl"].get<std::string>(), relay.config.base_url)) {
            if (!providers->contains(relay.id)) (*providers)[relay.id] = std::move(*custom);
            providers->erase("custom");
            rename_openclaw_references(document, "custom", relay.id);
        }
    }
    if (auto wrong = set_openclaw_provider(document, relay.id, relay.config)) return common::Unexpected{std::move(*wrong)};
    if (auto wrong = set_openclaw_default_model(document, relay.id, relay.config)) {
        return common::Unexpected{std::move(*wrong)};
    }
    // Earlier versions put the relay in a top-level `model`, which today's
    // OpenClaw refuses along with the whole file; one of any other shape is
    // the user's.
    const auto old = document.find("model");
    if (old != document.end() && old->is_object() && old->contains("provider") && (*old)["provider"] == "custom") {
        document.erase(old);
    }
    return true;
}

}  // namespace

WriteResult PendingWrite::write() const {
    return guarded<WriteResult>([&] { return run(); });
}

common::Expected<PendingWrite, ConfigError> prepare_claude_relay(const std::filesystem::path& path,
                                                                const RelayConfig& config) {
    using Result = common::Expected<PendingWrite, ConfigError>;
    return guarded<Result>([&]() -> Result {
        if (auto refused = relay_with_nul(config)) return common::Unexpected{std::move(*refused)};
        Edit edit = claude_edit(config);
        auto current = read_config_file(path);
        if (!current) return common::Unexpected{std::move(current).error()};
        auto tried = try_edit(*current, edit);
        if (!tried) return common::Unexpected{std::move(tried).error()};
        return PendingWrite{path, [path, edit = std::move(edit)] { return safe_update(path, edit); }};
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
        const auto named = [name](ConfigError error) {
            if (error.kind == ConfigError::Kind::Shape) {
                error.detail = name + " " + error.detail;
            } else if (error.kind != ConfigError::Kind::Refused) {
                error.detail = name + ": " + error.detail;
            }
            return error;
        };
        StreamEdit edit = [named, path](int from, int to) -> common::Expected<bool, ConfigError> {
            auto result = set_onboarding_done(path, from, to);
            if (!result) return common::Unexpected{named(std::move(result).error())};
            return *result;
        };
        // Checked once now, without writing, so an error stops the apply before
        // any file changes.
        int from = -1;
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) {
            if (!S_ISREG(info.st_mode)) return common::Unexpected{named(not_a_regular_file(path, info.st_mode))};
            from = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (from < 0) return common::Unexpected{named(io_failure(path, errno))};
        }
        struct Closer {
            int fd;
            ~Closer() {
                if (fd >= 0) ::close(fd);
            }
        } closer{from};
        if (from >= 0) {
            auto span = scan_top_level_member(from, onboarding_key);
            if (!span) return common::Unexpected{named(std::move(span).error())};
            if (span->value_start && span->value_is_true) return std::optional<PendingWrite>{};
        }
        return std::optional<PendingWrite>{
            PendingWrite{path, [path, edit = std::move(edit)] { return stream_replace(path, edit); }}};
    });
}

WriteResult write_openclaw_relay(const std::filesystem::path& path, const RelayConfig& config) {
    return point_openclaw(path, RelayEntry{"custom", "custom", config});
}

common::Expected<std::string, ConfigError> point_openclaw_text(const std::optional<std::string>& current,
                                                               const RelayEntry& relay) {
    if (auto refused = refused_entry(relay)) return common::Unexpected{std::move(*refused)};
    if (!relay.config.model) return common::Unexpected{ConfigError::shape("openclaw.json 必须选定一个模型")};
    return json_edit(read_json5, [&relay](Json& document) { return point_openclaw_document(document, relay); })(
        current);
}

common::Expected<std::string, ConfigError> remove_openclaw_text(const std::optional<std::string>& current,
                                                                const std::string& id,
                                                                const std::optional<RelayEntry>& fallback) {
    if (fallback) {
        if (auto refused = refused_entry(*fallback)) return common::Unexpected{std::move(*refused)};
        if (!fallback->config.model) {
            return common::Unexpected{ConfigError::shape("openclaw.json 必须选定一个模型")};
        }
    }
    if (!current) return common::Unexpected{nothing_to_remove()};
    return json_edit(read_json5, [&](Json& document) -> common::Expected<bool, ConfigError> {
        if (!document.is_object()) return common::Unexpected{ConfigError::shape("openclaw.json 顶层不是对象")};
        const Json before = document;
        if (auto* providers = openclaw_providers(document)) providers->erase(id);
        const bool was_selected = drop_openclaw_references(document, id);
        if (was_selected && fallback) return point_openclaw_document(document, *fallback);
        return document != before;
    })(current);
}

WriteResult point_openclaw(const std::filesystem::path& path, const RelayEntry& relay) {
    return guarded<WriteResult>([&]() -> WriteResult {
        return safe_update(path, [&](const std::optional<std::string>& current) {
            return point_openclaw_text(current, relay);
        });
    });
}

WriteResult remove_openclaw_entry(const std::filesystem::path& path, const std::string& id,
                                  const std::optional<RelayEntry>& fallback) {
    return guarded<WriteResult>([&]() -> WriteResult {
        return safe_update(path, [&](const std::optional<std::string>& current) {
            return remove_openclaw_text(current, id, fallback);
        });
    });
}

common::Expected<std::string, ConfigError> point_claude_text(const std::optional<std::string>& current,
                                                             const RelayEntry& relay) {
    if (auto refused = refused_entry(relay)) return common::Unexpected{std::move(*refused)};
    return claude_edit(relay.config)(current);
}

common::Expected<std::string, ConfigError> remove_claude_text(const std::optional<std::string>& current,
                                                              const std::function<bool(const std::string&)>& is_removed,
                                                              const std::optional<RelayEntry>& fallback) {
    if (fallback) {
        if (auto refused = refused_entry(*fallback)) return common::Unexpected{std::move(*refused)};
    }
    if (!current) return common::Unexpected{nothing_to_remove()};
    return json_edit(read_json, [&](Json& document) -> common::Expected<bool, ConfigError> {
        if (!document.is_object()) {
            return common::Unexpected{ConfigError::shape("claude settings.json 顶层不是对象")};
        }
        const auto env = document.find("env");
        if (env == document.end()) return false;
        if (!env->is_object()) return common::Unexpected{ConfigError::shape("claude settings.json 的 env 不是对象")};
        const auto address = env->find("ANTHROPIC_BASE_URL");
        if (address == env->end() || !address->is_string() || !is_removed(address->get<std::string>())) return false;
        if (fallback) return set_claude_env(document, fallback->config);
        for (const char* member : {"ANTHROPIC_BASE_URL", "ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_MODEL"}) env->erase(member);
        return true;
    })(current);
}

WriteResult remove_claude_relay(const std::filesystem::path& path,
                                const std::function<bool(const std::string&)>& is_removed,
                                const std::optional<RelayEntry>& fallback) {
    return guarded<WriteResult>([&]() -> WriteResult {
        return safe_update(path, [&](const std::optional<std::string>& current) {
            return remove_claude_text(current, is_removed, fallback);
        });
    });
}

}  // namespace config_writer
