// Round trips over the public suites and the golden inputs: the edited
// output parses, everything not set by us is unchanged, and for TOML every
// original line outside the edited ones is still there, in order.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include <yaml-cpp/yaml.h>

#include "config_writer/toml_document.hpp"
#include "config_writer/writers.hpp"
#include "config_writer/yaml_document.hpp"
#include "test_support.hpp"

namespace config_writer {
namespace {

namespace fs = std::filesystem;

const RelayConfig relay{"https://relay.example/v1/", "0123", std::string("1.5")};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool keeps_lines_in_order(const std::string& before, const std::string& after) {
    const auto old_lines = lines_of(before);
    const auto new_lines = lines_of(after);
    std::size_t at = 0;
    for (const auto& line : old_lines) {
        if (line.find("model") != std::string::npos) continue;  // may be ours to change
        while (at < new_lines.size() && new_lines[at] != line) ++at;
        if (at == new_lines.size()) return false;
        ++at;
    }
    return true;
}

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
            EXPECT_TRUE(keeps_lines_in_order(before, after)) << input << "\n" << after;
        }
        auto reread = TomlDocument::parse(after);
        ASSERT_TRUE(reread.has_value()) << input;
        auto keys = reread->table_keys({"model_providers", "custom"});
        ASSERT_TRUE(keys.has_value()) << input;
        for (const char* key : {"name", "base_url", "wire_api", "http_headers"}) {
            EXPECT_NE(std::find(keys->begin(), keys->end(), key), keys->end()) << input << ": " << key;
        }
    }
}

/// Scalar type under the YAML core schema (plus an explicit tag).
std::string resolved_type(const YAML::Node& node) {
    const std::string& tag = node.Tag();
    if (tag != "?" ) return tag == "!" ? "str" : tag;
    const std::string& s = node.Scalar();
    static const std::vector<std::pair<std::string, std::string>> rules = {
        {"null", "null|Null|NULL|~"},
        {"bool", "true|True|TRUE|false|False|FALSE"},
        {"int", "[-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+"},
        {"float", "[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)"},
    };
    for (const auto& [type, pattern] : rules) {
        if (std::regex_match(s, std::regex(pattern))) return type;
    }
    return "str";
}

bool same_yaml(const YAML::Node& a, const YAML::Node& b, const char* skip_key = nullptr) {
    if (a.Type() != b.Type()) return false;
    switch (a.Type()) {
        case YAML::NodeType::Scalar:
            return a.Scalar() == b.Scalar() && resolved_type(a) == resolved_type(b);
        case YAML::NodeType::Sequence:
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (!same_yaml(a[i], b[i])) return false;
            }
            return true;
        case YAML::NodeType::Map: {
            std::vector<std::pair<YAML::Node, YAML::Node>> left, right;
            for (const auto& entry : a) {
                if (!(skip_key && entry.first.IsScalar() && entry.first.Scalar() == skip_key)) left.emplace_back(entry.first, entry.second);
            }
            for (const auto& entry : b) {
                if (!(skip_key && entry.first.IsScalar() && entry.first.Scalar() == skip_key)) right.emplace_back(entry.first, entry.second);
            }
            if (left.size() != right.size()) return false;
            for (std::size_t i = 0; i < left.size(); ++i) {
                if (!same_yaml(left[i].first, right[i].first) || !same_yaml(left[i].second, right[i].second)) {
                    return false;
                }
            }
            return true;
        }
        default:
            return true;
    }
}

TEST(YamlRoundTrip, EditKeepsEveryOtherValueAndType) {
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(testing::testdata("yaml-test-suite"))) {
        if (!fs::exists(entry.path() / "error") && fs::exists(entry.path() / "in.yaml")) {
            inputs.push_back(entry.path() / "in.yaml");
        }
    }
    for (const auto& entry : fs::recursive_directory_iterator(testing::golden("hermes"))) {
        if (entry.path().filename() == "input.yaml") inputs.push_back(entry.path());
    }
    testing::TempDir dir;
    std::size_t edited = 0;
    std::size_t index = 0;
    for (const auto& input : inputs) {
        const std::string before = testing::read_file(input);
        YAML::Node original;
        try {
            auto documents = YAML::LoadAll(before);
            if (documents.size() != 1 || !documents[0].IsMap()) continue;  // single-document mappings only
            original = documents[0];
        } catch (const YAML::Exception&) {
            continue;  // beyond what the reader takes; nothing to round-trip
        }
        const auto target = dir.path() / ("case" + std::to_string(index++)) / "config.yaml";
        testing::write_file(target, before);
        WriteResult result = write_hermes_relay(target, relay);
        if (!result && result.error().kind == ConfigError::Kind::Shape) continue;
        ASSERT_TRUE(result.has_value()) << input << ": " << result.error().text();
        const std::string after = testing::read_file(target);
        YAML::Node written = YAML::Load(after);
        EXPECT_TRUE(same_yaml(original, written, "model")) << input << "\n" << after;
        EXPECT_EQ(written["model"]["api_key"].Scalar(), "0123");
        EXPECT_EQ(resolved_type(written["model"]["api_key"]), "str") << after;
        EXPECT_EQ(resolved_type(written["model"]["default"]), "str") << after;
        ++edited;
    }
    EXPECT_GT(edited, 100u);
}

}  // namespace
}  // namespace config_writer
