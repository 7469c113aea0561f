// Inputs the fuzz targets (config-writer/fuzz) found faults with, kept so the
// faults stay fixed.

#include <gtest/gtest.h>

#include "config_writer/writers.hpp"
#include "relay_edits.hpp"
#include "test_support.hpp"
#include "yaml_json.hpp"

namespace config_writer {
namespace {

// yaml-cpp 0.7 emitted events for ever on this text, allocating until
// memory ran out; it must be refused at once.
constexpr const char* endless_yaml = "\"# text\\n\",\n  \"keep\": \"# \"# api_keytext\\n\".\n  \"keep\": \"# text\\n\\n\"\n}\n";

TEST(FuzzRegression, YamlTheOldParserNeverFinishedIsAParseError) {
    testing::TempDir dir;
    const auto target = dir.path() / "config.yaml";
    testing::write_file(target, endless_yaml);
    WriteResult result = write_hermes_relay(target, RelayConfig{"https://relay.example", "k", std::nullopt});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(),
              "yaml parse error: parse error at line 1, column 11: invalid trailing content after double-quoted scalar");
    EXPECT_EQ(testing::read_file(target), endless_yaml);
    EXPECT_EQ(testing::listing(dir.path()), std::vector<std::string>{"config.yaml"});
}

// libfyaml 0.7.12 crashed freeing its parser after this error (its issue 57).
TEST(FuzzRegression, YamlTabBeforeABlockEntryIsRefusedWithoutACrash) {
    for (const char* text : {"? -*:\t-\n", "? - a:\t-\n", "? - x: \t-\n"}) {
        auto edited = edit_hermes_text(std::string(text), RelayConfig{"u", "k", std::nullopt});
        ASSERT_FALSE(edited.has_value()) << text;
        EXPECT_NE(edited.error().text().find("cannot use tab for indentation of block entry"), std::string::npos)
            << edited.error().text();
    }
}

// libfyaml 0.7.12 reads this folded scalar with stray bytes after its text.
TEST(FuzzRegression, YamlAScalarTheReaderMisreadsIsRefused) {
    const std::string text = "---\na: >2\n   ed\n  regulabase_url\n\n   rhashl >2\n   ed\n  regulabase_url\n\n   rhashlar\n";
    auto edited = edit_hermes_text(text, RelayConfig{"u", "k", std::nullopt});
    ASSERT_FALSE(edited.has_value());
    EXPECT_EQ(edited.error().text(), "yaml parse error: parse error at line 2, column 4: the YAML reader misread this scalar");
}

const RelayConfig relay{"https://relay.example", "0123", std::string("1.5")};

// A leading byte-order mark belongs to no key: the key after it is edited in
// place and the mark stays as it was.
TEST(FuzzRegression, TomlByteOrderMarkKeepsTheFirstKeyInPlace) {
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"\xEF\xBB\xBFmodel = \"\"\nb_a=1\n",
         "\xEF\xBB\xBFmodel = \"1.5\"\nb_a=1\nmodel_provider = \"custom\"\n\n"
         "[model_providers.custom]\nname = \"velnor\"\nbase_url = \"https://relay.example/v1\"\n"
         "wire_api = \"responses\"\nhttp_headers = { Authorization = \"Bearer 0123\" }\n"},
        {"\xEF\xBB\xBF[model_providers.custom]\nname = \"old\"\n",
         "\xEF\xBB\xBFmodel_provider = \"custom\"\nmodel = \"1.5\"\n\n[model_providers.custom]\nname = \"velnor\"\n"
         "base_url = \"https://relay.example/v1\"\nwire_api = \"responses\"\n"
         "http_headers = { Authorization = \"Bearer 0123\" }\n"},
        {"\xEF\xBB\xBF",
         "\xEF\xBB\xBFmodel_provider = \"custom\"\nmodel = \"1.5\"\n\n[model_providers.custom]\nname = \"velnor\"\n"
         "base_url = \"https://relay.example/v1\"\nwire_api = \"responses\"\n"
         "http_headers = { Authorization = \"Bearer 0123\" }\n"},
    };
    for (const auto& c : cases) {
        auto edited = edit_codex_text(std::string(c.input), relay);
        ASSERT_TRUE(edited.has_value()) << c.input << "\n" << edited.error().text();
        EXPECT_EQ(*edited, c.expected) << c.input;
    }
}

// Files whose values yaml-cpp read wrong, or that the writer once refused
// as "cannot be written back unchanged": each keeps its text and its values
// (as the YAML test suite would give them), with the model block added.
TEST(FuzzRegression, YamlScalarsAndTagsThatOnceDidNotRoundTrip) {
    const std::string model =
        "model:\n  provider: custom\n  base_url: https://relay.example/v1\n  api_mode: chat_completions\n"
        "  api_key: \"0123\"\n  default: \"1.5\"\n";
    const struct {
        const char* input;
        const char* values;  // JSON of the document without model
    } cases[] = {
        // A plain scalar over several lines, blank lines between, folds to text with line feeds.
        {"foo: 1\nbar: 2\n  a\n\n  b\n\n\n  c b\n", R"({"foo": 1, "bar": "2 a\nb\n\nc b"})"},
        // Plain keys that start like numbers but are text.
        {"5:: x\n-2model:: y\n", R"({"5:": "x", "-2model:": "y"})"},
        {"a: -2\tx\n", R"({"a": "-2\tx"})"},
        // yaml-cpp read these two escapes as bytes that are not UTF-8.
        {"---\nbd: \"quoted \\N13' \\_ \\alar\"\n", "{\"bd\": \"quoted \\u008513' \\u00a0 \\u0007lar\"}"},
        // A tag with no shorthand form, and a lone "!" that yaml-cpp misread.
        {"a: !<!bar,> baz\n", R"({"a": "baz"})"},
        {"? !\n", R"({"": null})"},
    };
    for (const auto& c : cases) {
        auto edited = edit_hermes_text(std::string(c.input), relay);
        ASSERT_TRUE(edited.has_value()) << c.input << "\n" << edited.error().text();
        EXPECT_EQ(*edited, c.input + model) << c.input;
        auto values = checks::yaml_json(*edited);
        ASSERT_TRUE(values.has_value()) << c.input;
        values->erase("model");
        EXPECT_EQ(*values, nlohmann::json::parse(c.values)) << c.input;
    }
}

}  // namespace
}  // namespace config_writer
