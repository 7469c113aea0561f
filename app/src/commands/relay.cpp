#include <filesystem>

#include "commands/backup_records.hpp"
#include "commands/handlers.hpp"
#include "commands/relay_writes.hpp"
#include "commands/tool_files.hpp"
#include "common/utf8.hpp"
#include "config_writer/relay_config.hpp"
#include "engine/relay_address.hpp"
#include "engine/tool.hpp"
#include "relays/saved_relays.hpp"

namespace app::commands {
namespace {

namespace fs = std::filesystem;

const char* const openclaw_needs_model = "写配置失败:OpenClaw 必须选定一个模型才能用,请先在上面选好模型再配置。";
const char* const openclaw_needs_model_short = "OpenClaw 必须选定一个模型才能用,请先选好模型。";

Json backup_text(const std::optional<fs::path>& backup) {
    return backup ? Json(common::utf8::decode_lossy(backup->string())) : Json(nullptr);
}

/// The one relay of the single-relay command, in the entry earlier versions
/// wrote: "custom", which the try's own Codex settings name. A relay pointed
/// at by its own id later takes that entry over when its root is the same.
config_writer::RelayEntry one_relay(const config_writer::RelayConfig& config) {
    return config_writer::RelayEntry{"custom", "velnor", config};
}

/// One tool's row in a switch's or removal's answer; never a key.
Json tool_row(engine::Tool tool, const config_writer::WriteResult& written) {
    return Json{{"id", engine::tool_id(tool)},
                {"ok", written.has_value()},
                {"text", written ? std::string() : "写配置失败:" + written.error().text()},
                {"backup", written ? backup_text(*written) : Json(nullptr)}};
}

/// A saved relay named by its id (its key read back from where it is
/// kept), or one given whole.
common::Expected<config_writer::RelayEntry, std::string> relay_to_point_at(const Json& given,
                                                                          const std::optional<fs::path>& home) {
    if (!given.is_string()) return resolve_relay(given);
    if (!home) return common::Unexpected{std::string("找不到用户目录")};
    auto saved = relays::find_saved_relay(*home, given.get<std::string>());
    if (!saved) return common::Unexpected{std::move(saved).error()};
    const relays::SavedRelay& relay = saved->relay;
    auto config = config_writer::RelayConfig{relay.root, std::move(saved->key), std::nullopt}.with_model(
        relay.model.empty() ? std::nullopt : std::optional<std::string>(relay.model));
    return config_writer::RelayEntry{relay.id, relay.name, std::move(config)};
}

}  // namespace

Answer apply_relay(const Args& args, const Context& context) {
    const std::string& id = args.string("id");
    const auto tool = engine::tool_from_id(id);
    if (!tool) return fail(engine::unknown_tool_text(id));
    if (!context.home) return fail("找不到用户目录");
    // Every tool's file is written from the relay's root; an address that
    // names no relay is answered in the words the address field uses.
    auto root = engine::relay_root(args.string("baseUrl"));
    if (!root) return fail(std::move(root).error());
    const std::string host = host_of(*root);
    const auto config = config_writer::RelayConfig{std::move(*root), args.string("apiKey"), std::nullopt}
                            .with_model(args.optional_string("model"));
    if (*tool == engine::Tool::openclaw && !config.model) return fail(openclaw_needs_model);
    const auto path = config_path(*context.home, *tool);
    std::error_code ignored;
    const bool existed = fs::exists(path, ignored);
    auto written = point_tool(*tool, *context.home, one_relay(config), "apply_relay", context.application.settings());
    if (!written) return fail("写配置失败:" + written.error().text());
    // A file that existed and has no backup was already as asked: nothing to undo.
    if (*written || !existed) {
        record_apply(*context.home, AppliedFile{*tool, path, *written}, host, config.model.value_or(""));
    }
    return backup_text(*written);
}

Answer switch_relay(const Args& args, const Context& context) {
    auto relay = relay_to_point_at(args.object("relay"), context.home);
    if (!relay) return fail(std::move(relay).error());
    std::vector<engine::Tool> tools;
    for (const auto& id : args.strings("tools")) {
        const auto tool = engine::tool_from_id(id);
        if (!tool) return fail(engine::unknown_tool_text(id));
        tools.push_back(*tool);
    }
    if (!context.home) return fail("找不到用户目录");
    const std::string host = host_of(relay->config.base_url);
    Json rows = Json::array();
    for (const engine::Tool tool : tools) {
        if (tool == engine::Tool::openclaw && !relay->config.model) {
            rows.push_back(Json{{"id", engine::tool_id(tool)}, {"ok", false}, {"text", openclaw_needs_model_short},
                                {"backup", nullptr}});
            continue;
        }
        const auto path = config_path(*context.home, tool);
        std::error_code ignored;
        const bool existed = fs::exists(path, ignored);
        auto written = point_tool(tool, *context.home, *relay, "switch_relay", context.application.settings());
        if (written && (*written || !existed)) {
            record_apply(*context.home, AppliedFile{tool, path, *written}, host, relay->config.model.value_or(""));
        }
        rows.push_back(tool_row(tool, written));
    }
    return rows;
}

Answer remove_relay_entries(const Args& args, const Context& context) {
    const std::string& id = args.string("id");
    if (!config_writer::valid_relay_id(id)) return fail("中转站的标识只能用小写字母、数字和 -:" + id);
    std::optional<config_writer::RelayEntry> fallback;
    if (const Json& given = args.object("fallback"); !given.is_null()) {
        auto resolved = resolve_relay(given);
        if (!resolved) return fail(std::move(resolved).error());
        if (resolved->id == id) return fail("换用的中转站就是要移除的这个。");
        fallback = std::move(*resolved);
    }
    RemovedRelay removed{id, ""};
    if (const auto& given = args.optional_string("root"); given && !given->empty()) {
        auto root = engine::relay_root(*given);
        if (!root) return fail(std::move(root).error());
        removed.root = std::move(*root);
    }
    if (!context.home) return fail("找不到用户目录");
    Json rows = Json::array();
    for (const engine::Tool tool : engine::all_tools) {
        rows.push_back(tool_row(tool, remove_from_tool(tool, *context.home, removed, fallback, "remove_relay_entries",
                                                       context.application.settings())));
    }
    return rows;
}

}  // namespace app::commands
