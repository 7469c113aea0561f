// The relay check against fake relays on 127.0.0.1, each lacking something.
// Limits are generous except where running out of time is the point.

#include "relays/relay_check.hpp"

#include <gtest/gtest.h>

#include "fake_relay.hpp"
#include "testsupport/local_server.hpp"
#include "testsupport/scaffolding.hpp"

namespace app::relays {
namespace {

using realtools::FakeRelay;
using realtools::RelayState;

// Long enough that a slow machine does not turn a working relay into a late one. A test about time
// copies this and shortens a single field.
constexpr RelayCheckLimits generous{std::chrono::seconds(60), std::chrono::seconds(60), std::chrono::seconds(60),
                                    std::chrono::seconds(120)};

/// The verdict texts by tool id, and which served.
std::map<std::string, std::pair<bool, std::string>> verdicts(const RelayCheck& check) {
    std::map<std::string, std::pair<bool, std::string>> found;
    for (const auto& verdict : check.tools) {
        // Only the works outcome counts as serving; every other outcome becomes false here and is
        // told apart by its text.
        found[std::string(engine::tool_id(verdict.tool))] = {verdict.outcome == ProbeOutcome::works, verdict.text};
    }
    return found;
}

class RelayCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            m_env.set(name, std::nullopt);
        }
    }
    testsupport::ScopedEnv m_env;
};

TEST_F(RelayCheckTest, ARelayServingEveryApiServesEveryToolAndTimesTheFirstToken) {
    FakeRelay relay;
    // The address goes in with /v1/ at its end, and the root reported below comes back without it,
    // so the requests reach /v1/models and not /v1/v1/models.
    auto check = check_relay(relay.root() + "/v1/", "sk-check-0123", std::nullopt, generous);
    ASSERT_TRUE(check) << check.error();
    EXPECT_EQ(check->root, relay.root());
    EXPECT_EQ(check->model, "harbix-relay-model") << "the first listed model when none is given";
    ASSERT_TRUE(check->models);
    EXPECT_EQ(check->models->size(), 1u);
    // Four tools get a verdict although the relay sees only three POST requests below, so tools
    // that speak the same API share one probe.
    ASSERT_EQ(check->tools.size(), 4u);
    for (const auto& verdict : check->tools) {
        EXPECT_EQ(verdict.outcome, ProbeOutcome::works) << engine::tool_id(verdict.tool) << ": " << verdict.text;
        EXPECT_TRUE(verdict.first_token_ms.has_value());
    }
    EXPECT_EQ(check->balance, std::nullopt) << "a relay that publishes no balance shows none";

    // One streamed request per API, with the model and the key, nothing more.
    std::multiset<std::string> asked;
    // Collected in a multiset so that a repeated request fails the comparison, while the order in
    // which the probes arrive does not matter.
    for (const auto& seen : relay.seen()) {
        asked.insert(seen.method + " " + seen.path);
        EXPECT_EQ(seen.key, "sk-check-0123");
        if (seen.method == "POST") {
            EXPECT_TRUE(seen.stream);
            EXPECT_EQ(seen.model, "harbix-relay-model");
        }
    }
    EXPECT_EQ(asked, (std::multiset<std::string>{"GET /v1/models", "POST /v1/messages", "POST /v1/responses",
                                                 "POST /v1/chat/completions", "GET /dashboard/billing/subscription"}));
}

TEST_F(RelayCheckTest, ARelayLackingAnApiCannotServeTheToolsThatSpeakIt) {
    struct Case {
        const char* lacking;
        std::vector<std::string> refused;
        const char* codex_text;
        const char* claude_text;
    };
    // Each row takes one API away and names the tools that must fail for it. With /v1/responses
    // gone only codex is refused, and with /v1/messages gone only claude-code.
    const Case cases[] = {
        {"/v1/responses", {"codex"}, "这个中转站不支持 Codex 需要的 Responses 接口", "这个中转站可以给 Claude Code 用"},
        {"/v1/messages", {"claude-code"}, "这个中转站可以给 Codex 用",
         "这个中转站不支持 Claude Code 需要的 Anthropic Messages 接口"},
    };
    for (const auto& c : cases) {
        FakeRelay relay;
        relay.lack(c.lacking);
        // The model is given here, so it does not have to come from the relay's list.
        auto check = check_relay(relay.root(), "sk-1", std::string("harbix-relay-model"), generous);
        ASSERT_TRUE(check) << check.error();
        auto found = verdicts(*check);
        for (const auto& [id, verdict] : found) {
            const bool refused = std::find(c.refused.begin(), c.refused.end(), id) != c.refused.end();
            // Checks both directions: a listed tool must fail and any other must still work, so a
            // missing API cannot spoil a neighbour's verdict.
            EXPECT_EQ(verdict.first, !refused) << c.lacking << " " << id << ": " << verdict.second;
        }
        // Looking up an id that has no verdict would add an empty text, which then fails this
        // comparison.
        EXPECT_EQ(found["codex"].second, c.codex_text);
        EXPECT_EQ(found["claude-code"].second, c.claude_text);
        // Holds in both rows, so neither missing API on its own stops this tool.
        EXPECT_EQ(found["openclaw"].second, "这个中转站可以给 OpenClaw 用");
    }
}

TEST_F(RelayCheckTest, ARefusedKeyAndAMissingModelAreToldApart) {
    // A relay without the model and one without a channel for it give the user the same advice, to
    // choose another model; only a wrong key points at the key.
    const std::pair<RelayState, const char*> cases[] = {
        {RelayState::wrong_key, "中转站不认这个密钥,请检查密钥是否填对、是否已经失效"},
        {RelayState::no_model, "这个中转站没有 Codex 要用的模型 harbix-relay-model,请换一个模型"},
        {RelayState::no_channel, "这个中转站没有 Codex 要用的模型 harbix-relay-model,请换一个模型"},
    };
    for (const auto& [state, codex_text] : cases) {
        FakeRelay relay(state);
        auto check = check_relay(relay.root(), "sk-1", std::nullopt, generous);
        // A relay that refuses every tool still yields a finished check. The refusals are in the
        // verdicts, not in the error.
        ASSERT_TRUE(check) << check.error();
        for (const auto& [id, verdict] : verdicts(*check)) EXPECT_FALSE(verdict.first) << id;
        EXPECT_EQ(verdicts(*check)["codex"].second, codex_text);
    }
}

TEST_F(RelayCheckTest, ARelayTooSlowToAnswerIsSaidToBeSoWithinTheLimit) {
    FakeRelay relay(RelayState::never_answers);
    RelayCheckLimits limits = generous;
    // Only the wait for the first token is cut short. The number also appears in the verdict,
    // which must say 2 seconds.
    limits.first_token = std::chrono::seconds(2);
    auto check = check_relay(relay.root(), "sk-1", std::nullopt, limits);
    ASSERT_TRUE(check) << check.error();
    for (const auto& verdict : check->tools) {
        EXPECT_EQ(verdict.outcome, ProbeOutcome::too_slow) << verdict.text;
        // No time is reported when no token came, rather than the limit or zero.
        EXPECT_EQ(verdict.first_token_ms, std::nullopt);
    }
    EXPECT_EQ(verdicts(*check)["codex"].second, "这个中转站 2 秒内没有开始回答 Codex 的请求,太慢或者卡住了");
}

TEST_F(RelayCheckTest, ABalanceIsShownWhereTheRelayPublishesIt) {
    FakeRelay relay;
    // The relay publishes total and used; what remains is worked out as 25.0 - 7.5 = 17.5.
    relay.publish_balance(25.0, 7.5);
    auto check = check_relay(relay.root(), "sk-1", std::nullopt, generous);
    ASSERT_TRUE(check) << check.error();
    ASSERT_TRUE(check->balance);
    EXPECT_DOUBLE_EQ(check->balance->total, 25.0);
    EXPECT_DOUBLE_EQ(check->balance->used, 7.5);
    EXPECT_DOUBLE_EQ(check->balance->remaining, 17.5);
    const Json answer = to_json(*check);
    EXPECT_EQ(answer["balance"], (Json{{"total", 25.0}, {"used", 7.5}, {"remaining", 17.5}}));
    // The JSON answer must not carry the key that the check was made with.
    EXPECT_EQ(answer.dump().find("sk-1"), std::string::npos);
}

// The relay here answers all requests with plain bodies and never streams. A complete JSON answer
// of the right API counts as serving, while a web page in its place does not.
TEST_F(RelayCheckTest, AWholeAnswerWhereAStreamWasAskedForServesAndAPageDoesNot) {
    testsupport::LocalServer relay;
    // No model is passed to the check below, so the list has to offer one, and m is the first and
    // only entry.
    relay.http().Get("/v1/models", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"data":[{"id":"m"}]})", "application/json");
    });
    relay.http().Post("/v1/messages", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"type":"message","content":[{"type":"text","text":"ok"}]})", "application/json");
    });
    relay.http().Post("/v1/chat/completions", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"choices":[{"index":0,"message":{"role":"assistant","content":"ok"}}]})", "application/json");
    });
    // The page arrives as a normal, successful response, so the status alone cannot tell that the
    // API is missing; the body has to be looked at.
    relay.http().Post("/v1/responses", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><title>relay</title>", "text/html");
    });
    auto check = check_relay(relay.url(), "sk-1", std::nullopt, generous);
    ASSERT_TRUE(check) << check.error();
    auto found = verdicts(*check);
    EXPECT_TRUE(found["claude-code"].first) << found["claude-code"].second;
    EXPECT_TRUE(found["openclaw"].first) << found["openclaw"].second;
    // The text is the same as for a relay that lacks the Responses API outright.
    EXPECT_EQ(found["codex"], std::make_pair(false, std::string("这个中转站不支持 Codex 需要的 Responses 接口")));
}

// Each call here ends in an error instead of a set of verdicts, and the whole sentence is compared
// because it is what the check reports.
TEST_F(RelayCheckTest, WhatPreventsAnyRequestIsAnsweredPlainly) {
    EXPECT_EQ(check_relay("ftp://x", "sk", std::nullopt, generous).error(), "中转站地址只能用 http:// 或 https:// 开头。");
    // A key of spaces alone counts as not filled in.
    EXPECT_EQ(check_relay("https://x", "  ", std::nullopt, generous).error(), "请先填入密钥。");
    // A line break inside the key gets a message of its own, which asks for the key to be copied
    // again and does not quote it.
    EXPECT_EQ(check_relay("https://x", "sk\nInjected: 1", std::nullopt, generous).error(),
              "这个密钥看起来不对,请重新复制一次。");
    // Nothing listens there: no model list, and no model was chosen.
    EXPECT_EQ(check_relay("http://127.0.0.1:9", "sk", std::nullopt, generous).error(),
              "连接中转站失败,请检查网络或关掉 VPN 再试。");
}

}  // namespace
}  // namespace app::relays
