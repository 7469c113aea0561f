// Whatever the Hermes relay-entry edits accept reads back as the input's
// values with only the selector and the relay's entry changed; removing the
// entry again leaves the user's other providers as they were. Files they
// cannot edit alone are refused, never crashed on.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "config_writer/relay_entries.hpp"
#include "fuzz_check.hpp"
#include "utf8.hpp"
#include "yaml_json.hpp"

namespace {

using nlohmann::json;

std::optional<json> read(const std::string& text) {
    try {
        return config_writer::checks::yaml_json(text);
    } catch (const std::exception&) {
        return std::nullopt;  // an alias inside its own anchor: no JSON value to compare
    }
}

/// The document without the members the edits own.
json others(json value) {
    if (!value.is_object()) return value;
    value.erase("model");
    if (value.contains("providers") && value["providers"].is_object()) value["providers"].erase("relay-a");
    if (value.contains("providers") && (value["providers"].is_null() || value["providers"] == json::object())) {
        value.erase("providers");
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using config_writer::fuzz::broken;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!config_writer::utf8::is_valid(text)) return 0;
    const config_writer::RelayEntry relay{"relay-a", "A", {"https://relay.example", "0123", std::string("1.5")}};
    auto pointed = config_writer::point_hermes_text(text, relay);
    if (!pointed) return 0;
    const bool blank = config_writer::utf8::is_blank(text);
    const auto before = read(text);
    if (!blank && !before) return 0;  // a key JSON cannot hold: nothing to compare with
    const auto after = read(*pointed);
    if (!after || !after->is_object()) broken("output does not read as a mapping", text, *pointed);
    if (blank) return 0;
    if (!before->is_object()) broken("accepted a file that is not one mapping", text, *pointed);
    const json& model = (*after)["model"];
    const json& entry = (*after)["providers"]["relay-a"];
    bool as_written = model.is_object() && model.value("provider", "") == "custom:relay-a" &&
                      model.value("api_mode", "") == "chat_completions" && model.value("default", "") == "1.5" &&
                      entry.is_object();
    for (const auto& [key, value] : {std::pair<const char*, const char*>{"name", "A"},
                                     {"base_url", "https://relay.example/v1"},
                                     {"api_key", "0123"},
                                     {"api_mode", "chat_completions"},
                                     {"default_model", "1.5"}}) {
        as_written = as_written && entry.value(key, "") == value;
    }
    if (!as_written) broken("the selector or the entry is not as written", text, *pointed);
    // NaN never equals itself; compare the printed forms.
    if (others(*before).dump() != others(*after).dump()) broken("values outside the edit differ", text, *pointed);

    auto removed = config_writer::remove_hermes_text(*pointed, "relay-a", [](const std::string&) { return false; },
                                                     std::nullopt);
    if (!removed) {
        // Members the pointing left alone (those of a built-in provider) may
        // be given twice or aliased elsewhere; taking them out is refused then.
        const std::string why = removed.error().text();
        if (why.find("appears twice") != std::string::npos || why.find("an alias elsewhere uses") != std::string::npos) {
            return 0;
        }
        broken("the entry just written cannot be removed: " + why, *pointed);
    }
    const auto left = read(*removed);
    if (!left || others(*left).dump() != others(*after).dump() || left->value("providers", json::object()).contains("relay-a") ||
        (left->contains("model") && (*left)["model"].contains("provider"))) {
        broken("removal changed more than the entry and the selector", *pointed, *removed);
    }
    return 0;
}
