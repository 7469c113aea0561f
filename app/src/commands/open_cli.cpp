/*
 * Describes the `open_cli` command, whose handler launches the tool named by `id`, with a proxy if
 * one was given, and answers null on success or the launcher's error text.
 */
#include "app/launch.hpp"
#include "commands/commands.hpp"

namespace app::commands {

Command open_cli() {
    return Command{
        .name = "open_cli",
        .mode = RunMode::on_the_spot,
        .params = {{"id", ArgKind::string}, {"proxy", ArgKind::optional_string}},
        .run = [](const Args& args, Application&) -> Answer {
            auto launched = app::open_cli(args.string("id"), args.optional_string("proxy"));
            if (!launched) {
                return fail(std::move(launched).error());
            }
            return Json(nullptr);
        },
        .on_abnormal_end = {},
    };
}

}  // namespace app::commands
