// Whatever the Hermes relay edit accepts, its text reads back as the
// input's values with the relay set under `model`, and without a `model`
// the input's bytes are all still there around the inserted block. Files it
// cannot edit alone are refused, not crashed on: the edit's own read-back
// check refuses the few layouts libfyaml reads leniently and we cannot
// extend in place (e.g. a value's content on a line less indented than its
// key), so a refusal is allowed; the YAML test suite's cases and the golden
// files must all be edited (config-writer tests).

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "relay_edits.hpp"
#include "utf8.hpp"
#include "yaml_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using config_writer::fuzz::broken;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!config_writer::utf8::is_valid(text)) return 0;  // the writer refuses such a file before parsing
    const config_writer::RelayConfig relay{"https://relay.example", "0123", std::string("1.5")};
    auto edited = config_writer::edit_hermes_text(text, relay);
    std::optional<nlohmann::json> before;
    try {
        before = config_writer::checks::yaml_json(text);
    } catch (const std::exception&) {
        return 0;  // an alias inside its own anchor: no JSON value to compare
    }
    if (!edited) {
        const auto& error = edited.error();
        if (before && before->is_object() && error.kind == config_writer::ConfigError::Kind::Yaml &&
            error.detail.find("the file is left as it is") == std::string::npos &&
            error.detail.find("parse error") == std::string::npos &&
            error.detail.find("appears twice") == std::string::npos) {
            broken("readable mapping refused: " + error.text(), text);
        }
        return 0;
    }
    if (!config_writer::utf8::is_blank(text)) {
        if (!before) return 0;  // a key JSON cannot hold: nothing to compare with
        if (!before->is_object()) broken("accepted a file that is not one mapping", text, *edited);
        // A non-string key that reads as "model" in JSON (e.g. tagged) is not ours.
        if (before->contains("model") && !(*before)["model"].is_object()) return 0;
    }
    std::optional<nlohmann::json> after;
    try {
        after = config_writer::checks::yaml_json(*edited);
    } catch (const std::exception&) {
    }
    if (!after) broken("output does not read", text, *edited);
    // A text of white space only (Unicode's, which YAML may read as a
    // scalar) is a new file.
    nlohmann::json expected = config_writer::utf8::is_blank(text) ? nlohmann::json::object()
                                                                  : before.value_or(nlohmann::json::object());
    if (expected.is_null()) expected = nlohmann::json::object();
    if (!expected.contains("model")) expected["model"] = nlohmann::json::object();
    nlohmann::json& model = expected["model"];
    if (!model.is_object()) broken("accepted a model that is not a mapping", text, *edited);
    model["provider"] = "custom";
    model["base_url"] = relay.base_url + "/v1";
    model["api_mode"] = "chat_completions";
    model["api_key"] = "0123";
    model["default"] = "1.5";
    // NaN never equals itself; compare the printed forms.
    if (after->dump() != expected.dump()) broken("values differ", text, *edited);
    // Every byte before the first change and after the last one is kept.
    std::size_t head = 0;
    while (head < text.size() && head < edited->size() && text[head] == (*edited)[head]) ++head;
    std::size_t tail = 0;
    while (tail < text.size() - head && tail < edited->size() - head &&
           text[text.size() - 1 - tail] == (*edited)[edited->size() - 1 - tail]) {
        ++tail;
    }
    // Without a model mapping the edit only inserts one (a blank file is a
    // new one, written whole).
    const bool had_model = before && before->is_object() && before->contains("model");
    if (!config_writer::utf8::is_blank(text) && !had_model && head + tail < text.size()) {
        broken("text around the new model changed", text, *edited);
    }
    return 0;
}
