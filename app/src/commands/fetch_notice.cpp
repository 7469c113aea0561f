#include "app/notice.hpp"
#include "commands/commands.hpp"

namespace app::commands {

Command fetch_notice() {
    return Command{
        .name = "fetch_notice",
        .mode = RunMode::task,
        .params = {},
        .run = [](const Args&, Application& application) -> Answer {
            auto notice = fetch_notice_from(application.settings().release_manifest_url);
            if (!notice) {
                return fail(std::move(notice).error());
            }
            return to_json(notice.value());
        },
        .on_abnormal_end = [](std::string_view description) -> Answer {
            return fail("拉取公告异常:" + std::string(description));
        },
    };
}

}  // namespace app::commands
