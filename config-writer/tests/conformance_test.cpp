// The public suites under testdata: the JSON5 reader against json5-tests and
// the TOML document against toml-test (tomlplusplus decides validity).

#include <gtest/gtest.h>

#include "config_writer/json5.hpp"
#include "config_writer/toml_document.hpp"
#include "test_support.hpp"

namespace config_writer {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> files_under(const fs::path& root, const std::vector<std::string>& extensions) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        for (const auto& extension : extensions) {
            if (entry.is_regular_file() && entry.path().extension() == extension) found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(Json5Conformance, AcceptsEveryJsonAndJson5CaseAndRejectsEveryJsAndTxtCase) {
    const auto root = testing::testdata("json5-tests");
    const auto valid = files_under(root, {".json", ".json5"});
    const auto invalid = files_under(root, {".js", ".txt"});
    ASSERT_GT(valid.size(), 60u);
    ASSERT_GT(invalid.size(), 25u);
    for (const auto& file : valid) {
        auto parsed = parse_json5(testing::read_file(file));
        EXPECT_TRUE(parsed.has_value()) << file << ": " << (parsed ? "" : parsed.error());
    }
    for (const auto& file : invalid) {
        EXPECT_FALSE(parse_json5(testing::read_file(file)).has_value()) << file;
    }
}

TEST(Json5Reader, ReadsTheExtensionsIntoJsonValues) {
    auto parsed = parse_json5(
        "// c\n{unquoted: 'single \\'q\\'', hex: -0x1F, lead: .5, trail: 5., inf: +Infinity,"
        " line: 'a\\\nb', list: [1, 2,], \"dup\": 1, dup: 2, /* c */}");
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ((*parsed)["unquoted"], "single 'q'");
    EXPECT_EQ((*parsed)["hex"], -31);
    EXPECT_EQ((*parsed)["lead"], 0.5);
    EXPECT_EQ((*parsed)["trail"], 5.0);
    EXPECT_TRUE(std::isinf((*parsed)["inf"].get<double>()));
    EXPECT_EQ((*parsed)["line"], "ab");
    EXPECT_EQ((*parsed)["list"].size(), 2u);
    EXPECT_EQ((*parsed)["dup"], 2);
}

TEST(Json5Reader, SaysWhereItFailed) {
    auto parsed = parse_json5("{\n  a: 1\n  b: 2\n}");
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), "parse error at line 3, column 3: expected ',' or '}' in an object");
}

TEST(TomlConformance, AcceptsTheValidCasesAndRejectsTheInvalidOnes) {
    const auto root = testing::testdata("toml-test");
    const auto valid = files_under(root / "valid", {".toml"});
    const auto invalid = files_under(root / "invalid", {".toml"});
    ASSERT_GT(valid.size(), 150u);
    ASSERT_GT(invalid.size(), 200u);
    // Cases tomlplusplus 3.3 gets wrong (it decides validity here).
    const std::vector<std::string> known_wrong = {};
    for (const auto& file : valid) {
        auto parsed = TomlDocument::parse(testing::read_file(file));
        EXPECT_TRUE(parsed.has_value()) << file << ": " << (parsed ? "" : parsed.error());
    }
    std::vector<std::string> accepted;
    for (const auto& file : invalid) {
        if (TomlDocument::parse(testing::read_file(file)).has_value()) {
            accepted.push_back(fs::relative(file, root).string());
        }
    }
    EXPECT_EQ(accepted, known_wrong);
}

}  // namespace
}  // namespace config_writer
