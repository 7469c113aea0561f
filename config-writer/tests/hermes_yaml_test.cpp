// The Hermes writer against the YAML test suite and files with comments:
// invalid documents are refused untouched, valid ones keep every value (as
// the suite's in.json gives it) and every byte outside the settings.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config_writer/writers.hpp"
#include "relay_edits.hpp"
#include "test_support.hpp"
#include "yaml_json.hpp"

namespace config_writer {
namespace {

namespace fs = std::filesystem;

const RelayConfig relay{"https://relay.example", "0123", std::string("1.5")};

/// Case folders of the suite (a case with several parts has one per part).
std::vector<fs::path> suite_cases() {
    std::vector<fs::path> cases;
    for (const auto& entry : fs::recursive_directory_iterator(testing::testdata("yaml-test-suite"))) {
        if (entry.path().filename() == "in.yaml") cases.push_back(entry.path().parent_path());
    }
    std::sort(cases.begin(), cases.end());
    return cases;
}

TEST(HermesYamlSuite, EveryInvalidDocumentIsRefusedAndLeftAsItWas) {
    std::size_t refused = 0;
    for (const auto& folder : suite_cases()) {
        if (!fs::exists(folder / "error")) continue;
        const std::string before = testing::read_file(folder / "in.yaml");
        testing::TempDir home;
        const auto target = home.path() / "config.yaml";
        testing::write_file(target, before);
        WriteResult result = write_hermes_relay(target, relay);
        ASSERT_FALSE(result.has_value()) << folder << " accepted:\n" << testing::read_file(target);
        EXPECT_EQ(result.error().kind, ConfigError::Kind::Yaml) << folder << ": " << result.error().text();
        EXPECT_EQ(testing::read_file(target), before) << folder;
        EXPECT_EQ(testing::listing(home.path()), std::vector<std::string>{"config.yaml"}) << folder;
        ++refused;
    }
    EXPECT_EQ(refused, 94u);
}

TEST(HermesYamlSuite, EveryValidMappingKeepsItsValuesAsInJson) {
    std::size_t kept = 0;
    for (const auto& folder : suite_cases()) {
        if (fs::exists(folder / "error") || !fs::exists(folder / "in.json")) continue;
        const std::string before = testing::read_file(folder / "in.yaml");
        nlohmann::json expected;
        try {
            expected = nlohmann::json::parse(testing::read_file(folder / "in.json"));
        } catch (const nlohmann::json::parse_error&) {
            continue;  // several documents: refused, as the next test shows for one
        }
        if (!expected.is_object()) continue;
        testing::TempDir home;
        const auto target = home.path() / "config.yaml";
        testing::write_file(target, before);
        WriteResult result = write_hermes_relay(target, relay);
        if (!result && result.error().kind == ConfigError::Kind::Shape) {
            ASSERT_TRUE(expected.contains("model")) << folder << ": " << result.error().text();
            continue;
        }
        ASSERT_TRUE(result.has_value()) << folder << ": " << result.error().text();
        const std::string after = testing::read_file(target);
        auto written = checks::yaml_json(after);
        ASSERT_TRUE(written.has_value()) << folder << "\n" << after;
        nlohmann::json& model = expected["model"];
        for (const auto& [key, value] : {std::pair<const char*, const char*>{"provider", "custom"},
                                         {"base_url", "https://relay.example/v1"},
                                         {"api_mode", "chat_completions"},
                                         {"api_key", "0123"},
                                         {"default", "1.5"}}) {
            model[key] = value;
        }
        EXPECT_EQ(*written, expected) << folder << "\n" << after;
        ++kept;
    }
    EXPECT_GT(kept, 110u);
}

TEST(HermesYamlSuite, ASecondDocumentIsRefused) {
    auto edited = edit_hermes_text(std::string("a: 1\n---\nb: 2\n"), relay);
    ASSERT_FALSE(edited.has_value());
    EXPECT_EQ(edited.error().text(),
              "yaml parse error: parse error at line 2, column 1: a second document; the file must hold one");
}

// Each case: the file before and exactly what the write leaves (relay as
// above, model "1.5").
struct InPlaceCase {
    const char* name;
    const char* before;
    const char* after;
};

const InPlaceCase in_place_cases[] = {
    {"comments above, inside and after model are kept byte for byte",
     "# Hermes settings\n"
     "\n"
     "model:   # chosen in the app\n"
     "  # the model to use\n"
     "  default: 'anthropic/claude'   # was opus\n"
     "  provider: openrouter\n"
     "\n"
     "  # how long the context is\n"
     "  context_length: 200000  # tokens\n"
     "# after model\n"
     "terminal: {backend: local}   # flow stays flow\n",
     "# Hermes settings\n"
     "\n"
     "model:   # chosen in the app\n"
     "  # the model to use\n"
     "  default: \"1.5\"   # was opus\n"
     "  provider: custom\n"
     "\n"
     "  # how long the context is\n"
     "  context_length: 200000  # tokens\n"
     "  base_url: https://relay.example/v1\n"
     "  api_mode: chat_completions\n"
     "  api_key: \"0123\"\n"
     "# after model\n"
     "terminal: {backend: local}   # flow stays flow\n"},
    {"no model: the mapping is added after the last entry, before trailing comments and markers",
     "%YAML 1.2\n---\nbase: &b {x: 1}\nuse: *b\n# the end\n...\n",
     "%YAML 1.2\n---\nbase: &b {x: 1}\nuse: *b\nmodel:\n  provider: custom\n  base_url: https://relay.example/v1\n"
     "  api_mode: chat_completions\n  api_key: \"0123\"\n  default: \"1.5\"\n# the end\n...\n"},
    {"an indented top level and no final line break",
     "  a: 1\n  b:\n    c: 2",
     "  a: 1\n  b:\n    c: 2\n  model:\n    provider: custom\n    base_url: https://relay.example/v1\n"
     "    api_mode: chat_completions\n    api_key: \"0123\"\n    default: \"1.5\"\n"},
    {"line breaks of the file are kept",
     "a: 1\r\nmodel:\r\n  x: 2\r\n",
     "a: 1\r\nmodel:\r\n  x: 2\r\n  provider: custom\r\n  base_url: https://relay.example/v1\r\n"
     "  api_mode: chat_completions\r\n  api_key: \"0123\"\r\n  default: \"1.5\"\r\n"},
    {"a flow model gets flow entries",
     "model: {x: 1, provider: 'p', }  # flow\n",
     "model: {x: 1, provider: custom, base_url: https://relay.example/v1, api_mode: chat_completions, "
     "api_key: \"0123\", default: \"1.5\", }  # flow\n"},
    {"an empty flow model and a flow top level",
     "{model: {}}",
     "{model: {provider: custom, base_url: https://relay.example/v1, api_mode: chat_completions, "
     "api_key: \"0123\", default: \"1.5\"}}"},
    {"values of any form are replaced whole: empty, tagged, block scalar, collection",
     "model: !!map\n  provider:\n  base_url: !!null\n  api_key: |\n    old\n    key\n  default:\n    - a\n"
     "  api_mode: &m >-\n    x\n  # after\n  keep: |+\n    kept\n\n",
     "model: !!map\n  provider: custom\n  base_url: https://relay.example/v1\n  api_key: \"0123\"\n"
     "  default: \"1.5\"\n  api_mode: chat_completions\n  # after\n  keep: |+\n    kept\n\n"},
    {"entries with nothing written",
     ":",
     ":\nmodel:\n  provider: custom\n  base_url: https://relay.example/v1\n  api_mode: chat_completions\n"
     "  api_key: \"0123\"\n  default: \"1.5\"\n"},
    {"an empty flow value whose colon stands on its own line",
     "{xb\n: }\n",
     "{xb\n: , model: {provider: custom, base_url: https://relay.example/v1, api_mode: chat_completions, "
     "api_key: \"0123\", default: \"1.5\"} }\n"},
    {"quoting and a comment after the value stay around a replaced value",
     "model:\n  api_key: \"old\"  # the key\n  provider: 'x'\n",
     "model:\n  api_key: \"0123\"  # the key\n  provider: custom\n  base_url: https://relay.example/v1\n"
     "  api_mode: chat_completions\n  default: \"1.5\"\n"},
};

class InPlaceTest : public ::testing::TestWithParam<InPlaceCase> {};

TEST_P(InPlaceTest, ChangesOnlyTheSettings) {
    const InPlaceCase& c = GetParam();
    testing::TempDir home;
    const auto target = home.path() / "config.yaml";
    testing::write_file(target, c.before);
    WriteResult result = write_hermes_relay(target, relay);
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().text();
    EXPECT_EQ(testing::read_file(target), c.after) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Hermes, InPlaceTest, ::testing::ValuesIn(in_place_cases));

// Files the edit cannot change in place without changing something else:
// refused, untouched.
TEST(HermesInPlace, RefusesWhatItCannotEditAlone) {
    const struct {
        const char* before;
        const char* error;
    } cases[] = {
        {"base: &m {provider: x}\nmodel: *m\n",
         "yaml parse error: model is the alias *m of a mapping written elsewhere, which this edit would change too; "
         "the file is left as it is"},
        {"model:\n  provider: &p openrouter\nfallback: *p\n",
         "yaml parse error: model.provider holds the anchor &p, which an alias elsewhere uses; the file is left as it "
         "is"},
        {"model: {a: 1}\nmodel: {b: 2}\n", "yaml parse error: the key model appears twice"},
        {"model:\n  provider: a\n  provider: b\n",
         "yaml parse error: the key model.provider appears twice; the file is left as it is"},
        {"base: &m text\nmodel: *m\n", "config shape error: hermes config.yaml 的 model 不是 mapping"},
        {"a: \"\x01\"\n", "yaml parse error: parse error at line 1, column 5: the character U+0001 is not allowed in YAML"},
        {"model: *nothing\n", "yaml parse error: parse error at line 1, column 8: the alias *nothing names no anchor before it"},
    };
    for (const auto& c : cases) {
        testing::TempDir home;
        const auto target = home.path() / "config.yaml";
        testing::write_file(target, c.before);
        WriteResult result = write_hermes_relay(target, relay);
        ASSERT_FALSE(result.has_value()) << c.before;
        EXPECT_EQ(result.error().text(), c.error);
        EXPECT_EQ(testing::read_file(target), c.before);
        EXPECT_EQ(testing::listing(home.path()), std::vector<std::string>{"config.yaml"});
    }
}

// Settings that would read as another type, or need escapes, are quoted so
// they stay strings.
TEST(HermesInPlace, SettingsStayStrings) {
    const RelayConfig odd{"http://h/ #x: y", "yes", std::string("2024-01-01\tz")};
    auto edited = edit_hermes_text(std::string("model: {}\nother: [1]\n"), odd);
    ASSERT_TRUE(edited.has_value()) << edited.error().text();
    auto value = checks::yaml_json(*edited);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ((*value)["model"]["base_url"], "http://h/ #x: y/v1");
    EXPECT_EQ((*value)["model"]["api_key"], "yes");
    EXPECT_EQ((*value)["model"]["default"], "2024-01-01\tz");
    auto fresh = edit_hermes_text(std::nullopt, odd);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(*fresh,
              "model:\n  provider: custom\n  base_url: \"http://h/ #x: y/v1\"\n  api_mode: chat_completions\n"
              "  api_key: \"yes\"\n  default: \"2024-01-01\\tz\"\n");
}

// The root decides how Hermes speaks to the relay, and so where it asks.
TEST(HermesInPlace, AnAnthropicRootIsAskedAtTheRootAnyOtherUnderV1) {
    const struct {
        const char* root;
        const char* base_url;
        const char* api_mode;
    } cases[] = {
        {"https://r.example/anthropic", "https://r.example/anthropic", "anthropic_messages"},
        {"http://127.0.0.1:8080/api/anthropic", "http://127.0.0.1:8080/api/anthropic", "anthropic_messages"},
        {"https://r.example", "https://r.example/v1", "chat_completions"},
        {"https://r.example/Anthropic", "https://r.example/Anthropic/v1", "chat_completions"},
        {"https://r.example/anthropic/x", "https://r.example/anthropic/x/v1", "chat_completions"},
        {"https://r.example/openai", "https://r.example/openai/v1", "chat_completions"},
    };
    for (const auto& c : cases) {
        auto edited = edit_hermes_text(std::nullopt, RelayConfig{c.root, "k", std::nullopt});
        ASSERT_TRUE(edited.has_value()) << c.root;
        EXPECT_EQ(*edited, std::string("model:\n  provider: custom\n  base_url: ") + c.base_url +
                               "\n  api_mode: " + c.api_mode + "\n  api_key: k\n")
            << c.root;
    }
}

}  // namespace
}  // namespace config_writer
