// Golden files: each case folder holds the file before (input.*, absent for
// a new file) and exactly what the writer must leave (expected.*). The
// relay is given as its root; "earlier_version" holds what earlier versions
// of this program wrote, which the next write corrects.

#include <gtest/gtest.h>

#include <functional>

#include "config_writer/writers.hpp"
#include "test_support.hpp"

namespace config_writer {
namespace {

using testing::golden;
using testing::read_file;
using Writer = std::function<WriteResult(const std::filesystem::path&, const RelayConfig&)>;

struct GoldenCase {
    const char* writer;
    const char* name;
    const char* base_url;
    const char* api_key;
    const char* model;  // null for none
};

const GoldenCase cases[] = {
    {"codex", "new_file", "https://relay.example", "sk-123", "gpt-5"},
    {"codex", "real_world", "https://relay.example", "sk-123", "gpt-5"},
    {"codex", "empty_header", "https://relay.example", "sk-123", nullptr},
    {"codex", "existing_custom", "https://relay.example", "sk-123", nullptr},
    {"codex", "crlf_no_final_newline", "https://relay.example", "sk-123", "gpt-5"},
    {"codex", "keys_only_under_headers", "https://relay.example", "sk-123", "gpt-5"},
    {"codex", "untouched_forms", "https://relay.example", "sk-123", "gpt-5"},
    {"codex", "headers_as_section", "https://relay.example", "sk-123", "gpt-5"},
    {"codex", "earlier_version", "https://relay.example", "sk-123", nullptr},
    {"claude", "new_file", "https://relay.example", "sk-123", "gpt-5"},
    {"claude", "real_world", "https://relay.example", "sk-123", "gpt-5"},
    {"claude", "blank_file", "https://relay.example", "sk-123", nullptr},
    {"claude", "keep_model", "https://relay.example", "sk-123", nullptr},
    {"claude", "earlier_version", "https://relay.example", "sk-123", nullptr},
    {"hermes", "new_file", "https://relay.example", "sk-123", "gpt-5"},
    {"hermes", "real_world", "https://relay.example", "sk-123", nullptr},
    {"hermes", "anthropic_url", "https://relay.example/anthropic", "123456", "1.5"},
    {"hermes", "types_kept", "https://relay.example", "sk-123", nullptr},
    {"hermes", "earlier_version", "https://relay.example", "sk-123", nullptr},
    {"openclaw", "new_file", "https://relay.example", "sk-123", "gpt-5"},
    {"openclaw", "json5_with_comments", "https://relay.example", "sk-123", "gpt-5"},
    {"openclaw", "earlier_version", "https://relay.example", "sk-123", "gpt-5"},
    {"openclaw", "user_providers", "https://relay.example", "sk-123", "gpt-5"},
    {"openclaw", "string_default_model", "https://relay.example", "sk-123", "gpt-5"},
    {"openclaw", "model_without_name", "https://relay.example", "sk-123", "gpt-5"},
};

struct WriterInfo {
    Writer write;
    const char* file_name;
    const char* extension;
};

WriterInfo writer_info(const std::string& name) {
    if (name == "codex") return {write_codex_relay, "config.toml", ".toml"};
    if (name == "claude") return {write_claude_relay, "settings.json", ".json"};
    if (name == "hermes") return {write_hermes_relay, "config.yaml", ".yaml"};
    return {write_openclaw_relay, "openclaw.json", ".json"};
}

class GoldenTest : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenTest, WritesExactlyTheExpectedFile) {
    const GoldenCase& c = GetParam();
    const WriterInfo info = writer_info(c.writer);
    const auto folder = golden(std::string(c.writer) + "/" + c.name);
    const auto input = folder / (std::string("input") + info.extension);
    const bool existed = std::filesystem::exists(input);

    testing::TempDir home;
    const auto target = home.path() / "tool" / info.file_name;
    if (existed) testing::write_file(target, read_file(input));

    RelayConfig config{c.base_url, c.api_key, std::nullopt};
    config = config.with_model(c.model ? std::optional<std::string>(c.model) : std::nullopt);
    WriteResult result = info.write(target, config);
    ASSERT_TRUE(result.has_value()) << result.error().text();

    EXPECT_EQ(read_file(target), read_file(folder / (std::string("expected") + info.extension)));
    EXPECT_EQ(testing::mode_of(target), 0600u);
    if (existed) {
        ASSERT_TRUE(result->has_value());
        EXPECT_EQ(read_file(**result), read_file(input)) << "the backup holds the old bytes";
        EXPECT_EQ((*result)->parent_path(), target.parent_path());
    } else {
        EXPECT_FALSE(result->has_value());
    }
}

std::string case_name(const ::testing::TestParamInfo<GoldenCase>& info) {
    return std::string(info.param.writer) + "_" + info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Writers, GoldenTest, ::testing::ValuesIn(cases), case_name);

struct ErrorCase {
    const char* writer;
    const char* input;
    const char* error;  // the whole text, or its prefix when it ends in ": "
};

const ErrorCase error_cases[] = {
    {"codex", "model_providers = { custom = { name = \"x\" } }\n",
     "config shape error: codex model_providers 不是 table"},
    {"codex", "model_providers = \"none\"\n", "config shape error: codex model_providers 不是 table"},
    {"codex", "[[model_providers]]\nname = \"x\"\n", "config shape error: codex model_providers 不是 table"},
    {"codex", "[model_providers]\ncustom = \"x\"\n", "config shape error: codex model_providers.custom 不是 table"},
    {"codex", "[model_providers]\ncustom = { name = \"x\" }\n",
     "config shape error: codex model_providers.custom 不是 table"},
    {"codex", "model = \n", "toml parse error: "},
    {"codex", "a = \"\xff\"\n", "io error: "},
    {"claude", "[1, 2]", "config shape error: claude settings.json 顶层不是对象"},
    {"claude", "{\"env\": null}", "config shape error: claude settings.json 的 env 不是对象"},
    {"claude", "{\"env\": \"x\"}", "config shape error: claude settings.json 的 env 不是对象"},
    {"claude", "{\n  // comment\n  \"env\": {}\n}", "json parse error: "},
    {"hermes", "model: gpt-4o\n", "config shape error: hermes config.yaml 的 model 不是 mapping"},
    {"hermes", "model:\n", "config shape error: hermes config.yaml 的 model 不是 mapping"},
    {"hermes", "# only a comment\n", "config shape error: hermes config.yaml 顶层不是 mapping"},
    {"hermes", "- a\n- b\n", "config shape error: hermes config.yaml 顶层不是 mapping"},
    {"hermes", "a: 1\n---\nb: 2\n", "yaml parse error: "},
    {"hermes", "a: [1\n", "yaml parse error: "},
    {"openclaw", "{ models: [] }", "config shape error: openclaw.json 的 models 不是对象"},
    {"openclaw", "{ models: { providers: 'x' } }", "config shape error: openclaw.json 的 models.providers 不是对象"},
    {"openclaw", "{ models: { providers: { custom: null } } }",
     "config shape error: openclaw.json 的 models.providers.custom 不是对象"},
    {"openclaw", "{ models: { providers: { custom: { models: {} } } } }",
     "config shape error: openclaw.json 的 models.providers.custom.models 不是数组"},
    {"openclaw", "{ agents: [] }", "config shape error: openclaw.json 的 agents 不是对象"},
    {"openclaw", "{ agents: { defaults: true } }", "config shape error: openclaw.json 的 agents.defaults 不是对象"},
    {"openclaw", "{ agents: { defaults: { model: null } } }",
     "config shape error: openclaw.json 的 agents.defaults.model 不是对象或字符串"},
    {"openclaw", "{ agents: { defaults: { model: ['custom/m'] } } }",
     "config shape error: openclaw.json 的 agents.defaults.model 不是对象或字符串"},
    {"openclaw", "'text'", "config shape error: openclaw.json 顶层不是对象"},
    {"openclaw", "{ a: 1, }, ", "json5 parse error: parse error at line 1, column 10: "},
    {"openclaw", "{ big: Infinity }", "json parse error: "},
};

class ErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorTest, FailsAndLeavesTheFolderAsItWas) {
    const ErrorCase& c = GetParam();
    const WriterInfo info = writer_info(c.writer);
    testing::TempDir home;
    const auto target = home.path() / info.file_name;
    testing::write_file(target, c.input);

    WriteResult result = info.write(target, RelayConfig{"https://r.example", "k", std::string("m")});
    ASSERT_FALSE(result.has_value());
    const std::string expected = c.error;
    const std::string text = result.error().text();
    if (expected.size() >= 2 && expected.substr(expected.size() - 2) == ": ") {
        EXPECT_EQ(text.substr(0, expected.size()), expected) << text;
        EXPECT_GT(text.size(), expected.size()) << "the reader's message follows the prefix";
    } else {
        EXPECT_EQ(text, expected);
    }
    EXPECT_EQ(read_file(target), c.input);
    EXPECT_EQ(testing::listing(home.path()), std::vector<std::string>{info.file_name});
}

INSTANTIATE_TEST_SUITE_P(Writers, ErrorTest, ::testing::ValuesIn(error_cases));

TEST(OpenClawWriter, RefusesToWriteWithoutAModel) {
    for (const char* before : {static_cast<const char*>(nullptr), "{ gateway: { port: 1 } }"}) {
        testing::TempDir home;
        const auto target = home.path() / "tool" / "openclaw.json";
        if (before) testing::write_file(target, before);
        WriteResult result = write_openclaw_relay(target, RelayConfig{"https://r.example", "k", std::nullopt});
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().text(), "config shape error: openclaw.json 必须选定一个模型");
        if (before) {
            EXPECT_EQ(read_file(target), before);
            EXPECT_EQ(testing::listing(target.parent_path()), std::vector<std::string>{"openclaw.json"});
        } else {
            EXPECT_FALSE(std::filesystem::exists(home.path() / "tool")) << "no folder made";
        }
    }
}

}  // namespace
}  // namespace config_writer
