#include "shell/page_calls.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "test_support.hpp"

namespace {

using app::Json;
using namespace std::chrono_literals;

/// The UI thread of a shell, played by the test: jobs wait until it runs them.
class FakeUiThread {
public:
    app::PageCalls::PostToUi poster() {
        return [this](std::function<void()> job) {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        };
    }
    /// Runs the jobs that come until `done` holds; false when it never did.
    bool run_until(const std::function<bool()>& done) {
        for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
            if (done()) return true;
            std::deque<std::function<void()>> jobs;
            {
                std::lock_guard lock(m_mutex);
                jobs.swap(m_jobs);
            }
            for (auto& job : jobs) job();
            if (jobs.empty()) std::this_thread::sleep_for(1ms);
        }
        return done();
    }
    /// Runs what the dispatcher posts meanwhile, for a little while.
    void run_for(std::chrono::milliseconds time) {
        const auto until = std::chrono::steady_clock::now() + time;
        run_until([until] { return std::chrono::steady_clock::now() >= until; });
    }

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
};

/// Commands for the calls: "echo" answers its arguments, "refuse" an error
/// text, "count" the number of its run, "held" only once `open` is set.
struct Commands {
    std::atomic<int> runs{0};
    std::atomic<bool> open{false};

    std::vector<app::Command> table() {
        auto task = [](const char* name, std::function<app::Answer(const Json&)> run) {
            return app::Command{.name = name,
                                .mode = app::RunMode::task,
                                .params = {},
                                .run = [run](const app::Args&, const app::Context&) { return run(Json::object()); },
                                .on_abnormal_end = {}};
        };
        return {
            app::Command{.name = "echo",
                         .mode = app::RunMode::on_the_spot,
                         .params = {{"text", app::ArgKind::string}},
                         .run = [](const app::Args& args, const app::Context&) -> app::Answer {
                             return Json(args.string("text"));
                         },
                         .on_abnormal_end = {}},
            task("refuse", [](const Json&) -> app::Answer { return app::fail("出错了:不行"); }),
            task("count", [this](const Json&) -> app::Answer { return Json(++runs); }),
            task("held",
                 [this](const Json&) -> app::Answer {
                     while (!open.load()) std::this_thread::sleep_for(1ms);
                     return Json(true);
                 }),
        };
    }
};

struct PageCallsTest : ::testing::Test {
    Commands commands;
    test_support::RecordingApplication application;
    FakeUiThread ui;  // outlives the dispatcher, which may still post answers as it ends
    app::Dispatcher dispatcher{commands.table(), application};
    std::shared_ptr<app::PageCalls> calls = app::PageCalls::create(dispatcher, ui.poster());

    /// Makes a call as the bridge script would; the answer text lands in `*answer`.
    std::optional<std::string> call(const std::optional<std::string>& name, const std::optional<std::string>& args,
                                    std::shared_ptr<std::optional<std::string>> answer) {
        return calls->take(name, args, [answer](const std::string& text) {
            ASSERT_FALSE(answer->has_value()) << "answered twice";
            *answer = text;
        });
    }
    /// The answer text of one call, once it is in.
    std::string ask(const std::string& name, const std::string& args = "{}") {
        auto answer = std::make_shared<std::optional<std::string>>();
        EXPECT_FALSE(call(name, args, answer).has_value());
        EXPECT_TRUE(ui.run_until([&] { return answer->has_value(); })) << name;
        return answer->value_or("");
    }
};

TEST_F(PageCallsTest, CarriesEachCallToTheCoreAndItsAnswerBackAsTheBridgeScriptReadsIt) {
    EXPECT_EQ(ask("echo", R"({"text":"你好 \"x\""})"), R"({"ok":true,"value":"你好 \"x\""})");
    EXPECT_EQ(ask("refuse"), R"({"ok":false,"error":"出错了:不行"})");
    EXPECT_EQ(ask("Echo"), R"({"ok":false,"error":"Command Echo not found"})");
    EXPECT_EQ(ask("echo", "{}"),
              R"({"ok":false,"error":"invalid args `text` for command `echo`: command echo missing required key text"})");
    // Arguments nested past the limit are never built: the command's own argument error.
    const std::string deep = R"({"text":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    const Json refused = Json::parse(ask("echo", deep));
    EXPECT_EQ(refused["ok"], false);
    EXPECT_TRUE(refused["error"].get<std::string>().starts_with("invalid args `text` for command `echo`: ")) << refused;
    EXPECT_EQ(calls->owed(), 0u);
}

TEST_F(PageCallsTest, AMessageThatIsNotACallIsRefusedAtOnceAndRunsNothing) {
    const std::pair<std::optional<std::string>, std::optional<std::string>> messages[] = {
        {std::nullopt, "{}"}, {"count", std::nullopt}, {"count", "{"}, {"count", ""}, {std::nullopt, std::nullopt},
    };
    for (const auto& [name, args] : messages) {
        auto answer = std::make_shared<std::optional<std::string>>();
        EXPECT_EQ(call(name, args, answer), "the call's arguments are not JSON");
        EXPECT_FALSE(answer->has_value());
    }
    ui.run_for(50ms);
    EXPECT_EQ(commands.runs.load(), 0);
    EXPECT_EQ(calls->owed(), 0u);
}

TEST_F(PageCallsTest, AnAnswerOwedToAPageThatIsGoneIsDropped) {
    auto before = std::make_shared<std::optional<std::string>>();
    ASSERT_FALSE(call("held", "{}", before).has_value());
    EXPECT_EQ(calls->owed(), 1u);
    calls->page_committed("harbix://app/index.html");  // the page reloaded
    EXPECT_EQ(calls->owed(), 0u);
    commands.open = true;
    EXPECT_EQ(ask("held"), R"({"ok":true,"value":true})");  // the new page's call
    ui.run_for(50ms);
    EXPECT_FALSE(before->has_value());
}

TEST_F(PageCallsTest, TheFirstPageOfOursTakesTheEarlyAnswersAndAReloadAsksAfresh) {
    calls->begin_early_calls({{"count", Json::object()}, {"count", Json::object()}});
    ASSERT_TRUE(ui.run_until([&] { return commands.runs.load() == 2; }));
    calls->page_committed("about:blank");  // not ours: the early answers wait
    calls->page_committed("harbix://app/index.html");
    const std::string first = ask("count");
    EXPECT_TRUE(first == R"({"ok":true,"value":1})" || first == R"({"ok":true,"value":2})") << first;
    calls->page_committed("harbix://app/index.html");  // reloaded: the untaken early call goes
    EXPECT_EQ(ask("count"), R"({"ok":true,"value":3})");
}

TEST_F(PageCallsTest, AnAnswerAfterThePageCallsAreGoneReachesNobody) {
    auto answer = std::make_shared<std::optional<std::string>>();
    ASSERT_FALSE(call("held", "{}", answer).has_value());
    calls.reset();
    commands.open = true;
    ui.run_for(100ms);
    EXPECT_FALSE(answer->has_value());
}

}  // namespace
