/*
 * Describes the `open_url` command, whose handler hands the URL and the settings' chat app schemes
 * to the launcher, then answers null on success or the launcher's error.
 */
#include "app/launch.hpp"
#include "commands/commands.hpp"

namespace app::commands {

Command open_url() {
    return Command{
        .name = "open_url",
        .mode = RunMode::on_the_spot,
        .params = {{"url", ArgKind::string}},
        .run = [](const Args& args, Application& application) -> Answer {
            auto launched = app::open_url(args.string("url"), application.settings().chat_app_schemes);
            if (!launched) {
                return fail(std::move(launched).error());
            }
            return Json(nullptr);
        },
        .on_abnormal_end = {},
    };
}

}  // namespace app::commands
