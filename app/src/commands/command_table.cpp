#include "bridge/command.hpp"
#include "commands/handlers.hpp"

namespace app {
namespace {

/// An abnormal end answered as the error text `prefix` + the description.
std::function<Answer(std::string_view)> failing_with(std::string_view prefix) {
    return [prefix](std::string_view description) -> Answer {
        return fail(std::string(prefix) + std::string(description));
    };
}

/// For state queries that never fail: an unexpected fault still answers a list.
Answer empty_list(std::string_view) { return Json::array(); }

}  // namespace

std::vector<Command> command_table() {
    constexpr auto spot = RunMode::on_the_spot;
    constexpr auto task = RunMode::task;
    constexpr auto string = ArgKind::string;
    constexpr auto optional_string = ArgKind::optional_string;
    constexpr auto strings = ArgKind::string_array;
    constexpr auto optional_strings = ArgKind::optional_string_array;
    constexpr auto string_or_object = ArgKind::string_or_object;
    constexpr auto optional_object = ArgKind::optional_object;
    // name, where it runs, parameters in reading order, handler, answer when the handler throws
    return {
        {"detect_all", spot, {}, commands::detect_all, commands::nothing_detected},
        {"get_install_plan", spot, {{"id", string}}, commands::get_install_plan, failing_with("生成安装计划失败:")},
        {"run_install", task, {{"id", string}, {"queue", optional_strings}, {"version", optional_string}},
         commands::run_install,
         failing_with("安装任务异常:")},
        {"cancel_install", spot, {}, commands::cancel_install, failing_with("停止安装失败:")},
        {"install_status", spot, {}, commands::install_status, failing_with("读取安装进度失败:")},
        {"check_network", task, {{"ids", strings}}, commands::check_network, empty_list},
        {"diagnose_connectivity", task, {{"baseUrl", string}}, commands::diagnose_connectivity,
         commands::diagnosis_broken_down},
        {"fetch_models", task, {{"baseUrl", string}, {"apiKey", string}}, commands::fetch_models,
         failing_with("拉取任务异常:")},
        {"apply_relay", spot,
         {{"id", string}, {"baseUrl", string}, {"apiKey", string}, {"model", optional_string}},
         commands::apply_relay, failing_with("写配置失败:")},
        {"switch_relay", spot, {{"relay", string_or_object}, {"tools", strings}}, commands::switch_relay,
         failing_with("写配置失败:")},
        {"remove_relay_entries", spot, {{"id", string}, {"root", optional_string}, {"fallback", optional_object}},
         commands::remove_relay_entries, failing_with("写配置失败:")},
        {"try_tool", task, {{"id", string}}, commands::try_tool, failing_with("试用任务异常:")},
        {"cancel_try", spot, {{"id", optional_string}}, commands::cancel_try, failing_with("停止试用失败:")},
        {"configured_relays", spot, {}, commands::configured_relays, empty_list},
        // Tasks: the keychain may take a while (an unlock prompt); the list
        // file is locked for each change, so they need no queue.
        {"list_relays", task, {}, commands::list_relays, failing_with("读取中转站列表失败:")},
        {"save_relay", task,
         {{"baseUrl", string}, {"apiKey", string}, {"name", optional_string}, {"model", optional_string},
          {"models", optional_strings}},
         commands::save_relay, failing_with("保存中转站失败:")},
        {"rename_relay", task, {{"id", string}, {"name", string}}, commands::rename_relay,
         failing_with("改名失败:")},
        {"remove_relay", task, {{"id", string}}, commands::remove_relay, failing_with("删除中转站失败:")},
        {"check_relay", task,
         {{"id", optional_string}, {"baseUrl", optional_string}, {"apiKey", optional_string},
          {"model", optional_string}},
         commands::check_relay, failing_with("检查中转站失败:")},
        // Only reads, and may read a while: never queued before the writes and cancel_install.
        {"list_backups", task, {{"id", string}}, commands::list_backups, failing_with("读取备份失败:")},
        {"restore_backup", spot, {{"id", string}, {"path", string}}, commands::restore_backup,
         failing_with("恢复失败:")},
        {"undo_last_apply", spot, {}, commands::undo_last_apply, failing_with("撤销失败:")},
        {"scan_resources", spot, {}, commands::scan_resources, empty_list},
        {"open_client", spot, {{"id", string}}, commands::open_client, failing_with("启动失败:")},
        {"open_cli", spot, {{"id", string}, {"proxy", optional_string}}, commands::open_cli, failing_with("启动失败:")},
        {"open_url", spot, {{"url", string}}, commands::open_url, failing_with("启动失败:")},
        {"fetch_notice", task, {}, commands::fetch_notice, failing_with("拉取公告异常:")},
        {"check_update", task, {}, commands::check_update, failing_with("检查更新失败:")},
        {"do_update", task, {}, commands::do_update, failing_with("更新安装失败:")},
    };
}

}  // namespace app
