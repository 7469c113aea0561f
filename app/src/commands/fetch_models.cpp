#include "app/model_list.hpp"
#include "commands/commands.hpp"

namespace app::commands {

Command fetch_models() {
    return Command{
        .name = "fetch_models",
        .mode = RunMode::task,
        .params = {{"baseUrl", ArgKind::string}, {"apiKey", ArgKind::string}},
        .run = [](const Args& args, Application&) -> Answer {
            auto models = fetch_model_list(args.string("baseUrl"), args.string("apiKey"));
            if (!models) {
                return fail(std::move(models).error());
            }
            Json list = Json::array();
            for (const auto& model : models.value()) {
                list.push_back(to_json(model));
            }
            return list;
        },
        .on_abnormal_end = [](std::string_view description) -> Answer {
            return fail("拉取任务异常:" + std::string(description));
        },
    };
}

}  // namespace app::commands
