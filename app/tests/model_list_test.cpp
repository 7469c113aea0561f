#include "network/model_list.hpp"

#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <sstream>

#include "app_fixture.hpp"
#include "testsupport/local_server.hpp"

namespace {

using namespace std::chrono_literals;

const char* const unreadable = "中转站返回的内容看不懂,请确认密钥和地址是否正确。";
const char* const no_list = "没拿到模型列表,请确认密钥是否有效。";
const char* const no_models = "中转站没有返回可用模型,请确认密钥是否有效。";
const char* const no_connection = "连接中转站失败,请检查网络或关掉 VPN 再试。";

/// A relay whose answer to /v1/models the test sets; it remembers the path
/// and the Authorization header it was sent.
class FakeRelay {
public:
    FakeRelay() {
        m_server.http().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            m_path = req.path;
            m_authorization = req.get_header_value("Authorization");
            res.status = m_status;
            res.set_content(m_body, m_type);
        });
    }

    void answer(int status, std::string body, std::string type = "application/json") {
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_body = std::move(body);
        m_type = std::move(type);
    }
    [[nodiscard]] std::string url(const std::string& path = "") const { return m_server.url(path); }
    [[nodiscard]] std::string path() {
        std::lock_guard lock(m_mutex);
        return m_path;
    }
    [[nodiscard]] std::string authorization() {
        std::lock_guard lock(m_mutex);
        return m_authorization;
    }
    httplib::Server& http() { return m_server.http(); }

private:
    std::mutex m_mutex;
    int m_status = 200;
    std::string m_body;
    std::string m_type;
    std::string m_path;
    std::string m_authorization;
    testsupport::LocalServer m_server;
};

app::Json answer_json(const app::Answer& answer) { return answer ? answer.value() : app::Json(answer.error()); }

TEST(FetchModels, JudgesEveryAnswerOfTheRelay) {
    FakeRelay relay;
    struct Case {
        const char* name;
        int status;
        std::string body;
        app::Json expected;  // the list, or the error text
    };
    const std::vector<Case> cases = {
        {"list with names", 200,
         R"({"object":"list","data":[{"id":"gpt-5","display_name":"GPT-5"},{"id":"claude","display_name":"Claude"}]})",
         app::Json::parse(R"([{"id":"gpt-5","display_name":"GPT-5"},{"id":"claude","display_name":"Claude"}])")},
        {"names missing or not text", 200, R"({"data":[{"id":"a"},{"id":"b","display_name":7},{"id":"c","display_name":null}]})",
         app::Json::parse(R"([{"id":"a","display_name":"a"},{"id":"b","display_name":"b"},{"id":"c","display_name":"c"}])")},
        {"duplicates kept, unusable skipped", 200,
         R"({"data":[{"id":"m"},"m",{"id":5},{"name":"x"},{"id":"m","display_name":"M"}]})",
         app::Json::parse(R"([{"id":"m","display_name":"m"},{"id":"m","display_name":"M"}])")},
        {"empty data", 200, R"({"data":[]})", no_models},
        {"nothing usable", 200, R"({"data":[{"id":null},42]})", no_models},
        {"json error object", 401, R"({"error":{"message":"invalid api key"}})", no_list},
        {"data not a list", 200, R"({"data":{"id":"a"}})", no_list},
        {"top-level list", 200, R"([{"id":"a"}])", no_list},
        {"html page", 404, "<html><body>Not Found</body></html>", unreadable},
        {"empty body", 200, "", unreadable},
    };
    for (const auto& c : cases) {
        relay.answer(c.status, c.body);
        apptest::Harness harness(engine::Settings::defaults());
        const auto answer = harness.call("fetch_models", {{"baseUrl", relay.url()}, {"apiKey", "sk-test"}});
        EXPECT_EQ(answer_json(answer), c.expected) << c.name;
        EXPECT_EQ(answer.has_value(), c.expected.is_array()) << c.name;
    }
}

TEST(FetchModels, AsksTheModelsAddressWithTheKey) {
    FakeRelay relay;
    relay.answer(200, R"({"data":[{"id":"a"}]})");
    const auto models = app::fetch_model_list(relay.url("//"), "sk-abc");
    ASSERT_TRUE(models.has_value()) << models.error();
    EXPECT_EQ(relay.path(), "/v1/models");
    EXPECT_EQ(relay.authorization(), "Bearer sk-abc");
}

TEST(FetchModels, AsksTheRelaysRootWhateverFormTheAddressHas) {
    FakeRelay relay;
    relay.answer(200, R"({"data":[{"id":"a"}]})");
    const std::pair<std::string, std::string> cases[] = {
        {relay.url(), "/v1/models"},
        {relay.url("/v1"), "/v1/models"},
        {relay.url("/v1/"), "/v1/models"},
        {" " + relay.url("//v1//") + "\n", "/v1/models"},
        {relay.url("/api/v1"), "/api/v1/models"},
        {relay.url("/v1/v1"), "/v1/v1/models"},
    };
    for (const auto& [address, path] : cases) {
        apptest::Harness harness(engine::Settings::defaults());
        const auto answer = harness.call("fetch_models", {{"baseUrl", address}, {"apiKey", "sk-test"}});
        ASSERT_TRUE(answer.has_value()) << address << ": " << answer.error();
        EXPECT_EQ(relay.path(), path) << address;
    }
}

TEST(FetchModels, AnAddressThatNamesNoRelayIsAnsweredWithoutARequest) {
    FakeRelay relay;
    relay.answer(200, R"({"data":[{"id":"a"}]})");
    const std::string port = relay.url().substr(relay.url().rfind(':'));
    const std::pair<std::string, std::string> cases[] = {
        {"", "请先填入中转站地址。"},
        {"\u3000", "请先填入中转站地址。"},
        {"ftp://127.0.0.1" + port, "中转站地址只能用 http:// 或 https:// 开头。"},
        {"http://" + port + "/v1", "这个中转站地址看起来不对,请检查一下。"},
        {"http://127.0.0.1" + port + "/a b", "这个中转站地址看起来不对,请检查一下。"},
    };
    for (const auto& [address, text] : cases) {
        const auto models = app::fetch_model_list(address, "k");
        ASSERT_FALSE(models.has_value()) << address;
        EXPECT_EQ(models.error(), text) << address;
    }
    EXPECT_EQ(relay.path(), "") << "nothing was asked";
}

TEST(FetchModels, ConnectionFailuresGiveOneSentence) {
    testsupport::SilentListener silent;
    const std::string refused = "http://127.0.0.1:" + std::to_string(testsupport::unused_port());
    for (const auto& base : {refused, silent.url()}) {
        const auto models = app::fetch_model_list(base, "k", 1s);
        ASSERT_FALSE(models.has_value()) << base;
        EXPECT_EQ(models.error(), no_connection) << base;
    }
}

/// Every readable command line and environment of the machine's processes.
std::string all_process_texts() {
    std::string all;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return all;
    }
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        for (const char* file : {"/cmdline", "/environ"}) {
            std::ifstream in("/proc/" + name + file, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            all += text.str();
            all += '\n';
        }
    }
    ::closedir(proc);
    return all;
}

TEST(FetchModels, KeyAppearsInNoProcessListOrEnvironment) {
    std::mt19937_64 random(std::random_device{}());
    const std::string key = "sk-secret-" + std::to_string(random());

    testsupport::LocalServer relay;
    std::promise<void> arrived;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::string authorization;
    relay.http().Get("/v1/models", [&](const httplib::Request& req, httplib::Response& res) {
        authorization = req.get_header_value("Authorization");
        arrived.set_value();
        released.wait();
        res.set_content(R"({"data":[{"id":"a"}]})", "application/json");
    });

    apptest::Harness harness(engine::Settings::defaults());
    auto call = std::async(std::launch::async, [&] {
        return harness.call("fetch_models", {{"baseUrl", relay.url()}, {"apiKey", key}});
    });
    // While the request is in flight, look at every process there is.
    ASSERT_EQ(arrived.get_future().wait_for(60s), std::future_status::ready);
    const std::string seen = all_process_texts();
    release.set_value();
    const auto answer = call.get();

    EXPECT_NE(seen.find("harbix"), std::string::npos);  // the scan did read processes
    EXPECT_EQ(seen.find(key), std::string::npos);
    EXPECT_EQ(authorization, "Bearer " + key);
    ASSERT_TRUE(answer.has_value());
}

}  // namespace
