// The network commands whose addresses are arguments, through the real
// `harbix invoke`, against a relay on 127.0.0.1.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sys/process.hpp"
#include "testsupport/local_server.hpp"

namespace {

sys::CapturedOutput invoke(const std::string& command, const nlohmann::json& args) {
    // No proxy variable of the machine may steer the run.
    auto result = sys::run_captured(sys::Command{.program = "env",
                                                 .args = {"-u", "http_proxy", "-u", "all_proxy", "-u", "ALL_PROXY",
                                                          HARBIX_BINARY, "invoke", command, args.dump()},
                                                 .env = {},
                                                 .time_limit = std::chrono::seconds(60)});
    EXPECT_TRUE(result) << result.error();
    return result ? std::move(result).value() : sys::CapturedOutput{};
}

TEST(NetworkInvoke, DiagnosisAndModelListOfALocalRelay) {
    testsupport::LocalServer relay;
    relay.http().Get("/v1/models", [](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("Authorization") != "Bearer sk-1") {
            res.status = 401;
            res.set_content(R"({"error":"no key"})", "application/json");
            return;
        }
        res.set_content(R"({"data":[{"id":"m-1","display_name":"Model One"},{"id":"m-2"}]})", "application/json");
    });

    const auto diagnosis = invoke("diagnose_connectivity", {{"baseUrl", relay.url("/")}});
    EXPECT_EQ(diagnosis.status.code, 0) << diagnosis.err;
    EXPECT_EQ(diagnosis.out,
              "{\"direct_ok\":true,\"working_proxy\":null,\"status\":\"ok\",\"message\":\"网络正常,可以直接使用。\"}\n");

    const auto models = invoke("fetch_models", {{"baseUrl", relay.url()}, {"apiKey", "sk-1"}});
    EXPECT_EQ(models.status.code, 0) << models.err;
    EXPECT_EQ(models.out, R"([{"id":"m-1","display_name":"Model One"},{"id":"m-2","display_name":"m-2"}])" "\n");

    const auto refused = invoke("fetch_models", {{"baseUrl", relay.url()}, {"apiKey", "wrong"}});
    EXPECT_EQ(refused.status.code, 1);
    EXPECT_EQ(refused.out, "\"没拿到模型列表,请确认密钥是否有效。\"\n");
}

}  // namespace
