// The way back: the backups Harbix left of each tool's configuration file,
// what the file changed since each, and putting one back.

#include <ctime>
#include <filesystem>
#include <string>

#include "commands/handlers.hpp"
#include "commands/retention.hpp"
#include "common/utf8.hpp"
#include "config_writer/backups.hpp"
#include "config_writer/change_summary.hpp"
#include "config_writer/config_file.hpp"
#include "engine/tool.hpp"

namespace app::commands {
namespace {

namespace fs = std::filesystem;

/// Backups listed per tool; retention keeps far fewer.
constexpr std::size_t backups_listed = 100;
/// A backup larger than this is listed without comparing it: real settings
/// files weigh kilobytes, and the list answers at once.
constexpr std::uint64_t largest_compared = 1u << 20;

config_writer::ConfigFormat format_of(engine::Tool tool) {
    switch (tool) {
        case engine::Tool::claude_code: return config_writer::ConfigFormat::json;
        case engine::Tool::codex: return config_writer::ConfigFormat::toml;
        case engine::Tool::openclaw: return config_writer::ConfigFormat::json5;
        case engine::Tool::hermes: return config_writer::ConfigFormat::yaml;
    }
    return config_writer::ConfigFormat::json;
}

fs::path config_path(const fs::path& home, engine::Tool tool) {
    return home / engine::config_dir(tool) / engine::config_file(tool);
}

/// "2025-03-01T14:05:09+08:00": the moment in this computer's time zone.
std::string local_time(std::int64_t seconds) {
    const std::time_t moment = static_cast<std::time_t>(seconds);
    std::tm local{};
    char text[64];
    if (!::localtime_r(&moment, &local) || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0) {
        return "1970-01-01T00:00:00+00:00";
    }
    std::string iso = text;
    // strftime writes the offset as +0800; ISO 8601's extended form is +08:00.
    if (iso.size() >= 5) iso.insert(iso.size() - 2, ":");
    return iso;
}

std::string summary_of(engine::Tool tool, const config_writer::Backup& backup,
                       const common::Expected<std::optional<std::string>, config_writer::ConfigError>& current) {
    if (!current) return "现在的文件读不出来,没法比较";
    if (backup.size > largest_compared) return "这份备份太大,没有比较";
    auto earlier = config_writer::read_config_file(backup.path, largest_compared);
    if (!earlier || !*earlier) return "这份备份读不出来,没法比较";
    return config_writer::change_summary(format_of(tool), **earlier, *current);
}

}  // namespace

void prune_after_write(const engine::Settings& settings, const fs::path& path) {
    const config_writer::Retention retention{settings.backup_keep_newest,
                                             std::chrono::days(settings.backup_keep_days)};
    (void)config_writer::prune_backups(path, retention, std::chrono::system_clock::now());
}

Answer list_backups(const Args& args, const Context& context) {
    const std::string& id = args.string("id");
    const auto tool = engine::tool_from_id(id);
    if (!tool) return fail(engine::unknown_tool_text(id));
    if (!context.home) return fail("找不到用户目录");
    const fs::path path = config_path(*context.home, *tool);
    const auto current = config_writer::read_config_file(path);
    Json answer = Json::array();
    for (const auto& backup : config_writer::list_backups(path, backups_listed)) {
        answer.push_back(Json{{"path", common::utf8::decode_lossy(backup.path.string())},
                              {"time", local_time(backup.seconds)},
                              {"size", backup.size},
                              {"summary", summary_of(*tool, backup, current)}});
    }
    return answer;
}

Answer restore_backup(const Args& args, const Context& context) {
    const std::string& id = args.string("id");
    const auto tool = engine::tool_from_id(id);
    if (!tool) return fail(engine::unknown_tool_text(id));
    if (!context.home) return fail("找不到用户目录");
    const fs::path path = config_path(*context.home, *tool);
    const std::string& backup = args.string("path");
    // A NUL would end the name the system sees before the name checked here.
    if (backup.find('\0') != std::string::npos) {
        return fail("恢复失败:这不是 Harbix 为 " + common::utf8::decode_lossy(path.string()) + " 留下的备份,没有恢复。");
    }
    auto restored = config_writer::restore_backup(path, fs::path(backup));
    if (!restored) return fail("恢复失败:" + restored.error().text());
    if (!*restored) return Json(nullptr);
    prune_after_write(context.application.settings(), path);
    return Json(common::utf8::decode_lossy((*restored)->string()));
}

}  // namespace app::commands
