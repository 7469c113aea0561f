// Answers and arguments made to hurt: nested past any stack, larger than any
// real answer, addresses and keys no request can carry. Each gets the
// command's own answer, also on a thread with a 512 KB stack.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <new>
#include <optional>

#include "app_fixture.hpp"
#include "network/connectivity.hpp"
#include "network/model_list.hpp"
#include "network/notice.hpp"
#include "small_stack.hpp"
#include "test_support.hpp"
#include "testsupport/local_server.hpp"

namespace {

using namespace std::chrono_literals;

const char* const unreadable = "中转站返回的内容看不懂,请确认密钥和地址是否正确。";
const char* const no_list = "没拿到模型列表,请确认密钥是否有效。";
const char* const no_connection = "连接中转站失败,请检查网络或关掉 VPN 再试。";
const char* const other_scheme = "中转站地址只能用 http:// 或 https:// 开头。";

/// `depth` arrays, one inside the other.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

/// Serves one body the test sets at every path, as one piece with its
/// length or in chunks without one, and counts the requests.
class AnsweringServer {
public:
    AnsweringServer() {
        m_server.http().Get(".*", [this](const httplib::Request&, httplib::Response& res) {
            ++m_requests;
            std::lock_guard lock(m_mutex);
            if (!m_chunked) {
                res.set_content(m_body, "application/json");
                return;
            }
            res.set_chunked_content_provider("application/json",
                                             [body = m_body](std::size_t offset, httplib::DataSink& sink) {
                                                 if (offset >= body.size()) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 const std::size_t piece = std::min<std::size_t>(1 << 16, body.size() - offset);
                                                 return sink.write(body.data() + offset, piece);
                                             });
        });
    }
    void answer(std::string body, bool chunked = false) {
        std::lock_guard lock(m_mutex);
        m_body = std::move(body);
        m_chunked = chunked;
    }
    [[nodiscard]] std::string url(const std::string& path = "") const { return m_server.url(path); }
    [[nodiscard]] int requests() const { return m_requests.load(); }

private:
    std::mutex m_mutex;
    std::string m_body;
    bool m_chunked = false;
    std::atomic<int> m_requests{0};
    testsupport::LocalServer m_server;
};

app::Json answer_json(const app::Answer& answer) { return answer ? answer.value() : app::Json(answer.error()); }

/// The deep value sits before another member, so a reader that builds it
/// has to keep it and go on.
const std::size_t limit = app::limits::json_depth;
const std::string deeper = "nesting deeper than " + std::to_string(limit) + " levels";
const std::string too_deep = nested(100'000);
const std::string just_too_deep = nested(app::limits::json_depth);  // one more level inside the document
const std::string deepest_allowed = nested(app::limits::json_depth - 1);

TEST(HostileAnswers, DeepModelListsAreUnreadableAlsoOnASmallStack) {
    AnsweringServer relay;
    struct Case {
        const char* name;
        std::string body;
        app::Json expected;
    };
    const std::vector<Case> cases = {
        {"deep data", R"({"object":"list","data":)" + too_deep + R"(,"more":1})", unreadable},
        {"deep element", R"({"data":[{"id":"a","meta":)" + too_deep + R"(},{"id":"b"}],"more":1})", unreadable},
        {"one level too deep", R"({"data":)" + just_too_deep + R"(,"more":1})", unreadable},
        {"deep top level", too_deep, unreadable},
        {"deepest allowed", R"({"data":[{"id":"a","meta":)" + nested(app::limits::json_depth - 3) + R"(}],"more":1})",
         app::Json::parse(R"([{"id":"a","display_name":"a"}])")},
    };
    for (const auto& c : cases) {
        relay.answer(c.body);
        apptest::Harness harness(engine::Settings::defaults());
        EXPECT_EQ(answer_json(harness.call("fetch_models", {{"baseUrl", relay.url()}, {"apiKey", "k"}})), c.expected)
            << c.name;
        app::Json on_small_stack;
        ASSERT_TRUE(apptest::run_on_small_stack([&] {
            auto models = app::fetch_model_list(relay.url(), "k");
            on_small_stack = models ? app::Json(app::Json::array()) : app::Json(models.error());
            if (models) {
                for (const auto& model : models.value()) on_small_stack.push_back(app::to_json(model));
            }
        })) << c.name;
        EXPECT_EQ(on_small_stack, c.expected) << c.name;
    }
}

TEST(HostileAnswers, DeepManifestsAreParseErrorsAlsoOnASmallStack) {
    AnsweringServer downloads;
    auto settings = engine::Settings::defaults();
    settings.release_manifest_url = downloads.url("/downloads/latest.json");
    const std::string deep_error = "公告解析失败:parse error at line 1, column ";
    struct Case {
        const char* name;
        std::string body;
        std::string expected;  // the answer's JSON, or the start of the error text
    };
    const std::vector<Case> cases = {
        {"deep member before the notice", R"({"deep":)" + too_deep + R"(,"notice":{"active":true,"text":"t"}})",
         deep_error + std::to_string(limit + 8) + ": " + deeper},
        {"deep notice member", R"({"notice":{"active":true,"text":)" + too_deep + R"(,"link":""}})", deep_error},
        {"one level too deep", R"({"deep":)" + just_too_deep + R"(,"notice":null})", deep_error},
        {"deepest allowed", R"({"deep":)" + deepest_allowed + R"(,"notice":{"active":true,"text":"t"}})",
         R"({"active":true,"level":"","text":"t","link":""})"},
    };
    for (const auto& c : cases) {
        downloads.answer(c.body);
        apptest::Harness harness(settings);
        const auto answer = harness.call("fetch_notice");
        std::optional<app::Answer> small;
        ASSERT_TRUE(apptest::run_on_small_stack([&] {
            auto notice = app::fetch_notice_from(settings.release_manifest_url);
            small = notice ? app::Answer(app::to_json(notice.value())) : app::Answer(app::fail(notice.error()));
        })) << c.name;
        for (const auto& got : {answer, *small}) {
            if (c.expected.starts_with("{")) {
                ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error();
                EXPECT_EQ(got.value().dump(), c.expected) << c.name;
            } else {
                ASSERT_FALSE(got.has_value()) << c.name;
                EXPECT_TRUE(got.error().starts_with(c.expected)) << c.name << ": " << got.error();
            }
        }
    }
}

TEST(HostileAnswers, DeepArgumentsAreTheArgumentErrorAlsoOnASmallStack) {
    const std::string where = "parse error at line 1, column ";
    struct Case {
        const char* command;
        std::string args;
        std::string expected;  // the start of the error text, or "[" for a list
    };
    const std::vector<Case> cases = {
        {"open_url", R"({"url":)" + too_deep + R"(,"x":1})",
         "invalid args `url` for command `open_url`: " + where + std::to_string(limit + 7) + ": " + deeper},
        {"fetch_models", R"({"baseUrl":"http://127.0.0.1:9","apiKey":"k","junk":)" + too_deep + "}",
         "invalid args `junk` for command `fetch_models`: " + where},
        {"apply_relay", R"({"id":"codex","b\u0061seUrl":)" + just_too_deep + "}",
         "invalid args `baseUrl` for command `apply_relay`: " + where},
        {"get_install_plan", too_deep, "invalid args `id` for command `get_install_plan`: " + where + std::to_string(limit + 1) + ": "},
        {"nope", too_deep, "Command nope not found"},
        {"scan_resources", too_deep, "["},
        // Within the limit the value is read, then refused for its type.
        {"open_url", R"({"url":)" + deepest_allowed + "}",
         "invalid args `url` for command `open_url`: type must be string, but is array"},
    };
    test_support::TempDir home;
    for (const auto& c : cases) {
        std::optional<app::Answer> answer;
        ASSERT_TRUE(apptest::run_on_small_stack([&] {
            test_support::RecordingApplication application;
            app::Dispatcher dispatcher(app::command_table(), application, home.path());
            auto args = app::parse_bounded(c.args);
            // A value within the limit is copied and compared on its way to the command.
            if (args) {
                const app::Json copy = args.value();
                EXPECT_EQ(copy, args.value());
            }
            answer = args ? dispatcher.call(c.command, args.value()) : dispatcher.call_too_deep(c.command, args.error());
        })) << c.command;
        if (c.expected == "[") {
            ASSERT_TRUE(answer->has_value()) << c.command;
            EXPECT_TRUE(answer->value().is_array());
        } else {
            ASSERT_FALSE(answer->has_value()) << c.command;
            EXPECT_TRUE(answer->error().starts_with(c.expected)) << c.command << ": " << answer->error();
        }
    }
}

TEST(HostileAnswers, AnswersLargerThanTheLimitStopWithTheParseFailure) {
    AnsweringServer server;
    auto settings = engine::Settings::defaults();
    settings.release_manifest_url = server.url("/downloads/latest.json");
    apptest::Harness harness(settings);
    // Valid JSON, one byte over the limit: a list padded with blanks.
    const auto padded = [](std::string head, std::string tail, std::uint64_t size) {
        return head + std::string(size - head.size() - tail.size(), ' ') + tail;
    };
    const std::string models = padded(R"({"data":[{"id":"a"}])", "}", app::limits::model_list_bytes + 1);
    const std::string manifest = padded(R"({"notice":null)", "}", app::limits::manifest_bytes + 1);
    for (const bool chunked : {false, true}) {
        server.answer(models, chunked);
        EXPECT_EQ(answer_json(harness.call("fetch_models", {{"baseUrl", server.url()}, {"apiKey", "k"}})), unreadable)
            << chunked;
        server.answer(manifest, chunked);
        EXPECT_EQ(answer_json(harness.call("fetch_notice")),
                  "公告解析失败:the manifest is larger than " + std::to_string(app::limits::manifest_bytes) + " bytes")
            << chunked;
    }
    // At the limit they are read.
    server.answer(padded(R"({"data":[{"id":"a"}])", "}", app::limits::model_list_bytes), true);
    EXPECT_EQ(answer_json(harness.call("fetch_models", {{"baseUrl", server.url()}, {"apiKey", "k"}})),
              app::Json::parse(R"([{"id":"a","display_name":"a"}])"));
}

TEST(HostileAnswers, AddressesAndKeysNoRequestCanCarryAreRefusedBeforeAny) {
    AnsweringServer relay;
    relay.answer(R"({"data":[{"id":"a"}]})");
    const std::string nul("\0", 1);
    const std::string unreachable =
        R"({"direct_ok":false,"working_proxy":null,"status":"need_vpn","message":"当前网络连不上服务器。)"
        R"(你所在的网络可能有限制,请先打开加速工具(VPN),再回到这里重试。"})";
    struct Case {
        std::string base_url;
        std::string key;
        std::string models;  // fetch_models' error text; empty: not asked
    };
    const std::vector<Case> cases = {
        {relay.url() + nul + "evil", "k", no_connection},
        {relay.url(), "sk-" + nul + "rest", no_list},
        {"file:///etc/passwd", "k", other_scheme},
        {"FILE:///etc/passwd", "k", other_scheme},
        // fetch_models asks this at "https://FILE:/etc/passwd" (a host named
        // FILE), never as a file: the relay root's own tests show it.
        {"FILE:/etc/passwd", "k", ""},
        {"ftp://127.0.0.1:9", "k", other_scheme},
        {"gopher://127.0.0.1:9", "k", other_scheme},
    };
    test_support::TempDir home;
    test_support::RecordingApplication application;
    app::Dispatcher dispatcher(app::command_table(), application, home.path());
    for (const auto& c : cases) {
        const std::string name = c.base_url + "|" + c.key;
        if (!c.models.empty()) {
            const auto models = dispatcher.call("fetch_models", {{"baseUrl", c.base_url}, {"apiKey", c.key}});
            EXPECT_EQ(answer_json(models), c.models) << name;
        }
        if (c.key.find('\0') == std::string::npos) {
            const auto diagnosis = dispatcher.call("diagnose_connectivity", {{"baseUrl", c.base_url}});
            ASSERT_TRUE(diagnosis.has_value()) << name;
            EXPECT_EQ(diagnosis.value().dump(), unreachable) << name;
        }
    }
    EXPECT_EQ(relay.requests(), 0);

    // apply_relay refuses the NUL (its writers do) after taking the address's root.
    for (const auto& [base_url, key, text] : std::vector<std::array<std::string, 3>>{
             {"https://relay.example" + nul + "x", "k",
              "写配置失败:io error: the relay address holds a NUL character; nothing is written"},
             {"https://relay.example", "sk-" + nul + "x",
              "写配置失败:io error: the relay key holds a NUL character; nothing is written"}}) {
        for (const char* id : {"claude-code", "codex", "openclaw", "hermes"}) {
            const auto applied =
                dispatcher.call("apply_relay", {{"id", id}, {"baseUrl", base_url}, {"apiKey", key}, {"model", "m"}});
            EXPECT_EQ(answer_json(applied), text) << id;
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(home.path())) << "nothing written";

    // The same addresses with the web schemes go out as usual.
    for (const auto& base : {relay.url(), "HTTP" + relay.url().substr(4)}) {
        EXPECT_TRUE(dispatcher.call("fetch_models", {{"baseUrl", base}, {"apiKey", "k"}}).has_value()) << base;
    }
}

TEST(HostileAnswers, AnAllocationFailureKeepsTheCommandsOwnAnswer) {
    // Every command, its work replaced by an allocation that fails.
    auto table = app::command_table();
    for (auto& command : table) {
        command.run = [](const app::Args&, const app::Context&) -> app::Answer { throw std::bad_alloc(); };
    }
    test_support::RecordingApplication application;
    app::Dispatcher dispatcher(table, application, std::nullopt);
    for (const auto& command : table) {
        const std::string name(command.name);
        ASSERT_TRUE(command.on_abnormal_end) << name << " has no answer of its own for a fault";
        app::Json args = app::Json::object();
        for (const auto& param : command.params) {
            const bool array = param.kind == app::ArgKind::string_array || param.kind == app::ArgKind::optional_string_array;
            const bool object = param.kind == app::ArgKind::object || param.kind == app::ArgKind::optional_object;
            args[std::string(param.key)] = array ? app::Json::array() : object ? app::Json::object() : app::Json("x");
        }
        EXPECT_EQ(answer_json(dispatcher.call(command.name, args)), answer_json(command.on_abnormal_end("out of memory")))
            << name;
    }
}

}  // namespace
