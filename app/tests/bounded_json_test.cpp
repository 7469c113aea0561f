// Reading JSON from outside: the nesting check before any value is built,
// and the readers that keep only what they need, read as a parsed document
// would be.

#include <gtest/gtest.h>

#include "capabilities/capability_scan.hpp"
#include "json.hpp"
#include "network/model_list.hpp"
#include "test_support.hpp"

namespace {

TEST(BoundedJson, NestingIsCountedOutsideStringsOnly) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::optional<std::string> fault;  // the message, when too deep
        std::optional<std::string> member;
    };
    const std::vector<Case> cases = {
        {"[[]]", 2, std::nullopt, std::nullopt},
        {"[[[]]]", 2, "parse error at line 1, column 3: nesting deeper than 2 levels", std::nullopt},
        {R"({"a":{"b":[]}})", 2, "parse error at line 1, column 11: nesting deeper than 2 levels", "a"},
        {R"(["[[[[", "\"[[[[", {}])", 2, std::nullopt, std::nullopt},
        {R"({"x":"]]","k\"\u00e9":[[1]]})", 2, "parse error at line 1, column 24: nesting deeper than 2 levels",
         "k\"\xc3\xa9"},
        {"{\n \"a\": 1,\n \"b\": [\n  [1]]}", 2, "parse error at line 4, column 3: nesting deeper than 2 levels", "b"},
        // After the first value ends the reader fails anyway; nothing more is counted.
        {"[] [[[[", 2, std::nullopt, std::nullopt},
        {"]]][[[", 2, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto fault = app::nesting_fault(c.text, c.limit);
        ASSERT_EQ(fault.has_value(), c.fault.has_value()) << c.text;
        if (fault) {
            EXPECT_EQ(fault->kind, app::JsonFault::Kind::too_deep) << c.text;
            EXPECT_EQ(fault->message, *c.fault) << c.text;
            EXPECT_EQ(fault->member, c.member) << c.text;
        }
    }
}

TEST(BoundedJson, ParseErrorsSayWhere) {
    const auto parsed = app::parse_bounded(R"({"a":)");
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().kind, app::JsonFault::Kind::syntax);
    EXPECT_TRUE(parsed.error().message.starts_with("parse error at line 1, column 6: ")) << parsed.error().message;
}

TEST(BoundedJson, TheModelListReadsAsTheParsedAnswerWould) {
    const char* const unreadable = "中转站返回的内容看不懂,请确认密钥和地址是否正确。";
    const char* const no_list = "没拿到模型列表,请确认密钥是否有效。";
    const char* const no_models = "中转站没有返回可用模型,请确认密钥是否有效。";
    std::string at_cap = R"({"data":[)";
    for (std::size_t i = 0; i < app::limits::model_list_entries; ++i) at_cap += R"({"id":"m"},)";
    at_cap += R"({"no":"id"}]})";
    std::string past_cap = at_cap;
    past_cap.insert(past_cap.size() - 2, R"(,{"id":"one too many"})");
    struct Case {
        const char* name;
        std::string body;
        app::Json expected;  // the models, or the error text
    };
    const std::vector<Case> cases = {
        {"last data wins: a list", R"({"data":5,"data":[{"id":"a"}]})",
         app::Json::parse(R"([{"id":"a","display_name":"a"}])")},
        {"last data wins: no list", R"({"data":[{"id":"a"}],"data":{"id":"b"}})", no_list},
        {"last id wins", R"({"data":[{"id":"a","id":7},{"id":1,"id":"b"}]})",
         app::Json::parse(R"([{"id":"b","display_name":"b"}])")},
        {"last name wins", R"({"data":[{"display_name":"X","id":"a","display_name":[1]}]})",
         app::Json::parse(R"([{"id":"a","display_name":"a"}])")},
        {"members of nested objects are not the element's",
         R"({"data":[{"meta":{"id":"x"},"id":"a"},[{"id":"y"}]],"x":{"data":[]}})",
         app::Json::parse(R"([{"id":"a","display_name":"a"}])")},
        {"id given as an object", R"({"data":[{"id":{"id":"x"}}]})", no_models},
        {"invalid UTF-8 in a name", "{\"data\":[{\"id\":\"a\",\"display_name\":\"\xff\"}]}",
         app::Json::parse(R"([{"id":"a","display_name":"\ufffd"}])")},
        {"trailing text", R"({"data":[{"id":"a"}]} x)", unreadable},
        {"past the count", past_cap, unreadable},
    };
    for (const auto& c : cases) {
        const auto models = app::read_model_list(c.body);
        app::Json got = models ? app::Json::array() : app::Json(models.error());
        if (models) {
            for (const auto& model : models.value()) got.push_back(app::to_json(model));
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
    const auto full = app::read_model_list(at_cap);
    ASSERT_TRUE(full.has_value()) << full.error();
    EXPECT_EQ(full.value().size(), app::limits::model_list_entries);
}

TEST(BoundedJson, TheServerTableReadsAsTheParsedFileWould) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"keys in byte order, once", R"({"mcpServers":{"b":{},"a":{},"B":[],"b":1}})", {"B", "a", "b"}},
        {"last table wins", R"({"mcpServers":{"a":{}},"mcpServers":{"c":{}}})", {"c"}},
        {"last member is no table", R"({"mcpServers":{"a":{}},"mcpServers":null})", {}},
        {"nested tables are not it", R"({"projects":{"p":{"mcpServers":{"x":{}}}},"x":{"mcpServers":{"y":{}}}})", {}},
        {"keys of the servers' values are not listed", R"({"mcpServers":{"a":{"env":{"K":"v"}}}})", {"a"}},
        {"root is a list", R"([{"mcpServers":{"a":{}}}])", {}},
        {"syntax error after the table", R"({"mcpServers":{"a":{}},})", {}},
    };
    for (const auto& c : cases) {
        test_support::TempDir dir;
        test_support::write_file(dir.path() / "f.json", c.text);
        std::vector<app::capabilities::Capability> found;
        app::capabilities::scan_json_mcp(dir.path() / "f.json", "Claude Code", "claude-code", found);
        std::vector<std::string> names;
        for (const auto& capability : found) names.push_back(capability.name);
        EXPECT_EQ(names, c.expected) << c.name;
    }
}

}  // namespace
