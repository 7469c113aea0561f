// Inputs the fuzz targets (config-writer/fuzz) found faults with, kept so the
// faults stay fixed.

#include <gtest/gtest.h>

#include "config_writer/writers.hpp"
#include "config_writer/yaml_document.hpp"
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

}  // namespace
}  // namespace config_writer
