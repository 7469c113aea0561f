#pragma once

// A YAML document as the JSON value it stands for under the YAML 1.2 core
// schema (aliases expanded, merge keys left as keys), to compare with the
// YAML test suite's in.json and with what was read before an edit.

#include <optional>
#include <regex>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "yaml_events.hpp"

namespace config_writer::checks {

/// A scalar's JSON value: tags of the core schema are honoured, other tags
/// keep the text; an untagged plain scalar resolves by its text.
inline nlohmann::json scalar_json(const YamlEvent& event) {
    static const std::regex null_form("null|Null|NULL|~|");
    static const std::regex bool_form("true|True|TRUE|false|False|FALSE");
    static const std::regex int_form("[-+]?[0-9]+");
    static const std::regex octal_form("0o[0-7]+");
    static const std::regex hex_form("0x[0-9a-fA-F]+");
    static const std::regex float_form("[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?");
    static const std::regex infinity_form("[-+]?\\.(inf|Inf|INF)");
    static const std::regex nan_form("\\.(nan|NaN|NAN)");
    const std::string& s = event.text;
    const std::string core = "tag:yaml.org,2002:";
    std::string type;
    if (event.tag.empty() && event.plain) {
        type = "resolve";
    } else if (event.tag.rfind(core, 0) == 0) {
        type = event.tag.substr(core.size());
    }
    const bool resolve = type == "resolve";
    if ((resolve || type == "null") && std::regex_match(s, null_form)) return nullptr;
    if ((resolve || type == "bool") && std::regex_match(s, bool_form)) return s[0] == 't' || s[0] == 'T';
    if (resolve || type == "int") {
        try {
            if (std::regex_match(s, int_form)) return std::stoll(s);
            if (std::regex_match(s, octal_form)) return std::stoll(s.substr(2), nullptr, 8);
            if (std::regex_match(s, hex_form)) return std::stoll(s.substr(2), nullptr, 16);
        } catch (const std::out_of_range&) {
            return std::stod(s);
        }
    }
    if (resolve || type == "float") {
        if (std::regex_match(s, float_form)) return std::stod(s);
        if (std::regex_match(s, infinity_form)) return s[0] == '-' ? -HUGE_VAL : HUGE_VAL;
        if (std::regex_match(s, nan_form)) return std::nan("");
    }
    return s;
}

/// The document of `text` as JSON; nothing when it cannot be read, holds no
/// document, or has a key that is not a scalar.
inline std::optional<nlohmann::json> yaml_json(const std::string& text) {
    YamlEvents events(text);
    std::unordered_map<std::string, nlohmann::json> anchored;
    struct Open {
        nlohmann::json value;
        std::string anchor;
        std::optional<std::string> key;  // a mapping's key waiting for its value
    };
    std::vector<Open> open;
    std::optional<nlohmann::json> root;
    bool bad_key = false;
    auto place = [&](nlohmann::json value, const std::string& anchor) {
        if (!anchor.empty()) anchored[anchor] = value;
        if (open.empty()) {
            root = std::move(value);
            return;
        }
        Open& parent = open.back();
        if (parent.value.is_array()) {
            parent.value.push_back(std::move(value));
        } else if (!parent.key) {
            if (value.is_structured()) bad_key = true;
            parent.key = value.is_string() ? value.get<std::string>() : value.is_null() ? "" : value.dump();
        } else {
            parent.value[*parent.key] = std::move(value);
            parent.key.reset();
        }
    };
    for (;;) {
        auto event = events.next();
        if (!event) return std::nullopt;
        if (!*event) break;
        const YamlEvent& e = **event;
        switch (e.type) {
            case YamlEvent::Type::mapping_start: open.push_back({nlohmann::json::object(), e.anchor, {}}); break;
            case YamlEvent::Type::sequence_start: open.push_back({nlohmann::json::array(), e.anchor, {}}); break;
            case YamlEvent::Type::mapping_end:
            case YamlEvent::Type::sequence_end: {
                Open done = std::move(open.back());
                open.pop_back();
                place(std::move(done.value), done.anchor);
                break;
            }
            case YamlEvent::Type::scalar: place(scalar_json(e), e.anchor); break;
            case YamlEvent::Type::alias: place(anchored.at(e.anchor), ""); break;
            default: break;
        }
    }
    if (bad_key) return std::nullopt;
    return root;
}

}  // namespace config_writer::checks
