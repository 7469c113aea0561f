// The saved relays' list and keys, with a keychain that works or refuses.

#include "relays/saved_relays.hpp"

#include <gtest/gtest.h>

#include <map>

#include "testsupport/scaffolding.hpp"

namespace app::relays {
namespace {

namespace fs = std::filesystem;
using testsupport::mode_of;
using testsupport::read_file;

/// A keychain in memory that may refuse everything, as one with no bus does.
class FakeKeychain final : public sys::SecretStore {
public:
    FakeKeychain(std::map<std::string, std::string, std::less<>>& secrets, bool answers)
        : m_secrets(secrets), m_answers(answers) {}
    common::Expected<common::Done, std::string> store(std::string_view account, std::string_view secret) override {
        if (!m_answers) return common::fail("no bus");
        m_secrets[std::string(account)] = secret;
        return common::Done{};
    }
    common::Expected<std::optional<std::string>, std::string> read(std::string_view account) override {
        if (!m_answers) return common::fail("no bus");
        const auto found = m_secrets.find(account);
        return found == m_secrets.end() ? std::optional<std::string>() : std::optional<std::string>(found->second);
    }
    common::Expected<common::Done, std::string> erase(std::string_view account) override {
        if (!m_answers) return common::fail("no bus");
        m_secrets.erase(std::string(account));
        return common::Done{};
    }

private:
    std::map<std::string, std::string, std::less<>>& m_secrets;
    bool m_answers;
};

class SavedRelaysTest : public ::testing::Test {
protected:
    SavedRelays relays(bool keychain_answers) {
        return SavedRelays(m_folder, RelayKeys(std::make_unique<FakeKeychain>(m_keychain, keychain_answers),
                                               sys::secret_file(m_folder / "relay-keys.json"),
                                               m_folder / "relay-keys.json"));
    }

    testsupport::TempDir m_dir{"harbix-relays"};
    const fs::path m_folder = m_dir.path() / "config" / "harbix";
    std::map<std::string, std::string, std::less<>> m_keychain;
};

TEST(RelayId, IsMadeFromTheHostUniqueAndUsableAsAProviderId) {
    std::vector<SavedRelay> saved(2);
    saved[0].id = "relay-example-com";
    saved[1].id = "custom-relay";
    const std::pair<const char*, const char*> cases[] = {
        {"https://api.Example.com", "api-example-com"},
        {"https://relay.example.com", "relay-example-com-2"},
        {"http://127.0.0.1:8080/openai", "127-0-0-1-8080"},
        {"https://user:pw@host.example", "host-example"},
        {"https://custom", "custom-relay-2"},
        {"https://openai", "openai-relay"},
        {"https://中转.example", "example"},
        {"https://中转", "relay"},
        {"https://[::1]:3000", "1-3000"},
    };
    for (const auto& [root, id] : cases) EXPECT_EQ(relay_id_for(root, saved), id) << root;
}

TEST_F(SavedRelaysTest, KeepsTheKeyInTheKeychainAndNeverInTheList) {
    auto saved = relays(true);
    auto outcome = saved.save({"https://relay.example.com", "sk-keychain-0123", std::nullopt,
                               std::vector<std::string>{"m-1", "m-2"}, "m-2"});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_TRUE(outcome->created);
    EXPECT_EQ(outcome->key_notice, std::nullopt);
    EXPECT_EQ(outcome->relay.id, "relay-example-com");
    EXPECT_EQ(outcome->relay.name, "relay.example.com");
    EXPECT_EQ(outcome->relay.key_place, KeyPlace::keychain);
    EXPECT_EQ(m_keychain.at("relay-example-com"), "sk-keychain-0123");
    EXPECT_FALSE(fs::exists(m_folder / "relay-keys.json"));
    EXPECT_EQ(mode_of(saved.list_path()), 0600u);
    EXPECT_EQ(mode_of(m_folder), 0700u);
    EXPECT_EQ(read_file(saved.list_path()).find("sk-keychain"), std::string::npos);

    auto found = saved.find("relay-example-com");
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->key, "sk-keychain-0123");
    EXPECT_EQ(found->relay.root, "https://relay.example.com");
    EXPECT_EQ(found->relay.models, (std::vector<std::string>{"m-1", "m-2"}));
    EXPECT_EQ(found->relay.model, "m-2");
}

TEST_F(SavedRelaysTest, WithoutAKeychainTheKeyGoesToAnOwnerOnlyFileAndTheAnswerSaysSo) {
    auto saved = relays(false);
    auto outcome = saved.save({"https://relay.example.com", "sk-fallback-0123", std::nullopt, std::nullopt, std::nullopt});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->relay.key_place, KeyPlace::file);
    ASSERT_TRUE(outcome->key_notice);
    EXPECT_NE(outcome->key_notice->find((m_folder / "relay-keys.json").string()), std::string::npos);
    EXPECT_EQ(mode_of(m_folder / "relay-keys.json"), 0600u);
    EXPECT_NE(read_file(m_folder / "relay-keys.json").find("sk-fallback-0123"), std::string::npos);
    EXPECT_EQ(read_file(saved.list_path()).find("sk-fallback"), std::string::npos);
    EXPECT_EQ(saved.find("relay-example-com")->key, "sk-fallback-0123");

    // Once the keychain answers, the next save moves the key there: one copy only.
    auto again = relays(true).save({"https://relay.example.com", "sk-moved-0123", std::nullopt, std::nullopt, std::nullopt});
    ASSERT_TRUE(again) << again.error();
    EXPECT_FALSE(again->created);
    EXPECT_EQ(again->relay.key_place, KeyPlace::keychain);
    EXPECT_FALSE(fs::exists(m_folder / "relay-keys.json"));
    EXPECT_EQ(relays(true).find("relay-example-com")->key, "sk-moved-0123");
}

TEST_F(SavedRelaysTest, SavingTheSameRootUpdatesRenamingKeepsTheIdRemovingErasesTheKey) {
    auto saved = relays(true);
    ASSERT_TRUE(saved.save({"https://a.example", "sk-a", std::nullopt, std::vector<std::string>{"m"}, std::nullopt}));
    ASSERT_TRUE(saved.save({"https://b.example", "sk-b", std::string(" 便宜的 "), std::nullopt, std::nullopt}));
    auto updated = saved.save({"https://a.example", "sk-a2", std::nullopt, std::nullopt, std::nullopt});
    ASSERT_TRUE(updated);
    EXPECT_FALSE(updated->created);
    EXPECT_EQ(updated->relay.models, std::vector<std::string>{"m"}) << "models not given are kept";

    auto renamed = saved.rename("a-example", "  稳定的  ");
    ASSERT_TRUE(renamed) << renamed.error();
    EXPECT_EQ(renamed->name, "稳定的");
    EXPECT_EQ(saved.rename("a-example", "  ").error(), "请给中转站起个名字。");
    EXPECT_EQ(saved.rename("a-example", "a\nb").error(), "这个名字里有看不见的字符,请换一个。");
    EXPECT_EQ(saved.rename("nope", "x").error(), "没有这个中转站:nope");

    auto list = saved.list();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].id, "a-example");
    EXPECT_EQ((*list)[0].name, "稳定的");
    EXPECT_EQ((*list)[1].name, "便宜的");

    auto removed = saved.remove("a-example");
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(m_keychain.count("a-example"), 0u);
    EXPECT_EQ(m_keychain.at("b-example"), "sk-b");
    EXPECT_EQ(saved.list()->size(), 1u);
    EXPECT_EQ(saved.find("a-example").error(), "没有这个中转站:a-example");
    EXPECT_EQ(saved.remove("a-example").error(), "没有这个中转站:a-example");
}

TEST_F(SavedRelaysTest, EarlierRelaysAreAdoptedOnceAndNeverTwice) {
    auto saved = relays(true);
    ASSERT_TRUE(saved.save({"https://b.example", "sk-b", std::nullopt, std::nullopt, std::nullopt}));
    const std::vector<EarlierRelay> earlier{{"https://a.example", "sk-a", ""}, {"https://b.example", "sk-other", ""}};
    ASSERT_TRUE(saved.adopt_earlier_relays_once(earlier));
    auto list = saved.list();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1].id, "a-example");
    EXPECT_EQ(m_keychain.at("a-example"), "sk-a");
    EXPECT_EQ(m_keychain.at("b-example"), "sk-b") << "a saved relay is not overwritten by what the tools hold";

    ASSERT_TRUE(saved.remove("a-example"));
    ASSERT_TRUE(saved.adopt_earlier_relays_once(earlier));
    EXPECT_EQ(saved.list()->size(), 1u) << "a relay the user removed does not come back";
}

TEST_F(SavedRelaysTest, AListThatIsNotOursIsReportedAndLeftAlone) {
    testsupport::write_file(m_folder / "relays.json", "[1, 2, 3]");
    auto saved = relays(true);
    EXPECT_NE(saved.list().error().find("读不到已保存的中转站列表:"), std::string::npos);
    EXPECT_FALSE(saved.save({"https://a.example", "sk-a", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(read_file(m_folder / "relays.json"), "[1, 2, 3]");
    EXPECT_TRUE(m_keychain.empty());
}

}  // namespace
}  // namespace app::relays
