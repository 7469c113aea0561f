#include "commands/commands.hpp"
#include "resources.hpp"
#include "sys/env.hpp"

namespace app::commands {

Command scan_resources() {
    return Command{
        .name = "scan_resources",
        .mode = RunMode::on_the_spot,
        .params = {},
        .run = [](const Args&, Application&) -> Answer {
            Json list = Json::array();
            if (auto home = sys::env_var("HOME")) {
                for (const auto& resource : resources::scan_all(*home)) list.push_back(resources::to_json(resource));
            }
            return list;
        },
        // A state query never fails: an unexpected fault still answers a list.
        .on_abnormal_end = [](std::string_view) -> Answer { return Json::array(); },
    };
}

}  // namespace app::commands
