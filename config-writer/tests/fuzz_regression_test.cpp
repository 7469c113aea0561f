// Inputs the fuzz targets (config-writer/fuzz) found faults with, kept so the
// faults stay fixed.

#include <gtest/gtest.h>

#include "config_writer/writers.hpp"
#include "config_writer/yaml_document.hpp"
#include "relay_edits.hpp"
#include "test_support.hpp"

namespace config_writer {
namespace {

// yaml-cpp 0.7 emits events for ever on this text, allocating until memory
// runs out; the reader must refuse it instead.
constexpr const char* endless_yaml = "\"# text\\n\",\n  \"keep\": \"# \"# api_keytext\\n\".\n  \"keep\": \"# text\\n\\n\"\n}\n";

TEST(FuzzRegression, YamlTheParserNeverFinishesIsAParseError) {
    auto read = read_yaml(endless_yaml);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), "malformed document: the reader does not come to an end");

    testing::TempDir dir;
    const auto target = dir.path() / "config.yaml";
    testing::write_file(target, endless_yaml);
    WriteResult result = write_hermes_relay(target, RelayConfig{"https://relay.example/v1", "k", std::nullopt});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ConfigError::Kind::Yaml);
    EXPECT_EQ(testing::read_file(target), endless_yaml);
    EXPECT_EQ(testing::listing(dir.path()), std::vector<std::string>{"config.yaml"});
}

const RelayConfig relay{"https://relay.example/v1/", "0123", std::string("1.5")};

// A leading byte-order mark belongs to no key: the key after it is edited in
// place and the mark stays as it was.
TEST(FuzzRegression, TomlByteOrderMarkKeepsTheFirstKeyInPlace) {
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"\xEF\xBB\xBFmodel = \"\"\nb_a=1\n",
         "\xEF\xBB\xBFmodel = \"1.5\"\nb_a=1\nmodel_provider = \"custom\"\n\n"
         "[model_providers.custom]\nname = \"velnor\"\nbase_url = \"https://relay.example/v1/\"\n"
         "wire_api = \"responses\"\nhttp_headers = { Authorization = \"Bearer 0123\" }\n"},
        {"\xEF\xBB\xBF[model_providers.custom]\nname = \"old\"\n",
         "\xEF\xBB\xBFmodel_provider = \"custom\"\nmodel = \"1.5\"\n\n[model_providers.custom]\nname = \"velnor\"\n"
         "base_url = \"https://relay.example/v1/\"\nwire_api = \"responses\"\n"
         "http_headers = { Authorization = \"Bearer 0123\" }\n"},
        {"\xEF\xBB\xBF",
         "\xEF\xBB\xBFmodel_provider = \"custom\"\nmodel = \"1.5\"\n\n[model_providers.custom]\nname = \"velnor\"\n"
         "base_url = \"https://relay.example/v1/\"\nwire_api = \"responses\"\n"
         "http_headers = { Authorization = \"Bearer 0123\" }\n"},
    };
    for (const auto& c : cases) {
        auto edited = edit_codex_text(std::string(c.input), relay);
        ASSERT_TRUE(edited.has_value()) << c.input << "\n" << edited.error().text();
        EXPECT_EQ(*edited, c.expected) << c.input;
    }
}

// Files yaml-cpp reads that the writer once refused as "cannot be written
// back unchanged": each is written and reads back as the same document.
TEST(FuzzRegression, YamlScalarsAndTagsThatOnceDidNotRoundTrip) {
    const std::string model =
        "model:\n  provider: custom\n  base_url: https://relay.example/v1/\n  api_mode: chat_completions\n"
        "  api_key: \"0123\"\n  default: \"1.5\"\n";
    const struct {
        const char* input;
        const char* expected;  // followed by the model block
    } cases[] = {
        // A plain scalar over several lines, blank lines between, folds to text with line feeds.
        {"foo: 1\nbar: 2\n  a\n\n  b\n\n\n  c b\n", "foo: 1\nbar: \"2 a\\nb\\n\\nc b\"\n"},
        // Plain keys and values that start like numbers but are text needing quotes.
        {"5:: x\n-2model:: y\n", "\"5:\": x\n\"-2model:\": y\n"},
        {"a: -2\tx\n", "a: \"-2\\tx\"\n"},
        // yaml-cpp reads these two escapes as bytes that are not UTF-8.
        {"---\nbd: \"quoted \\N13' \\_ \\alar\"\n", "bd: \"quoted \\N13' \xC2\xA0 \\alar\"\n"},
        // Tags that have no shorthand form are written verbatim.
        {"a: !<!bar,> baz\n", "a: !<!bar,> baz\n"},
    };
    for (const auto& c : cases) {
        auto edited = edit_hermes_text(std::string(c.input), relay);
        ASSERT_TRUE(edited.has_value()) << c.input << "\n" << edited.error().text();
        EXPECT_EQ(*edited, c.expected + model) << c.input;
    }
}

// yaml-cpp reads the lone "!" that ends this file as the tag prefix with no
// suffix; no tag we could write means what the file says, so it is refused.
TEST(FuzzRegression, YamlTagYamlCppMisreadsIsRefused) {
    auto edited = edit_hermes_text(std::string("? !"), relay);
    ASSERT_FALSE(edited.has_value());
    EXPECT_EQ(edited.error().kind, ConfigError::Kind::Yaml);
    EXPECT_EQ(edited.error().detail, "a tag without a suffix");
}

}  // namespace
}  // namespace config_writer
