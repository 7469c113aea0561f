#include "app/reachability_check.hpp"
#include "commands/commands.hpp"

namespace app::commands {

Command check_network() {
    return Command{
        .name = "check_network",
        .mode = RunMode::task,
        .params = {{"ids", ArgKind::string_array}},
        .run = [](const Args& args, Application& application) -> Answer {
            const auto targets = collect_targets(args.strings("ids"), application.settings());
            Json rows = Json::array();
            for (const auto& row : check_targets(targets, reachability_timeout)) {
                rows.push_back(to_json(row));
            }
            return rows;
        },
        // The check never fails: when it breaks down as a whole, nothing was found.
        .on_abnormal_end = [](std::string_view) -> Answer { return Json::array(); },
    };
}

}  // namespace app::commands
