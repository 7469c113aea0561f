#include "config_writer/json_output.hpp"

#include <cmath>

namespace config_writer {

namespace {

bool all_finite(const nlohmann::json& value) {
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const auto& item : value) {
            if (!all_finite(item)) return false;
        }
    }
    return true;
}

}  // namespace

common::Expected<std::string, std::string> json_output(const nlohmann::json& value) {
    if (!all_finite(value)) {
        return common::Unexpected{std::string("Infinity and NaN have no JSON form; the file keeps them")};
    }
    try {
        return value.dump(2);
    } catch (const nlohmann::json::exception& error) {
        return common::Unexpected{std::string(error.what())};
    }
}

}  // namespace config_writer
