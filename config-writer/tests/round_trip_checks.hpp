#pragma once

// The round-trip invariants, shared by the property tests and the fuzz
// targets: after an edit, everything we did not set must be unchanged.

#include <cmath>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <toml++/toml.h>

namespace config_writer::checks {

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

/// Every line of `before` that does not mention "model" (those may be ours
/// to change) is still in `after`, in the same order. The comment lines right
/// above a `[model_providers]` header (and blank lines below it) may go with
/// it when it becomes implicit,
/// the lines of `[model]`, `[model_provider]` (replaced by our root keys) and
/// of `[model_providers.custom]` and its sub-tables are ours (its values are
/// compared by `same_toml_except_relay`).
inline bool keeps_lines_in_order(const std::string& before, const std::string& after) {
    const auto old_lines = lines_of(before);
    const auto new_lines = lines_of(after);
    static const std::regex providers_header(R"(\s*\[\s*(model_providers|"model_providers"|'model_providers')\s*\].*)");
    static const std::regex custom_header(
        R"(\s*\[\s*(model_providers|"model_providers"|'model_providers')\s*\.\s*(custom|"custom"|'custom')\s*(\..*)?\].*)");
    // Our root keys replace a [model] or [model_provider] section whole.
    static const std::regex replaced_header(
        R"(\s*\[\s*(model|"model"|'model'|model_provider|"model_provider"|'model_provider')\s*(\..*)?\].*)");
    static const std::regex any_header(R"(\s*\[.*)");
    // A header under custom (e.g. [model_providers.custom.http_headers]) stays exempt.
    static const std::regex comment_or_blank(R"(\s*(#.*)?)");
    std::vector<bool> exempt(old_lines.size(), false);
    for (std::size_t i = 0; i < old_lines.size(); ++i) {
        for (const auto* owned : {&custom_header, &replaced_header}) {
            if (!std::regex_match(old_lines[i], *owned)) continue;
            for (std::size_t j = i + 1; j < old_lines.size(); ++j) {
                if (std::regex_match(old_lines[j], any_header) && !std::regex_match(old_lines[j], *owned)) break;
                exempt[j] = true;
            }
        }
        if (!std::regex_match(old_lines[i], providers_header)) continue;
        for (std::size_t j = i; j > 0 && std::regex_match(old_lines[j - 1], comment_or_blank); --j) exempt[j - 1] = true;
        static const std::regex blank(R"(\s*)");
        for (std::size_t j = i + 1; j < old_lines.size() && std::regex_match(old_lines[j], blank); ++j) exempt[j] = true;
    }
    std::size_t at = 0;
    for (std::size_t i = 0; i < old_lines.size(); ++i) {
        const auto& line = old_lines[i];
        if (exempt[i] || line.find("model") != std::string::npos) continue;
        while (at < new_lines.size() && new_lines[at] != line) ++at;
        if (at == new_lines.size()) return false;
        ++at;
    }
    return true;
}

/// Same type and value; NaN equals NaN (of the same sign).
inline bool same_toml(const toml::node& a, const toml::node& b) {
    if (a.type() != b.type()) return false;
    if (const auto* table = a.as_table()) {
        const auto& other = *b.as_table();
        if (table->size() != other.size()) return false;
        for (const auto& [key, value] : *table) {
            const toml::node* match = other.get(key.str());
            if (!match || !same_toml(value, *match)) return false;
        }
        return true;
    }
    if (const auto* array = a.as_array()) {
        const auto& other = *b.as_array();
        if (array->size() != other.size()) return false;
        for (std::size_t i = 0; i < array->size(); ++i) {
            if (!same_toml(*array->get(i), *other.get(i))) return false;
        }
        return true;
    }
    if (const auto* number = a.as_floating_point()) {
        const double x = number->get();
        const double y = b.as_floating_point()->get();
        if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y) && std::signbit(x) == std::signbit(y);
        return x == y && std::signbit(x) == std::signbit(y);
    }
    if (const auto* text = a.as_string()) return text->get() == b.as_string()->get();
    if (const auto* number = a.as_integer()) return number->get() == b.as_integer()->get();
    if (const auto* flag = a.as_boolean()) return flag->get() == b.as_boolean()->get();
    if (const auto* date = a.as_date()) return date->get() == b.as_date()->get();
    if (const auto* time = a.as_time()) return time->get() == b.as_time()->get();
    if (const auto* stamp = a.as_date_time()) return stamp->get() == b.as_date_time()->get();
    return false;
}

/// `before` and `after` hold the same values, leaving out the keys the
/// Codex relay edit sets: root `model_provider` and `model`, and the four
/// keys of `model_providers.custom`.
inline bool same_toml_except_relay(toml::table before, toml::table after) {
    for (toml::table* table : {&before, &after}) {
        table->erase("model_provider");
        table->erase("model");
        if (auto* providers = table->get_as<toml::table>("model_providers")) {
            if (auto* custom = providers->get_as<toml::table>("custom")) {
                for (const char* key : {"name", "base_url", "wire_api", "http_headers"}) custom->erase(key);
                if (custom->empty()) providers->erase("custom");
            }
            if (providers->empty()) table->erase("model_providers");
        }
    }
    return same_toml(before, after);
}

}  // namespace config_writer::checks
