#include <filesystem>

#include "commands/handlers.hpp"
#include "config_writer/relay_config.hpp"
#include "config_writer/writers.hpp"
#include "engine/tool.hpp"
#include "common/utf8.hpp"

namespace app::commands {
namespace {

config_writer::WriteResult write_for(engine::Tool tool, const std::filesystem::path& path,
                                     const config_writer::RelayConfig& config) {
    switch (tool) {
        case engine::Tool::claude_code: return config_writer::write_claude_relay(path, config);
        case engine::Tool::codex: return config_writer::write_codex_relay(path, config);
        case engine::Tool::openclaw: return config_writer::write_openclaw_relay(path, config);
        case engine::Tool::hermes: return config_writer::write_hermes_relay(path, config);
    }
    return config_writer::write_claude_relay(path, config);
}

}  // namespace

Answer apply_relay(const Args& args, const Context& context) {
    const std::string& id = args.string("id");
    const auto tool = engine::tool_from_id(id);
    if (!tool) return fail(engine::unknown_tool_text(id));
    if (!context.home) return fail("找不到用户目录");
    const auto path = *context.home / engine::config_dir(*tool) / engine::config_file(*tool);
    const auto config = config_writer::RelayConfig{args.string("baseUrl"), args.string("apiKey"), std::nullopt}
                            .with_model(args.optional_string("model"));
    auto written = write_for(*tool, path, config);
    if (!written) return fail("写配置失败:" + written.error().text());
    if (!*written) return Json(nullptr);
    return Json(common::utf8::decode_lossy((*written)->string()));
}

}  // namespace app::commands
