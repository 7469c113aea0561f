#include <filesystem>

#include "commands/handlers.hpp"
#include "commands/retention.hpp"
#include "common/utf8.hpp"
#include "config_writer/relay_config.hpp"
#include "config_writer/writers.hpp"
#include "engine/relay_address.hpp"
#include "engine/tool.hpp"

namespace app::commands {
namespace {

namespace fs = std::filesystem;

const char* const openclaw_needs_model = "写配置失败:OpenClaw 必须选定一个模型才能用,请先在上面选好模型再配置。";

/// Claude Code's settings, and its own state file marked as past the first
/// start's set-up screens. Both are read and checked before either is
/// written, so a state file that cannot be read stops the apply with nothing
/// changed. The state file goes first: should the settings then fail to be
/// written, all that changed is that the set-up screens are skipped.
config_writer::WriteResult write_claude_code(const fs::path& home, const fs::path& settings,
                                             const config_writer::RelayConfig& config) {
    auto relay = config_writer::prepare_claude_relay(settings, config);
    if (!relay) return common::Unexpected{std::move(relay).error()};
    auto onboarding = config_writer::prepare_claude_onboarding(home / ".claude.json");
    if (!onboarding) return common::Unexpected{std::move(onboarding).error()};
    if (*onboarding) {
        auto written = (*onboarding)->write();
        if (!written) return common::Unexpected{std::move(written).error()};
    }
    return relay->write();
}

config_writer::WriteResult write_for(engine::Tool tool, const fs::path& home, const fs::path& path,
                                     const config_writer::RelayConfig& config) {
    switch (tool) {
        case engine::Tool::claude_code: return write_claude_code(home, path, config);
        case engine::Tool::codex: return config_writer::write_codex_relay(path, config);
        case engine::Tool::openclaw: return config_writer::write_openclaw_relay(path, config);
        case engine::Tool::hermes: return config_writer::write_hermes_relay(path, config);
    }
    return write_claude_code(home, path, config);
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
    const auto config = config_writer::RelayConfig{std::move(*root), args.string("apiKey"), std::nullopt}
                            .with_model(args.optional_string("model"));
    if (*tool == engine::Tool::openclaw && !config.model) return fail(openclaw_needs_model);
    const auto path = *context.home / engine::config_dir(*tool) / engine::config_file(*tool);
    auto written = write_for(*tool, *context.home, path, config);
    if (!written) return fail("写配置失败:" + written.error().text());
    if (!*written) return Json(nullptr);
    prune_after_write(context.application.settings(), path);
    if (*tool == engine::Tool::claude_code) prune_after_write(context.application.settings(), *context.home / ".claude.json");
    return Json(common::utf8::decode_lossy((*written)->string()));
}

}  // namespace app::commands
