#include "bridge/early_calls.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "test_support.hpp"

namespace {

using app::Json;
using namespace std::chrono_literals;

/// A command that counts its runs and answers the run's number once `open` is set.
struct CountingCommand {
    std::atomic<int> runs{0};
    std::atomic<bool> open{true};

    app::Command command() {
        return app::Command{
            .name = "detect_all",
            .mode = app::RunMode::task,
            .params = {},
            .run = [this](const app::Args&, const app::Context&) -> app::Answer {
                const int run = ++runs;
                while (!open.load()) std::this_thread::sleep_for(1ms);
                return Json(run);
            },
            .on_abnormal_end = {},
        };
    }
};

/// Takes or dispatches a call the way the window does; the answer it got.
Json ask(app::EarlyCalls& early, app::Dispatcher& dispatcher, const Json& args, bool* taken = nullptr) {
    std::promise<Json> answer;
    app::Dispatcher::Reply reply = [&answer](app::Answer a) { answer.set_value(a ? a.value() : Json(a.error())); };
    const bool took = early.take("detect_all", args, reply);
    if (taken) *taken = took;
    if (!took) dispatcher.dispatch("detect_all", args, std::move(reply));
    return answer.get_future().get();
}

void wait_for_runs(const CountingCommand& counting, int runs) {
    while (counting.runs.load() < runs) std::this_thread::sleep_for(1ms);
}

TEST(EarlyCallsTest, TheFirstMatchingCallTakesTheEarlyAnswerAndLaterOnesRunAfresh) {
    CountingCommand counting;
    test_support::RecordingApplication application;
    app::Dispatcher dispatcher({counting.command()}, application);
    app::EarlyCalls early(dispatcher, {{"detect_all", Json::object()}});
    wait_for_runs(counting, 1);
    std::this_thread::sleep_for(20ms);  // the early answer is in

    bool taken = false;
    EXPECT_EQ(ask(early, dispatcher, Json::object(), &taken), 1);
    EXPECT_TRUE(taken);
    EXPECT_EQ(ask(early, dispatcher, Json::object(), &taken), 2);
    EXPECT_FALSE(taken);
    EXPECT_EQ(ask(early, dispatcher, Json{{"other", "args"}}, &taken), 3);
    EXPECT_FALSE(taken);
}

TEST(EarlyCallsTest, ACallMadeWhileTheEarlyOneRunsWaitsForItsAnswer) {
    CountingCommand counting;
    counting.open = false;
    test_support::RecordingApplication application;
    app::Dispatcher dispatcher({counting.command()}, application);
    app::EarlyCalls early(dispatcher, {{"detect_all", Json::object()}});
    wait_for_runs(counting, 1);

    auto answer = std::async(std::launch::async, [&] { return ask(early, dispatcher, Json::object()); });
    EXPECT_EQ(answer.wait_for(50ms), std::future_status::timeout);
    counting.open = true;
    EXPECT_EQ(answer.get(), 1);
    EXPECT_EQ(counting.runs.load(), 1);
}

TEST(EarlyCallsTest, DroppedOrStaleAnswersAreNotServed) {
    for (const bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "stale" : "dropped");
        CountingCommand counting;
        test_support::RecordingApplication application;
        app::Dispatcher dispatcher({counting.command()}, application);
        app::EarlyCalls early(dispatcher, {{"detect_all", Json::object()}}, stale ? 10ms : 10s);
        wait_for_runs(counting, 1);
        std::this_thread::sleep_for(40ms);
        if (!stale) early.drop();

        bool taken = true;
        EXPECT_EQ(ask(early, dispatcher, Json::object(), &taken), 2);
        EXPECT_FALSE(taken);
    }
}

}  // namespace
