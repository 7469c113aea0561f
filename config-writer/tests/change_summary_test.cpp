// What the current file changed against a backup, in setting names only.

#include <gtest/gtest.h>

#include "config_writer/change_summary.hpp"

namespace config_writer {
namespace {

TEST(ChangeSummary, NamesTheSettingsPerFormatAndNeverAValue) {
    struct Case {
        ConfigFormat format;
        const char* earlier;
        std::optional<std::string> current;
        const char* summary;
    };
    const Case cases[] = {
        {ConfigFormat::toml, "model = \"a\"\n",
         "model = \"b\"\nmodel_provider = \"custom\"\n[model_providers.custom]\n"
         "base_url = \"http://r/v1\"\nhttp_headers = { Authorization = \"Bearer sk-new-secret\" }\n",
         "改了 model;加了 model_provider、model_providers"},
        {ConfigFormat::toml,
         "model = \"a\"\n[model_providers.custom]\nbase_url = \"http://old/v1\"\n"
         "http_headers = { Authorization = \"Bearer sk-old-secret\" }\n",
         "model = \"b\"\n[model_providers.custom]\nbase_url = \"http://new/v1\"\n"
         "http_headers = { Authorization = \"Bearer sk-new-secret\" }\n",
         "改了 model、base_url、Authorization"},
        {ConfigFormat::toml, "a = 1 # note\n", "a = 1\n", "设置一样,只是格式或注释不同"},
        {ConfigFormat::json, R"({"env": {"ANTHROPIC_AUTH_TOKEN": "sk-old-secret", "X": 1}, "theme": "dark"})",
         R"({"env": {"ANTHROPIC_AUTH_TOKEN": "sk-new-secret", "ANTHROPIC_BASE_URL": "http://r"}})",
         "改了 ANTHROPIC_AUTH_TOKEN;加了 env.ANTHROPIC_BASE_URL;删了 env.X、theme"},
        {ConfigFormat::json, "", R"({"env": {"ANTHROPIC_AUTH_TOKEN": "sk-new-secret"}})", "加了 env"},
        {ConfigFormat::json5, "// mine\n{models: {providers: {custom: {apiKey: 'sk-old-secret',},},},}",
         R"({"models": {"providers": {"custom": {"apiKey": "sk-new-secret", "api": "openai-completions"}}}})",
         "改了 apiKey;加了 models.providers.custom.api"},
        {ConfigFormat::yaml, "model:\n  api_key: sk-old-secret # mine\n  default: a\nother: [1, 2]\n",
         "model:\n  api_key: sk-new-secret\n  default: b\n  provider: custom\nother: [1, 2]\n",
         "改了 api_key、default;加了 model.provider"},
        {ConfigFormat::yaml, "a: 1\n", "a: '1'\n", "改了 a"},
        {ConfigFormat::yaml, "a: &x {b: 1}\nc: *x\n", "a: &x {b: 1}\nc: *x\n", "和现在的一样"},
        {ConfigFormat::json, "{\"a\": 1}", std::nullopt, "现在的文件已经不在了"},
        {ConfigFormat::toml, "a = \"sk-old-secret\"\n", "a = \n", "内容不同,但有一份读不懂,没法按设置比较"},
        {ConfigFormat::json, R"({"a":1,"b":1,"c":1,"d":1,"e":1,"f":1})", R"({"a":2,"b":2,"c":2,"d":2,"e":2,"f":2})",
         "改了 a、b、c、d 等 6 项"},
        {ConfigFormat::json, R"({"keys": {"sk-abc123": 1, "9f8e7d6c5b4a39281706abcdef": 2}})",
         R"({"keys": {"sk-zzz999": 1, "9f8e7d6c5b4a39281706abcdef": 3}})",
         "改了 某项;加了 keys.某项;删了 keys.某项"},
        {ConfigFormat::json, "[1]", "[2]", "改了 全部内容"},
    };
    for (const auto& c : cases) {
        const std::string summary = change_summary(c.format, c.earlier, c.current);
        EXPECT_EQ(summary, c.summary) << c.earlier;
        for (const char* secret : {"sk-old-secret", "sk-new-secret", "sk-abc", "sk-zzz", "9f8e7d", "http://"}) {
            EXPECT_EQ(summary.find(secret), std::string::npos) << secret << " in " << summary;
        }
    }
}

}  // namespace
}  // namespace config_writer
