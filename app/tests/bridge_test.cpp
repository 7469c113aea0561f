#include "bridge/dispatcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "test_support.hpp"

namespace {

using app::ArgKind;
using app::Json;
using app::RunMode;
using namespace std::chrono_literals;

/// A command that answers its arguments back as JSON.
app::Command echo_command(std::string_view name, std::vector<app::Param> params) {
    return app::Command{
        .name = name,
        .mode = RunMode::on_the_spot,
        .params = params,
        .run = [params](const app::Args& args, const app::Context&) -> app::Answer {
            Json out = Json::object();
            for (const auto& param : params) {
                const std::string key(param.key);
                switch (param.kind) {
                    case ArgKind::string: out[key] = args.string(key); break;
                    case ArgKind::optional_string:
                        out[key] = args.optional_string(key) ? Json(*args.optional_string(key)) : Json(nullptr);
                        break;
                    case ArgKind::string_array:
                    case ArgKind::optional_string_array: out[key] = args.strings(key); break;
                    case ArgKind::object:
                    case ArgKind::optional_object:
                    case ArgKind::string_or_object: out[key] = args.object(key); break;
                }
            }
            return out;
        },
        .on_abnormal_end = {},
    };
}

std::string call_error(app::Dispatcher& dispatcher, std::string_view name, const Json& args) {
    auto answer = dispatcher.call(name, args);
    return answer ? "(answered " + answer.value().dump() + ")" : answer.error();
}

TEST(Bridge, ArgumentErrorsNameTheKeyTheCommandAndTheReason) {
    test_support::RecordingApplication application;
    app::Dispatcher dispatcher({echo_command("open_url", {{"url", ArgKind::string}}),
                                echo_command("check_network", {{"ids", ArgKind::string_array}}),
                                echo_command("switch_relay", {{"relay", ArgKind::object},
                                                              {"fallback", ArgKind::optional_object}}),
                                echo_command("apply_relay", {{"id", ArgKind::string},
                                                             {"baseUrl", ArgKind::string},
                                                             {"model", ArgKind::optional_string}}),
                                echo_command("point_at", {{"relay", ArgKind::string_or_object}})},
                               application);
    struct Case {
        std::string command;
        Json args;
        std::string error;
    };
    const std::vector<Case> cases{
        {"open_url", Json::object(),
         "invalid args `url` for command `open_url`: command open_url missing required key url"},
        {"open_url", {{"url", 5}}, "invalid args `url` for command `open_url`: type must be string, but is number"},
        {"open_url", {{"url", nullptr}}, "invalid args `url` for command `open_url`: type must be string, but is null"},
        {"check_network", {{"ids", "codex"}},
         "invalid args `ids` for command `check_network`: type must be array, but is string"},
        {"check_network", {{"ids", Json::array({"codex", 1})}},
         "invalid args `ids` for command `check_network`: type must be string, but is number"},
        {"switch_relay", Json::object(),
         "invalid args `relay` for command `switch_relay`: command switch_relay missing required key relay"},
        {"switch_relay", {{"relay", Json::array()}},
         "invalid args `relay` for command `switch_relay`: type must be object, but is array"},
        {"switch_relay", {{"relay", nullptr}},
         "invalid args `relay` for command `switch_relay`: type must be object, but is null"},
        {"switch_relay", {{"relay", Json::object()}, {"fallback", "r"}},
         "invalid args `fallback` for command `switch_relay`: type must be object, but is string"},
        {"point_at", {{"relay", 1}},
         "invalid args `relay` for command `point_at`: type must be string or object, but is number"},
        {"point_at", Json::object(),
         "invalid args `relay` for command `point_at`: command point_at missing required key relay"},
        // The first failing argument in table order is the one reported.
        {"apply_relay", {{"baseUrl", 1}},
         "invalid args `id` for command `apply_relay`: command apply_relay missing required key id"},
        {"apply_relay", {{"id", "codex"}, {"baseUrl", "https://r"}, {"model", true}},
         "invalid args `model` for command `apply_relay`: type must be string, but is boolean"},
        {"Open_Url", {{"url", "https://x"}}, "Command Open_Url not found"},
        {"", Json::object(), "Command  not found"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call_error(dispatcher, c.command, c.args), c.error) << c.command << ' ' << c.args.dump();
    }
}

TEST(Bridge, OptionalAbsentAndNullMeanTheSameAndExtraKeysAreIgnored) {
    test_support::RecordingApplication application;
    app::Dispatcher dispatcher(
        {echo_command("open_cli", {{"id", ArgKind::string}, {"proxy", ArgKind::optional_string}}),
         echo_command("check_network", {{"ids", ArgKind::string_array}}),
         echo_command("switch_relay", {{"relay", ArgKind::object}, {"fallback", ArgKind::optional_object}})},
        application);
    EXPECT_EQ(dispatcher.call("open_cli", {{"id", "codex"}}).value().dump(), R"({"id":"codex","proxy":null})");
    EXPECT_EQ(dispatcher.call("open_cli", {{"id", "codex"}, {"proxy", nullptr}, {"extra", 1}}).value().dump(),
              R"({"id":"codex","proxy":null})");
    EXPECT_EQ(dispatcher.call("open_cli", {{"id", "codex"}, {"proxy", "http://127.0.0.1:7890"}}).value().dump(),
              R"({"id":"codex","proxy":"http://127.0.0.1:7890"})");
    EXPECT_EQ(dispatcher.call("check_network", {{"ids", Json::array()}}).value().dump(), R"({"ids":[]})");
    EXPECT_EQ(dispatcher.call("switch_relay", {{"relay", {{"root", "r"}}}}).value().dump(),
              R"({"relay":{"root":"r"},"fallback":null})");
    EXPECT_EQ(dispatcher.call("switch_relay", {{"relay", Json::object()}, {"fallback", nullptr}}).value().dump(),
              R"({"relay":{},"fallback":null})");
}

TEST(Bridge, OnTheSpotCommandsRunOneAtATimeInArrivalOrderOffTheCallersThread) {
    test_support::RecordingApplication application;
    std::mutex mutex;
    std::vector<int> order;
    int running = 0;
    int most_at_once = 0;
    std::vector<std::thread::id> threads;
    app::Command slow{
        .name = "slow",
        .mode = RunMode::on_the_spot,
        .params = {{"n", ArgKind::string}},
        .run = [&](const app::Args& args, const app::Context&) -> app::Answer {
            {
                std::lock_guard lock(mutex);
                most_at_once = std::max(most_at_once, ++running);
                threads.push_back(std::this_thread::get_id());
            }
            std::this_thread::sleep_for(20ms);
            std::lock_guard lock(mutex);
            --running;
            order.push_back(std::stoi(args.string("n")));
            return Json(nullptr);
        },
        .on_abnormal_end = {},
    };
    {
        app::Dispatcher dispatcher({slow}, application);
        std::vector<std::future<void>> replies;
        for (int n = 0; n < 5; ++n) {
            auto done = std::make_shared<std::promise<void>>();
            replies.push_back(done->get_future());
            dispatcher.dispatch("slow", {{"n", std::to_string(n)}}, [done](app::Answer) { done->set_value(); });
        }
        for (auto& reply : replies) {
            reply.wait();
        }
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(most_at_once, 1);
    for (const auto& id : threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, threads.front());
    }
}

TEST(Bridge, TasksOverlapWithOnTheSpotCommands) {
    test_support::RecordingApplication application;
    std::promise<void> release;
    auto released = release.get_future().share();
    app::Command blocking_task{
        .name = "task",
        .mode = RunMode::task,
        .params = {},
        .run = [released](const app::Args&, const app::Context&) -> app::Answer {
            released.wait();
            return Json(true);
        },
        .on_abnormal_end = {},
    };
    app::Dispatcher dispatcher({blocking_task, echo_command("quick", {})}, application);
    std::promise<app::Answer> task_answer;
    dispatcher.dispatch("task", Json::object(), [&](app::Answer answer) { task_answer.set_value(std::move(answer)); });
    // Answered while the task still waits.
    EXPECT_TRUE(dispatcher.call("quick", Json::object()));
    release.set_value();
    EXPECT_EQ(task_answer.get_future().get().value(), Json(true));
}

TEST(Bridge, AnExceptionEscapingACommandBecomesItsAbnormalEndAnswer) {
    test_support::RecordingApplication application;
    const auto throwing = [](const app::Args&, const app::Context&) -> app::Answer {
        throw std::runtime_error("worker panicked");
    };
    app::Dispatcher dispatcher(
        {app::Command{.name = "plain", .mode = RunMode::task, .params = {}, .run = throwing, .on_abnormal_end = {}},
         app::Command{.name = "install",
                       .mode = RunMode::task,
                       .params = {},
                       .run = throwing,
                       .on_abnormal_end = [](std::string_view description) -> app::Answer {
                           return app::fail("安装任务异常:" + std::string(description));
                       }},
         app::Command{.name = "listing",
                      .mode = RunMode::on_the_spot,
                      .params = {},
                      .run = throwing,
                      .on_abnormal_end = [](std::string_view) -> app::Answer { return Json::array(); }}},
        application);
    EXPECT_EQ(dispatcher.call("plain", Json::object()).error(), "worker panicked");
    EXPECT_EQ(dispatcher.call("install", Json::object()).error(), "安装任务异常:worker panicked");
    EXPECT_EQ(dispatcher.call("listing", Json::object()).value(), Json::array());
}

}  // namespace
