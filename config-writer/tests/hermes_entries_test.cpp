// Hermes' relays side by side: each in its own `providers` entry, the one in
// use named by `model.provider` = "custom:<id>", everything else in the file
// byte for byte.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config_writer/relay_entries.hpp"
#include "test_support.hpp"
#include "yaml_json.hpp"

namespace config_writer {
namespace {

namespace fs = std::filesystem;

const RelayEntry relay_a{"relay-a", "A 站", {"https://a.example", "sk-a", "model-a"}};
const RelayEntry relay_b{"relay-b", "B", {"https://b.example/anthropic", "sk-b", std::nullopt}};

const std::string entry_a = "  relay-a:\n    name: A 站\n    base_url: https://a.example/v1\n    api_key: sk-a\n"
                            "    api_mode: chat_completions\n    default_model: model-a\n";
const std::string entry_b = "  relay-b:\n    name: B\n    base_url: https://b.example/anthropic\n    api_key: sk-b\n"
                            "    api_mode: anthropic_messages\n";

// The user's own file: comments, a provider of their own, other settings.
const std::string own_start = "# my Hermes\nmodel:   # picked by hand\n  default: my-model  # mine\n";
const std::string own_rest = "\n# providers I added\nproviders:\n  mine:   # my local server\n"
                             "    base_url: http://127.0.0.1:9/v1\n    api_key: local\n"
                             "terminal: {backend: local}   # flow stays flow\n";

struct PointCase {
    const char* name;
    std::string before;
    const RelayEntry* relay;
    std::string after;
};

std::vector<PointCase> point_cases() {
    return {
        {"a new file", "", &relay_a,
         "model:\n  provider: custom:relay-a\n  default: model-a\n  api_mode: chat_completions\nproviders:\n" + entry_a},
        {"the user's own provider and comments stay; the entry goes after the last provider",
         own_start + "  provider: openrouter\n" + own_rest, &relay_a,
         "# my Hermes\nmodel:   # picked by hand\n  default: model-a  # mine\n  provider: custom:relay-a\n"
         "  api_mode: chat_completions\n\n# providers I added\nproviders:\n  mine:   # my local server\n"
         "    base_url: http://127.0.0.1:9/v1\n    api_key: local\n" +
             entry_a + "terminal: {backend: local}   # flow stays flow\n"},
        {"switching to another relay changes the selector and adds its entry; a relay without a model keeps the model",
         "model:\n  provider: custom:relay-a\n  default: model-a\n  api_mode: chat_completions\nproviders:\n" + entry_a,
         &relay_b,
         "model:\n  provider: custom:relay-b\n  default: model-a\n  api_mode: anthropic_messages\nproviders:\n" + entry_a +
             entry_b},
        {"what earlier versions wrote becomes the relay's entry, not a second one",
         "model:\n  provider: custom\n  base_url: https://a.example/v1  # the relay\n  api_mode: chat_completions\n"
         "  api_key: sk-old\n  default: model-a\nagent: {max_turns: 60}\n",
         &relay_a,
         "model:\n  provider: custom:relay-a\n  api_mode: chat_completions\n  default: model-a\n"
         "agent: {max_turns: 60}\nproviders:\n" + entry_a},
        {"an entry already there is updated in place, its own members kept",
         "providers:\n  relay-a:\n    name: old  # renamed\n    api_key: 'sk-old'\n    models: [model-a]\n", &relay_a,
         "providers:\n  relay-a:\n    name: A 站  # renamed\n    api_key: sk-a\n    models: [model-a]\n"
         "    base_url: https://a.example/v1\n    api_mode: chat_completions\n    default_model: model-a\n"
         "model:\n  provider: custom:relay-a\n  default: model-a\n  api_mode: chat_completions\n"},
        {"an empty providers and a null one take the entry in block style",
         "model: {}\nproviders: {}  # none yet\n", &relay_b,
         "model: {provider: custom:relay-b, api_mode: anthropic_messages}\nproviders:\n" +
             entry_b.substr(0, entry_b.size() - 1) + "  # none yet\n"},
        {"flow style stays flow",
         "{model: {provider: custom, base_url: 'https://a.example/v1', api_key: k}, providers: {mine: {base_url: x}}}",
         &relay_b,
         "{model: {provider: custom:relay-b, api_mode: anthropic_messages}, providers: {mine: {base_url: x}, relay-b: "
         "{name: B, base_url: https://b.example/anthropic, api_key: sk-b, api_mode: anthropic_messages}}}"},
        {"line breaks of the file are kept", "a: 1\r\nmodel:\r\n  x: 2\r\n", &relay_b,
         "a: 1\r\nmodel:\r\n  x: 2\r\n  provider: custom:relay-b\r\n  api_mode: anthropic_messages\r\nproviders:\r\n"
         "  relay-b:\r\n    name: B\r\n    base_url: https://b.example/anthropic\r\n    api_key: sk-b\r\n"
         "    api_mode: anthropic_messages\r\n"},
    };
}

void PrintTo(const PointCase& c, std::ostream* out) { *out << c.name; }

class HermesPoint : public ::testing::TestWithParam<PointCase> {};

TEST_P(HermesPoint, WritesTheEntryAndTheSelectorOnly) {
    const PointCase& c = GetParam();
    auto written = point_hermes_text(c.before.empty() ? std::nullopt : std::optional<std::string>(c.before), *c.relay);
    ASSERT_TRUE(written.has_value()) << written.error().text();
    EXPECT_EQ(*written, c.after);
    // Pointing again changes nothing.
    auto again = point_hermes_text(*written, *c.relay);
    ASSERT_TRUE(again.has_value()) << again.error().text();
    EXPECT_EQ(*again, *written);
}

INSTANTIATE_TEST_SUITE_P(Cases, HermesPoint, ::testing::ValuesIn(point_cases()));

// A → B → A: both entries stay, the selector follows, the user's part is kept.
TEST(HermesEntries, SwitchBackAndForthKeepsBothEntriesAndTheUsersProvider) {
    const std::string own = own_start + own_rest;
    auto a = point_hermes_text(own, relay_a);
    ASSERT_TRUE(a.has_value()) << a.error().text();
    auto b = point_hermes_text(*a, relay_b);
    ASSERT_TRUE(b.has_value()) << b.error().text();
    auto back = point_hermes_text(*b, relay_a);
    ASSERT_TRUE(back.has_value()) << back.error().text();
    // Back at A: the file of the first switch, with B's entry kept beside A's.
    std::string expected = *a;
    const std::string b_entry = entry_b;
    expected.insert(expected.find("terminal:"), b_entry);
    EXPECT_EQ(*back, expected);
    const std::string mine = "  mine:   # my local server\n    base_url: http://127.0.0.1:9/v1\n    api_key: local\n";
    for (const std::string* text : {&*a, &*b, &*back}) EXPECT_NE(text->find(mine), std::string::npos) << *text;
    auto value = checks::yaml_json(*b);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ((*value)["model"]["provider"], "custom:relay-b");
    EXPECT_EQ((*value)["providers"]["relay-a"]["api_key"], "sk-a");
    EXPECT_EQ((*value)["providers"]["relay-b"]["api_key"], "sk-b");
}

struct RemoveCase {
    const char* name;
    std::string before;
    std::optional<RelayEntry> fallback;
    std::string after;
};

std::vector<RemoveCase> remove_cases() {
    const std::string both = "# mine\nproviders:\n" + entry_a + entry_b + "  mine:\n    base_url: x\n";
    return {
        {"a relay not in use: only its entry goes",
         "model:\n  provider: custom:relay-b\n" + both, std::nullopt,
         "model:\n  provider: custom:relay-b\n# mine\nproviders:\n" + entry_b + "  mine:\n    base_url: x\n"},
        {"the relay in use: pointed at the fallback",
         "model:\n  provider: custom:relay-a\n  default: model-a\n  api_mode: chat_completions\n" + both, relay_b,
         "model:\n  provider: custom:relay-b\n  default: model-a\n  api_mode: anthropic_messages\n# mine\nproviders:\n" +
             entry_b + "  mine:\n    base_url: x\n"},
        {"the relay in use and no fallback: the selector goes, the model stays",
         "model:\n  provider: custom:relay-a\n  default: model-a\n  api_mode: chat_completions\n" + both, std::nullopt,
         "model:\n  default: model-a\n# mine\nproviders:\n" + entry_b + "  mine:\n    base_url: x\n"},
        {"the last entry takes providers with it",
         "model:\n  provider: custom:relay-a\n  default: model-a\nproviders:\n" + entry_a + "other: 1\n", std::nullopt,
         "model:\n  default: model-a\nother: 1\n"},
        {"what earlier versions wrote for the relay, pointed at the fallback",
         "model:\n  provider: custom\n  base_url: https://a.example/v1\n  api_key: sk-old\n  default: m\n", relay_b,
         "model:\n  provider: custom:relay-b\n  default: m\n  api_mode: anthropic_messages\nproviders:\n" + entry_b},
        {"a flow document", "{model: {provider: custom:relay-a}, providers: {relay-a: {name: A}, mine: {}}}",
         std::nullopt, "{providers: {mine: {}}}"},
        {"a model left with nothing goes", "model:\n  provider: custom:relay-a\n  api_mode: chat_completions\nx: 1\n",
         std::nullopt, "x: 1\n"},
        {"a file without it stays as it is", "model:\n  provider: openrouter\n", std::nullopt,
         "model:\n  provider: openrouter\n"},
    };
}

void PrintTo(const RemoveCase& c, std::ostream* out) { *out << c.name; }

class HermesRemove : public ::testing::TestWithParam<RemoveCase> {};

TEST_P(HermesRemove, TakesTheEntryOut) {
    const RemoveCase& c = GetParam();
    auto is_a = [](const std::string& address) { return address == "https://a.example/v1"; };
    auto written = remove_hermes_text(c.before, "relay-a", is_a, c.fallback);
    ASSERT_TRUE(written.has_value()) << written.error().text();
    EXPECT_EQ(*written, c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, HermesRemove, ::testing::ValuesIn(remove_cases()));

// What cannot be changed without changing something else is refused, untouched.
TEST(HermesEntries, RefusesWhatItCannotEditAlone) {
    std::string many_values = "big: [";
    for (int i = 0; i < 250000; ++i) many_values += "1,";
    many_values += "]\n";
    const struct {
        std::string before;
        const char* error;
    } cases[] = {
        {"- a\n", "config shape error: hermes config.yaml 顶层不是 mapping"},
        {"# only a comment\n", "config shape error: hermes config.yaml 顶层不是 mapping"},
        {"model: gpt\n", "config shape error: hermes config.yaml 的 model 不是 mapping"},
        {"providers: [a]\n", "config shape error: hermes config.yaml 的 providers 不是 mapping"},
        {"providers:\n  relay-a: text\n", "config shape error: hermes config.yaml 的 providers.relay-a 不是 mapping"},
        {"base: &m {provider: x}\nmodel: *m\n",
         "yaml parse error: model is the alias *m of a mapping written elsewhere, which this edit would change too; "
         "the file is left as it is"},
        {"providers: &p\n  mine: {}\nbackup: *p\n",
         "yaml parse error: providers.relay-a holds the anchor &p, which an alias elsewhere uses; the file is left as "
         "it is"},
        {"model:\n  provider: custom\n  api_key: &k sk\nother: *k\n",
         "yaml parse error: model.api_key holds the anchor &k, which an alias elsewhere uses; the file is left as it is"},
        {"providers:\n  relay-a: {}\n  relay-a: {}\n",
         "yaml parse error: the key providers.relay-a appears twice; the file is left as it is"},
        {"a: 1\n---\nb: 2\n",
         "yaml parse error: parse error at line 2, column 1: a second document; the file must hold one"},
        {std::string(300, '[') + std::string(300, ']'), nullptr},
        {many_values, "yaml parse error: the file holds more than 200000 values, too many to edit in place; it is left "
                      "as it is"},
    };
    for (const auto& c : cases) {
        testing::TempDir home;
        const auto target = home.path() / "config.yaml";
        testing::write_file(target, c.before);
        WriteResult result = point_hermes(target, relay_a);
        ASSERT_FALSE(result.has_value()) << c.before << "\n" << testing::read_file(target);
        if (c.error) {
            EXPECT_EQ(result.error().text(), c.error);
        }
        EXPECT_EQ(testing::read_file(target), c.before);
        EXPECT_EQ(testing::listing(home.path()), std::vector<std::string>{"config.yaml"});
    }
}

// Every valid mapping of the YAML test suite keeps its values: only the
// selector and the entry are new.
TEST(HermesEntries, EveryValidMappingOfTheSuiteKeepsItsValues) {
    std::size_t kept = 0;
    for (const auto& file : fs::recursive_directory_iterator(testing::testdata("yaml-test-suite"))) {
        if (file.path().filename() != "in.yaml") continue;
        const fs::path folder = file.path().parent_path();
        if (fs::exists(folder / "error") || !fs::exists(folder / "in.json")) continue;
        nlohmann::json expected;
        try {
            expected = nlohmann::json::parse(testing::read_file(folder / "in.json"));
        } catch (const nlohmann::json::parse_error&) {
            continue;
        }
        if (!expected.is_object() || expected.contains("model") || expected.contains("providers")) continue;
        const std::string before = testing::read_file(folder / "in.yaml");
        auto written = point_hermes_text(before, relay_a);
        ASSERT_TRUE(written.has_value()) << folder << ": " << written.error().text();
        auto value = checks::yaml_json(*written);
        ASSERT_TRUE(value.has_value()) << folder << "\n" << *written;
        expected["model"] = {{"provider", "custom:relay-a"}, {"default", "model-a"}, {"api_mode", "chat_completions"}};
        expected["providers"]["relay-a"] = {{"name", "A 站"},
                                            {"base_url", "https://a.example/v1"},
                                            {"api_key", "sk-a"},
                                            {"api_mode", "chat_completions"},
                                            {"default_model", "model-a"}};
        EXPECT_EQ(*value, expected) << folder << "\n" << *written;
        ++kept;
    }
    EXPECT_GT(kept, 100u);
}

TEST(HermesEntries, WritesThroughTheFileWithABackup) {
    testing::TempDir home;
    const auto target = home.path() / "config.yaml";
    testing::write_file(target, own_start + own_rest);
    auto written = point_hermes(target, relay_a);
    ASSERT_TRUE(written.has_value()) << written.error().text();
    ASSERT_TRUE(written->has_value());
    EXPECT_EQ(testing::read_file(**written), own_start + own_rest);
    auto removed = remove_hermes_entry(target, "relay-a", [](const std::string&) { return false; }, std::nullopt);
    ASSERT_TRUE(removed.has_value()) << removed.error().text();
    EXPECT_EQ(testing::read_file(target).find("relay-a"), std::string::npos);
}

}  // namespace
}  // namespace config_writer
