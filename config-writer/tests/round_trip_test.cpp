// Round trips over toml-test and the golden inputs: the edited output
// parses, everything not set by us is unchanged, and every original line
// outside the edited ones is still there, in order. (The YAML suite has its
// own tests in hermes_yaml_test.cpp.)

#include <gtest/gtest.h>

#include <toml++/toml.h>

#include "config_writer/toml_document.hpp"
#include "config_writer/writers.hpp"
#include "round_trip_checks.hpp"
#include "test_support.hpp"

namespace config_writer {
namespace {

namespace fs = std::filesystem;

const RelayConfig relay{"https://relay.example", "0123", std::string("1.5")};

TEST(TomlRoundTrip, EditKeepsEverythingElse) {
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::recursive_directory_iterator(testing::testdata("toml-test/valid"))) {
        if (entry.path().extension() == ".toml") inputs.push_back(entry.path());
    }
    for (const auto& entry : fs::recursive_directory_iterator(testing::golden("codex"))) {
        if (entry.path().filename() == "input.toml") inputs.push_back(entry.path());
    }
    ASSERT_GT(inputs.size(), 150u);
    testing::TempDir dir;
    std::size_t edited = 0;
    for (const auto& input : inputs) {
        const std::string before = testing::read_file(input);
        const auto target = dir.path() / ("case" + std::to_string(edited++)) / "config.toml";
        testing::write_file(target, before);
        WriteResult result = write_codex_relay(target, relay);
        if (!result && result.error().kind == ConfigError::Kind::Shape) continue;
        ASSERT_TRUE(result.has_value()) << input << ": " << result.error().text();
        const std::string after = testing::read_file(target);
        // write_codex_relay only writes text that re-parses to the original
        // values plus the edits; check the layout from the outside too.
        // Golden inputs edit model_providers.custom itself; their exact output is checked elsewhere.
        if (input.filename() != "input.toml") {
            EXPECT_TRUE(checks::keeps_lines_in_order(before, after)) << input << "\n" << after;
        }
        EXPECT_TRUE(checks::same_toml_except_relay(toml::parse(before), toml::parse(after))) << input << "\n" << after;
        auto reread = TomlDocument::parse(after);
        ASSERT_TRUE(reread.has_value()) << input;
        auto keys = reread->table_keys({"model_providers", "custom"});
        ASSERT_TRUE(keys.has_value()) << input;
        for (const char* key : {"name", "base_url", "wire_api", "http_headers"}) {
            EXPECT_NE(std::find(keys->begin(), keys->end(), key), keys->end()) << input << ": " << key;
        }
    }
}

}  // namespace
}  // namespace config_writer
