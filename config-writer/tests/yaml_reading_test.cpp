// Reading one value out of a YAML text: a table of layouts, then every
// valid document of the YAML test suite, as it is and with a relay written
// into it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config_writer/writers.hpp"
#include "config_writer/yaml_reading.hpp"
#include "test_support.hpp"

namespace config_writer {
namespace {

namespace fs = std::filesystem;

TEST(YamlStringAt, FollowsMappingKeysInEveryLayout) {
    struct Case {
        const char* text;
        std::optional<std::string> base_url;
    };
    const std::string deep = std::string(100000, '[') + "\n";
    const Case cases[] = {
        {"model:\n  base_url: https://a.example/v1\n", "https://a.example/v1"},
        {"# comment\nmodel:  # here\n  provider: custom\n  base_url: 'https://a.example'\n", "https://a.example"},
        {"model: {provider: custom, base_url: \"https://a.example\"}\n", "https://a.example"},
        {"---\nother: {model: {base_url: x}}\nmodel:\n  ? base_url\n  : https://a.example\n...\n", "https://a.example"},
        {"model:\n  [a, b]: 1\n  {k: v}: 2\n  base_url: https://a.example\n", "https://a.example"},
        {"model:\n  nested: {base_url: no}\n  list: [base_url, {base_url: no}]\n  base_url: yes.example\n",
         "yes.example"},
        {"base_url: https://top.example\n", std::nullopt},
        {"model:\n  base_url: 8080\n", std::nullopt},
        {"model:\n  base_url: !!str 8080\n", "8080"},
        {"model:\n  base_url: [https://a.example]\n", std::nullopt},
        {"anchor: &a https://a.example\nmodel:\n  base_url: *a\n", std::nullopt},
        {"model: https://a.example\n", std::nullopt},
        {"- model:\n    base_url: https://a.example\n", std::nullopt},
        {"model:\n  base_url: https://a.example\n---\nmodel: {base_url: b}\n", std::nullopt},
        {"model: {base_url: [unclosed\n", std::nullopt},
        {deep.c_str(), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(yaml_string_at(c.text, {"model", "base_url"}), c.base_url) << c.text;
    }
}

TEST(YamlKeysAt, ListsTheStringKeysOfTheMappingThere) {
    using Keys = std::vector<std::string>;
    const struct {
        const char* text;
        Keys keys;
    } cases[] = {
        {"providers:\n  a: {api_key: x}\n  'b c':\n    api_key: y\n  8080: z\n", {"a", "b c"}},
        {"providers: {a: 1, nested: {x: 1}, ? [k] : v, b: 2}\n", {"a", "nested", "b"}},
        {"other: {providers: {no: 1}}\nproviders: {}\n", {}},
        {"providers: [a, b]\n", {}},
        {"providers:\n  a: 1\n---\nproviders: {b: 2}\n", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(yaml_keys_at(c.text, {"providers"}), c.keys) << c.text;
}

/// Case folders of the suite that hold one valid document.
std::vector<fs::path> valid_suite_cases() {
    std::vector<fs::path> cases;
    for (const auto& entry : fs::recursive_directory_iterator(testing::testdata("yaml-test-suite"))) {
        const auto folder = entry.path().parent_path();
        if (entry.path().filename() == "in.yaml" && !fs::exists(folder / "error") && fs::exists(folder / "in.json")) {
            cases.push_back(folder);
        }
    }
    std::sort(cases.begin(), cases.end());
    return cases;
}

TEST(YamlStringAt, AgreesWithTheSuiteAndFindsWhatTheWriterWrote) {
    const RelayConfig relay{"https://relay.example", "0123", std::string("1.5")};
    std::size_t agreed = 0;
    std::size_t read_back = 0;
    for (const auto& folder : valid_suite_cases()) {
        const std::string text = testing::read_file(folder / "in.yaml");
        nlohmann::json expected;
        try {
            expected = nlohmann::json::parse(testing::read_file(folder / "in.json"));
        } catch (const nlohmann::json::parse_error&) {
            continue;  // several documents
        }
        // Whatever is found at the top level is the document's own string there.
        if (expected.is_object()) {
            for (const auto& [key, value] : expected.items()) {
                const auto found = yaml_string_at(text, {key});
                if (!found) continue;
                EXPECT_EQ(nlohmann::json(*found), value) << folder << ": " << key;
                ++agreed;
            }
        }
        // A relay written into the document is read back.
        testing::TempDir home;
        const auto target = home.path() / "config.yaml";
        testing::write_file(target, text);
        if (!write_hermes_relay(target, relay)) continue;
        EXPECT_EQ(yaml_string_at(testing::read_file(target), {"model", "base_url"}), "https://relay.example/v1")
            << folder << "\n" << testing::read_file(target);
        ++read_back;
    }
    EXPECT_GT(agreed, 100u);
    EXPECT_GT(read_back, 100u);
}

}  // namespace
}  // namespace config_writer
