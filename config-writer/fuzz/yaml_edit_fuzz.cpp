// For any single-document mapping yaml-cpp accepts, the Hermes relay edit
// yields text that parses to the same document, every value not set by us
// keeping its type and text. Refusing is allowed for a file whose shape
// cannot take the relay, for the reader's deliberate size limits and for a
// tag yaml-cpp misreads.

#include <cstdint>
#include <string>

#include <yaml-cpp/yaml.h>

#include "fuzz_check.hpp"
#include "relay_edits.hpp"
#include "round_trip_checks.hpp"
#include "utf8.hpp"
#include "yaml_event_budget.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using config_writer::fuzz::broken;
    namespace checks = config_writer::checks;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!config_writer::utf8::is_valid(text)) return 0;  // the writer refuses such a file before parsing
    // Characters outside YAML's printable set make the text not YAML, though
    // yaml-cpp takes some; the writer may refuse such a file.
    bool printable = true;
    config_writer::utf8::for_each_code_point(text, [&](char32_t c) {
        const bool c0 = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
        if (c0 || (c >= 0x7F && c <= 0x9F && c != 0x85) || c == 0xFFFE || c == 0xFFFF) printable = false;
    });
    if (!printable) return 0;
    // yaml-cpp itself may never finish on such input; the reader refuses it.
    if (config_writer::yaml_runaway(text)) return 0;
    YAML::Node before;
    try {
        auto documents = YAML::LoadAll(text);
        if (documents.size() != 1 || !documents[0].IsMap()) return 0;
        before = documents[0];
    } catch (const YAML::Exception&) {
        return 0;
    }
    const config_writer::RelayConfig relay{"https://relay.example/v1/", "0123", std::string("1.5")};
    auto edited = config_writer::edit_hermes_text(text, relay);
    if (!edited) {
        const auto& error = edited.error();
        if (error.kind == config_writer::ConfigError::Kind::Shape) return 0;
        if (error.detail.rfind("document too large", 0) == 0 || error.detail.rfind("document nested", 0) == 0) return 0;
        // yaml-cpp's misreading of a lone "!" at the end of the file.
        if (error.detail == "a tag without a suffix") return 0;
        broken("valid file refused: " + error.text(), text);
    }
    YAML::Node after;
    try {
        after = YAML::Load(*edited);
    } catch (const YAML::Exception& error) {
        broken(std::string("output does not parse: ") + error.what(), text, *edited);
    }
    if (!checks::same_yaml_except_relay(before, after)) broken("a value not ours changed", text, *edited);
    const YAML::Node model = after["model"];
    for (const auto& [key, value] : {std::pair<const char*, const char*>{"api_key", "0123"}, {"default", "1.5"},
                                     {"provider", "custom"}, {"base_url", "https://relay.example/v1/"}}) {
        const YAML::Node node = model[key];
        if (!node.IsScalar() || node.Scalar() != value || checks::resolved_type(node) != "str") {
            broken(std::string("relay key wrong: ") + key, text, *edited);
        }
    }
    return 0;
}
