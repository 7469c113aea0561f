// Reading values out of a TOML document: tables in each form TOML has, and
// strings only where a string is.

#include <algorithm>

#include <gtest/gtest.h>

#include "config_writer/toml_document.hpp"

namespace config_writer {
namespace {

TEST(TomlDocumentReading, SeesTablesInEveryFormAndOnlyStringsAsStrings) {
    const auto document = TomlDocument::parse(
        "model_provider = \"relay\"\n"
        "count = 3\n"
        "inline_empty = {}\n"
        "dotted.key = \"d\"\n"
        "[model_providers.relay]\n"
        "base_url = \"https://relay.example/v1\"\n"
        "http_headers = { Authorization = \"Bearer sk-1\" }\n"
        "[model_providers.other]\n"
        "experimental_bearer_token = 7\n");
    ASSERT_TRUE(document) << document.error();
    struct Case {
        TomlPath path;
        bool table;
        std::optional<std::string> string;
    };
    const Case cases[] = {
        {{}, true, std::nullopt},
        {{"model_provider"}, false, "relay"},
        {{"count"}, false, std::nullopt},
        {{"inline_empty"}, true, std::nullopt},
        {{"dotted"}, true, std::nullopt},
        {{"dotted", "key"}, false, "d"},
        {{"model_providers"}, true, std::nullopt},
        {{"model_providers", "relay"}, true, std::nullopt},
        {{"model_providers", "relay", "http_headers"}, true, std::nullopt},
        {{"model_providers", "relay", "http_headers", "Authorization"}, false, "Bearer sk-1"},
        {{"model_providers", "other", "experimental_bearer_token"}, false, std::nullopt},
        {{"model_provider", "relay"}, false, std::nullopt},
        {{"absent"}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        std::string where;
        for (const auto& segment : c.path) where += "." + segment;
        SCOPED_TRACE(where);
        EXPECT_EQ(document->is_table(c.path), c.table);
        EXPECT_EQ(document->string_at(c.path), c.string);
    }
    auto providers = document->keys_of({"model_providers"});
    std::sort(providers.begin(), providers.end());
    EXPECT_EQ(providers, (std::vector<std::string>{"other", "relay"}));
}

}  // namespace
}  // namespace config_writer
