// Mirror lists published in the release manifest: signed with the update
// key, they replace the built-in lists, and Harbix keeps them for later runs.

#include <gtest/gtest.h>

#include <sstream>

#include "bridge/dispatcher.hpp"
#include "commands/published_mirrors.hpp"
#include "engine/mirrors.hpp"
#include "engine/settings.hpp"
#include "shell/headless.hpp"
#include "update_fixture.hpp"

namespace {

using namespace update_test;
using app::Json;

class PublishedMirrors : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_keys = new TempDir;
        s_authority = new TestAuthority(TestAuthority::make(s_keys->path()));
        s_ours = new SigningKey(SigningKey::make(s_keys->path(), "ours"));
        s_other = new SigningKey(SigningKey::make(s_keys->path(), "other"));
    }
    static void TearDownTestSuite() {
        delete s_other;
        delete s_ours;
        delete s_authority;
        delete s_keys;
    }

    void SetUp() override {
        m_server = std::make_unique<TlsServer>(*s_authority);
        m_server->http().Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            res.set_content(m_manifest, "application/json");
        });
        m_settings = engine::Settings::defaults();
        m_settings.release_manifest_url = m_server->url("/latest.json");
        m_settings.update_public_key = s_ours->public_setting;
        m_settings.update_ca_file = s_authority->ca_file.string();
        m_settings.npm_registry_mirror = "http://127.0.0.1:9/built-in";
        m_settings.fallback_mirrors = {};
    }

    /// A `mirrors` member signed by `key` over `signed_lists`' text, holding `lists`.
    Json mirrors(const engine::MirrorLists& lists, const SigningKey& key,
                 const std::optional<engine::MirrorLists>& signed_lists = std::nullopt) {
        const auto text_file = m_dir.path() / ("mirrors-" + std::to_string(++m_signed) + ".txt");
        write_file(text_file, engine::mirror_lists_signed_text(signed_lists.value_or(lists)));
        Json member = Json::object();
        for (const auto kind : engine::all_mirror_kinds) {
            if (!lists.of(kind).empty()) member[std::string(engine::mirror_kind_name(kind))] = lists.of(kind);
        }
        member["signature"] = base64(key.sign(text_file));
        return member;
    }

    void publish(const std::optional<Json>& mirrors_member) {
        Json document{{"version", "0.0.1"},
                      {"platforms", {{"linux-x86_64", {{"url", "https://127.0.0.1:9/h.tar.gz"}, {"signature", "x"}}}}},
                      {"notice", nullptr}};
        if (mirrors_member) document["mirrors"] = *mirrors_member;
        std::lock_guard lock(m_mutex);
        m_manifest = document.dump();
    }

    /// `check_update` through the command table, as the window calls it at start.
    void check_update() {
        std::ostringstream events;
        app::HeadlessApplication application(m_settings, events);
        app::Dispatcher dispatcher(app::command_table(), application, m_dir.path());
        const auto answer = dispatcher.call("check_update", Json::object());
        ASSERT_TRUE(answer.has_value()) << answer.error();
        EXPECT_EQ(answer.value()["available"], false);
    }

    /// The npm mirrors a run would try now, as a fresh start of Harbix reads them.
    std::vector<std::string> npm_mirrors() const {
        return engine::mirror_list(app::commands::with_published_mirrors(m_settings, m_dir.path()),
                                   engine::MirrorKind::npm);
    }

    static inline TempDir* s_keys = nullptr;
    static inline TestAuthority* s_authority = nullptr;
    static inline SigningKey* s_ours = nullptr;
    static inline SigningKey* s_other = nullptr;

    TempDir m_dir;
    std::unique_ptr<TlsServer> m_server;
    std::mutex m_mutex;
    std::string m_manifest;
    engine::Settings m_settings;
    int m_signed = 0;
};

const std::vector<std::string> built_in{"http://127.0.0.1:9/built-in"};

TEST_F(PublishedMirrors, ASignedListReplacesTheBuiltInOneAndHoldsAcrossRestarts) {
    engine::MirrorLists lists;
    lists.npm = {"http://127.0.0.1:9/second", "https://127.0.0.1:9/third"};
    publish(mirrors(lists, *s_ours));
    check_update();
    EXPECT_EQ(npm_mirrors(), lists.npm);
    EXPECT_EQ(engine::npm_env(app::commands::with_published_mirrors(m_settings, m_dir.path())).front().second,
              "http://127.0.0.1:9/second");

    // A manifest of an older kind, without lists, keeps them; a new signed one replaces them.
    publish(std::nullopt);
    check_update();
    EXPECT_EQ(npm_mirrors(), lists.npm);
    engine::MirrorLists newer;
    newer.npm = {"https://127.0.0.1:9/fourth"};
    publish(mirrors(newer, *s_ours));
    check_update();
    EXPECT_EQ(npm_mirrors(), newer.npm);
}

TEST_F(PublishedMirrors, ListsThatAreNotSignedByTheUpdateKeyOrNotAddressesAreRefused) {
    engine::MirrorLists good;
    good.npm = {"http://127.0.0.1:9/second"};
    engine::MirrorLists other_order;
    other_order.npm = {"http://127.0.0.1:9/elsewhere"};
    engine::MirrorLists shell;
    shell.npm = {"http://127.0.0.1:9/$(touch x)"};
    engine::MirrorLists many;
    many.npm.assign(engine::most_mirrors + 1, "http://127.0.0.1:9/m");
    Json unsigned_member = mirrors(good, *s_ours);
    unsigned_member.erase("signature");
    Json not_a_list = mirrors(good, *s_ours);
    not_a_list["npm"] = "http://127.0.0.1:9/second";
    struct Case {
        const char* what;
        Json member;
    };
    const Case cases[] = {
        {"another key", mirrors(good, *s_other)},
        {"changed after signing", mirrors(other_order, *s_ours, good)},
        {"no signature", unsigned_member},
        {"shell text", mirrors(shell, *s_ours)},
        {"too many", mirrors(many, *s_ours)},
        {"not a list", not_a_list},
        {"not an object", Json::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        publish(c.member);
        check_update();
        EXPECT_EQ(npm_mirrors(), built_in);
        EXPECT_FALSE(fs::exists(m_dir.path() / ".qelvo" / "mirrors.json"));
    }
}

TEST_F(PublishedMirrors, AKeptRecordChangedOnDiskCountsForNothing) {
    engine::MirrorLists lists;
    lists.npm = {"http://127.0.0.1:9/second"};
    publish(mirrors(lists, *s_ours));
    check_update();
    ASSERT_EQ(npm_mirrors(), lists.npm);
    const auto record = m_dir.path() / ".qelvo" / "mirrors.json";
    auto kept = Json::parse(read_file(record));
    kept["npm"] = {"http://127.0.0.1:9/swapped"};
    write_file(record, kept.dump(), fs::perms(0600));
    EXPECT_EQ(npm_mirrors(), built_in);
}

TEST_F(PublishedMirrors, TheMakersToolSignsTheTextHarbixChecks) {
    const auto lists_file = m_dir.path() / "lists.json";
    write_file(lists_file, R"({"node":["https://127.0.0.1:9/dist"],"npm":["http://127.0.0.1:9/a","http://127.0.0.1:9/b"]})");
    const std::string script = std::string(HARBIX_SOURCE_DIR) + "/packaging/mirrors.mjs";
    engine::MirrorLists lists;
    lists.npm = {"http://127.0.0.1:9/a", "http://127.0.0.1:9/b"};
    lists.node = {"https://127.0.0.1:9/dist"};
    const auto text = run("/usr/bin/env", {"node", script, "text", lists_file.string()});
    EXPECT_EQ(text, engine::mirror_lists_signed_text(lists));
    const auto text_file = m_dir.path() / "mirrors.txt";
    write_file(text_file, text);
    const auto signature_file = m_dir.path() / "mirrors.txt.minisig";
    write_file(signature_file, s_ours->sign(text_file));
    publish(Json::parse(run("/usr/bin/env", {"node", script, "member", lists_file.string(), signature_file.string()})));
    check_update();
    EXPECT_EQ(npm_mirrors(), lists.npm);
}

}  // namespace
