/*
 * Follows a release notice from a manifest served over local HTTP to the JSON that the
 * fetch_notice command answers, or to an error text. One table drives the whole command through a
 * harness whose settings point at the fake server, a second calls the parser directly to pin its
 * messages, and the last test tries the transfer alone on addresses that refuse or stay silent.
 */
#include "network/notice.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "app_fixture.hpp"
#include "testsupport/local_server.hpp"

namespace {

using namespace std::chrono_literals;

/// The maker's download host, serving a manifest that the test sets.
class FakeDownloads {
public:
    FakeDownloads() {
        m_server.http().Get("/downloads/latest.json", [this](const httplib::Request&, httplib::Response& res) {
            // The test replaces status and body through serve() while the server may be handling a
            // request, so both sides take the lock and an answer never mixes two cases.
            std::lock_guard lock(m_mutex);
            res.status = m_status;
            res.set_content(m_body, "application/json");
        });
    }
    void serve(int status, std::string body) {
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_body = std::move(body);
    }
    [[nodiscard]] std::string manifest_url() const { return m_server.url("/downloads/latest.json"); }

private:
    std::mutex m_mutex;
    int m_status = 200;
    std::string m_body;
    // Declared last and therefore destroyed first, while the mutex and the body that its handler
    // uses still exist.
    testsupport::LocalServer m_server;
};

// A manifest whose notice is absent or null gives this answer, with all four members present and
// empty, rather than an error.
const char* const inactive = R"({"active":false,"level":"","text":"","link":""})";

TEST(FetchNotice, ReadsTheNoticeOfTheManifest) {
    FakeDownloads downloads;
    auto settings = engine::Settings::defaults();
    settings.release_manifest_url = downloads.manifest_url();
    apptest::Harness harness(settings);

    struct Case {
        const char* name;
        int status;
        const char* manifest;
        const char* expected;  // JSON answer, or the start of the error text
    };
    const Case cases[] = {
        {"no notice", 200, R"({"version":"0.1.17","platforms":{}})", inactive},
        {"null notice", 200, R"({"version":"0.1.17","notice":null})", inactive},
        {"partial notice", 200, R"({"notice":{"active":true,"text":"维护通知"}})",
         R"({"active":true,"level":"","text":"维护通知","link":""})"},
        {"full notice, extra members", 200,
         R"({"x":1,"notice":{"link":"https://example.test/a","colour":"red","level":"warn","text":"t","active":true}})",
         R"({"active":true,"level":"warn","text":"t","link":"https://example.test/a"})"},
        {"null link", 200, R"({"notice":{"active":true,"link":null}})", "公告解析失败:"},
        {"null active", 200, R"({"notice":{"active":null}})", "公告解析失败:"},
        {"active as text", 200, R"({"notice":{"active":"yes"}})", "公告解析失败:"},
        {"duplicate member", 200, R"({"notice":{"text":"a","text":"b"}})", "公告解析失败:"},
        {"duplicate notice", 200, R"({"notice":null,"notice":{"active":true}})", "公告解析失败:"},
        {"notice not an object", 200, R"({"notice":"hello"})", "公告解析失败:"},
        {"not an object", 200, R"([1,2])", "公告解析失败:"},
        {"html 404", 404, "<html>Not Found</html>", "公告解析失败:parse error at line 1, column 1: "},
    };
    for (const auto& c : cases) {
        downloads.serve(c.status, c.manifest);
        const auto answer = harness.call("fetch_notice");
        // An expected text starting with a brace is a whole JSON answer and must match exactly,
        // member order included. Anything else is only the start of an error, as the parser's
        // details follow it. The 404 case expects a parse error at column 1, so the body is parsed
        // whatever the status.
        if (c.expected[0] == '{') {
            ASSERT_TRUE(answer.has_value()) << c.name << ": " << answer.error();
            EXPECT_EQ(answer.value().dump(), c.expected) << c.name;
        } else {
            ASSERT_FALSE(answer.has_value()) << c.name;
            EXPECT_TRUE(answer.error().starts_with(c.expected)) << c.name << ": " << answer.error();
        }
    }
}

TEST(FetchNotice, ParserMessagesSayWhatIsWrong) {
    struct Case {
        const char* manifest;
        const char* message;
    };
    const Case cases[] = {
        {R"({"notice":{"link":null}})", "`link` in `notice` must be a string, found null"},
        {R"({"notice":{"level":"a","level":"b"}})", "duplicate member `level` in `notice`"},
        {R"({"other":1,"other":2,"notice":{"text":"a"}})", nullptr},  // duplicates elsewhere are ignored
        {"{\"notice\":{\"text\":\"\xff\"}}", nullptr},                 // invalid UTF-8 becomes U+FFFD
    };
    for (const auto& c : cases) {
        const auto notice = app::read_notice(c.manifest);
        // A null message marks a manifest that must be accepted.
        if (c.message == nullptr) {
            EXPECT_TRUE(notice.has_value()) << c.manifest;
        } else {
            ASSERT_FALSE(notice.has_value()) << c.manifest;
            EXPECT_EQ(notice.error(), c.message);
        }
    }
    // The single bad byte comes back as the three bytes EF BF BD, the UTF-8 form of U+FFFD.
    EXPECT_EQ(app::read_notice("{\"notice\":{\"text\":\"\xff\"}}").value().text, "\xEF\xBF\xBD");
}

TEST(FetchNotice, TransferFailures) {
    testsupport::SilentListener silent;
    const std::string refused = "http://127.0.0.1:" + std::to_string(testsupport::unused_port()) + "/latest.json";
    // One address has no listener and the other never answers. The one-second limit ends the
    // second wait, and both give the same text.
    for (const auto& url : {refused, silent.url("/latest.json")}) {
        const auto notice = app::fetch_notice_from(url, 1s);
        ASSERT_FALSE(notice.has_value()) << url;
        EXPECT_EQ(notice.error(), "拉取公告失败。") << url;
    }
}

}  // namespace
