// For any text tomlplusplus accepts, the Codex relay edit yields text that
// parses, holds our keys, and equals the input on every value we did not set.
// Refusing is allowed only for a file whose shape cannot take the relay.
// (The line-by-line layout check stays in the round-trip test: on arbitrary
// input it cannot tell which continuation lines belong to a replaced value.)

#include <cstdint>
#include <string>

#include <toml++/toml.h>

#include "fuzz_check.hpp"
#include "nesting_depth.hpp"
#include "relay_edits.hpp"
#include "round_trip_checks.hpp"
#include "utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using config_writer::fuzz::broken;
    namespace checks = config_writer::checks;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!config_writer::utf8::is_valid(text)) return 0;  // the writer refuses such a file before parsing
    // Too deep for tomlplusplus's own stack: the writer refuses it before parsing.
    if (config_writer::toml_too_deep(text)) {
        if (config_writer::edit_codex_text(text, {"u", "k", std::nullopt})) broken("deep file accepted", text);
        return 0;
    }
    toml::table before;
    try {
        before = toml::parse(text);
    } catch (const toml::parse_error&) {
        return 0;
    }
    const config_writer::RelayConfig relay{"https://relay.example", "0123", std::string("1.5")};
    auto edited = config_writer::edit_codex_text(text, relay);
    if (!edited) {
        if (edited.error().kind == config_writer::ConfigError::Kind::Shape) return 0;
        broken("valid file refused: " + edited.error().text(), text);
    }
    toml::table after;
    try {
        after = toml::parse(*edited);
    } catch (const toml::parse_error& error) {
        broken(std::string("output does not parse: ") + std::string(error.description()), text, *edited);
    }
    if (!checks::same_toml_except_relay(before, after)) broken("a value not ours changed", text, *edited);
    if (after["model_provider"].value<std::string>() != "custom" || after["model"].value<std::string>() != "1.5" ||
        after["model_providers"]["custom"]["base_url"].value<std::string>() != relay.base_url + "/v1" ||
        after["model_providers"]["custom"]["http_headers"]["Authorization"].value<std::string>() != "Bearer 0123") {
        broken("relay keys missing", text, *edited);
    }
    return 0;
}
