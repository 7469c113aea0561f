#include "commands/relay_writes.hpp"

#include "commands/backup_records.hpp"
#include "commands/retention.hpp"
#include "commands/tool_files.hpp"
#include "config_writer/config_file.hpp"
#include "config_writer/writers.hpp"
#include "config_writer/yaml_reading.hpp"
#include "engine/relay_address.hpp"

namespace app::commands {
namespace {

namespace fs = std::filesystem;
using config_writer::RelayEntry;
using config_writer::WriteResult;

/// Notes what made the backup, and keeps the file's backups within bounds.
WriteResult noted(WriteResult written, const fs::path& home, const fs::path& path, const std::string& made_by,
                  const engine::Settings& build) {
    if (written && *written) {
        remember_backup(home, **written, made_by);
        prune_after_write(build, path);
    }
    return written;
}

/// Claude Code's settings, and its own state file marked as past the first
/// start's set-up screens. Both are read and checked before either is
/// written, so a state file that cannot be read stops with nothing
/// changed. The state file goes first: should the settings then fail to be
/// written, all that changed is that the set-up screens are skipped.
WriteResult point_claude_code(const fs::path& home, const RelayEntry& relay, const std::string& made_by,
                              const engine::Settings& build) {
    auto settings = config_writer::prepare_claude_relay(config_path(home, engine::Tool::claude_code), relay.config);
    if (!settings) return common::Unexpected{std::move(settings).error()};
    auto onboarding = config_writer::prepare_claude_onboarding(home / ".claude.json");
    if (!onboarding) return common::Unexpected{std::move(onboarding).error()};
    if (*onboarding) {
        auto written = noted((*onboarding)->write(), home, home / ".claude.json", made_by, build);
        if (!written) return written;
    }
    return settings->write();
}

/// Whether the address a tool is set to is the relay's: its root, or a
/// root whose host gives its id.
bool names_relay(const std::string& address, const RemovedRelay& relay) {
    auto root = engine::relay_root(address);
    return root && (*root == relay.root || engine::relay_id(*root) == relay.id);
}

}  // namespace

common::Expected<RelayEntry, std::string> resolve_relay(const Json& given) {
    const auto text = [&](const char* key) -> std::optional<std::string> {
        const auto found = given.find(key);
        if (found == given.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    if (!given.is_object()) return common::Unexpected{std::string("中转站信息不完整。")};
    auto root = engine::relay_root(text("root").value_or(""));
    if (!root) return common::Unexpected{std::move(root).error()};
    const std::string id = text("id").value_or(engine::relay_id(*root));
    if (!config_writer::valid_relay_id(id)) {
        return common::Unexpected{"中转站的标识只能用小写字母、数字和 -:" + id};
    }
    const auto key = text("key");
    if (!key || key->empty()) return common::Unexpected{std::string("请先填入中转站的密钥。")};
    std::string name = text("name").value_or("");
    if (name.empty()) name = host_of(*root);
    auto config = config_writer::RelayConfig{std::move(*root), *key, std::nullopt}.with_model(text("model"));
    return RelayEntry{id, std::move(name), std::move(config)};
}

WriteResult point_tool(engine::Tool tool, const fs::path& home, const RelayEntry& relay, const std::string& made_by,
                       const engine::Settings& build) {
    const fs::path path = config_path(home, tool);
    WriteResult written = std::optional<fs::path>{};
    switch (tool) {
        case engine::Tool::claude_code: written = point_claude_code(home, relay, made_by, build); break;
        case engine::Tool::codex: written = config_writer::point_codex(path, relay); break;
        case engine::Tool::openclaw: written = config_writer::point_openclaw(path, relay); break;
        case engine::Tool::hermes:
            // The one relay of the single-relay command goes where earlier
            // versions put it, in `model` itself; a saved relay gets an entry.
            written = relay.id == "custom" ? config_writer::write_hermes_relay(path, relay.config)
                                           : config_writer::point_hermes(path, relay);
            break;
    }
    return noted(std::move(written), home, path, made_by, build);
}

WriteResult remove_from_tool(engine::Tool tool, const fs::path& home, const RemovedRelay& relay,
                             const std::optional<RelayEntry>& fallback, const std::string& made_by,
                             const engine::Settings& build) {
    const fs::path path = config_path(home, tool);
    std::error_code ignored;
    if (!fs::exists(path, ignored)) return std::optional<fs::path>{};
    WriteResult written = std::optional<fs::path>{};
    switch (tool) {
        case engine::Tool::claude_code:
            written = config_writer::remove_claude_relay(
                path, [&relay](const std::string& address) { return names_relay(address, relay); }, fallback);
            break;
        case engine::Tool::codex: written = config_writer::remove_codex_entry(path, relay.id, fallback); break;
        case engine::Tool::openclaw: written = config_writer::remove_openclaw_entry(path, relay.id, fallback); break;
        case engine::Tool::hermes:
            written = config_writer::remove_hermes_entry(
                path, relay.id, [&relay](const std::string& address) { return names_relay(address, relay); }, fallback);
            break;
    }
    return noted(std::move(written), home, path, made_by, build);
}

}  // namespace app::commands
