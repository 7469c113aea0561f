#include <chrono>
#include <string>

#include "common/utf8.hpp"
#include "commands/configured_settings.hpp"
#include "commands/handlers.hpp"
#include "commands/harbix_state.hpp"
#include "trying/running_try.hpp"
#include "trying/try_tool.hpp"

namespace app::commands {
namespace {

/// Another harbix in the same home asks a try to stop through this record:
/// `{"at": milliseconds since 1970}`, heeded by the tries of that tool that
/// started before it.
std::string stop_record_name(engine::Tool tool) { return "try-stop-" + std::string(engine::tool_id(tool)); }

long long wall_clock_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool stop_recorded_since(const std::filesystem::path& home, engine::Tool tool, long long since) {
    const auto record = read_record(home, stop_record_name(tool));
    if (!record) return false;
    const auto at = record->find("at");
    return at != record->end() && at->is_number_integer() && at->get<long long>() >= since;
}

}  // namespace

Answer try_tool(const Args& args, const Context& context) {
    const auto& id = args.string("id");
    const auto tool = engine::tool_from_id(id);
    if (!tool) {
        return fail(engine::unknown_tool_text(id));
    }
    // Whatever its shape, the key the tool's file holds never reaches the detail.
    const auto configured = context.home ? read_configured_settings(*tool, *context.home) : ConfiguredSettings{};
    RunningTry running(*tool);
    const long long started = wall_clock_ms();
    const auto home = context.home;
    const auto stop_asked = [&] { return running.stop_asked() || (home && stop_recorded_since(*home, *tool, started)); };
    const TryResult result = app::try_tool(*tool, context.application.settings().try_tool_limit, configured.keys, stop_asked,
                                             configured.provider.value_or(""));
    Json answer = Json::object();
    answer["ok"] = result.kind == TryKind::works;
    answer["kind"] = kind_name(result.kind);
    answer["text"] = result.text;
    answer["detail"] = result.detail;
    return answer;
}

Answer cancel_try(const Args& args, const Context& context) {
    std::vector<engine::Tool> tools;
    if (const auto& id = args.optional_string("id")) {
        const auto tool = engine::tool_from_id(*id);
        if (!tool) {
            return fail(engine::unknown_tool_text(*id));
        }
        tools.push_back(*tool);
    } else {
        tools.assign(engine::all_tools.begin(), engine::all_tools.end());
    }
    std::size_t asked_here = 0;
    for (const auto tool : tools) {
        asked_here += stop_running_tries(tool);
    }
    // A try of another harbix in this home (a second window, `invoke`) looks here.
    bool recorded = true;
    if (context.home) {
        const Json record = {{"at", wall_clock_ms()}};
        for (const auto tool : tools) {
            recorded = write_record(*context.home, stop_record_name(tool), record) && recorded;
        }
    }
    if (!recorded && asked_here == 0) {
        return fail("没能停下试用:写不进 " + common::utf8::decode_lossy(state_folder(*context.home).string()) +
                    ",请到正在试用的窗口里点「停止」。");
    }
    return Json(nullptr);
}

}  // namespace app::commands
