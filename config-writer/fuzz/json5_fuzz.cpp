// The JSON5 reader never crashes, fails with a positioned message, and what
// it accepts survives a trip through JSON text: read back by both readers,
// it is the same value.

#include <cmath>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "config_writer/json5.hpp"
#include "fuzz_check.hpp"

namespace {

// JSON has no spelling for NaN and the infinities; give them one first.
void spell_non_finite(nlohmann::json& value) {
    if (value.is_number_float()) {
        const double x = value.get<double>();
        if (std::isnan(x)) value = "NaN";
        else if (std::isinf(x)) value = x > 0 ? "Infinity" : "-Infinity";
        return;
    }
    if (value.is_structured()) {
        for (auto& item : value) spell_non_finite(item);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using config_writer::fuzz::broken;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = config_writer::parse_json5(text);
    if (!parsed) {
        if (parsed.error().rfind("parse error at line ", 0) != 0) broken("unpositioned error: " + parsed.error(), text);
        return 0;
    }
    nlohmann::json value = std::move(*parsed);
    spell_non_finite(value);
    std::string json;
    try {
        json = value.dump(2);
    } catch (const nlohmann::json::exception& error) {
        broken(std::string("accepted value cannot be printed: ") + error.what(), text);
    }
    auto again = config_writer::parse_json5(json);
    if (!again) broken("own JSON output rejected: " + again.error(), text, json);
    if (*again != value) broken("JSON5 re-read differs", text, json);
    nlohmann::json strict;
    try {
        strict = nlohmann::json::parse(json);
    } catch (const nlohmann::json::exception& error) {
        broken(std::string("JSON output rejected by the strict reader: ") + error.what(), text, json);
    }
    if (strict != value) broken("strict JSON re-read differs", text, json);
    return 0;
}
