#include "config_writer/change_summary.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <nlohmann/json.hpp>

#include "config_writer/json5.hpp"
#include "config_writer/json_input.hpp"
#include "toml_tree.hpp"
#include "utf8.hpp"
#include "yaml_events.hpp"

namespace config_writer {

namespace {

using Json = nlohmann::json;

/// Names listed per kind of change before "等 N 项".
constexpr std::size_t names_shown = 4;
/// Longest name shown as it is.
constexpr std::size_t longest_name = 40;

// Each reader turns a text into the same value model: tables, mappings and
// objects as JSON objects; anything else as a value compared as a whole.

std::optional<Json> json_tree(std::string_view text) {
    if (utf8::is_blank(text)) return Json::object();
    auto parsed = parse_json(text);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

std::optional<Json> json5_tree(std::string_view text) {
    if (utf8::is_blank(text)) return Json::object();
    auto parsed = parse_json5(text);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

/// A plain YAML scalar that reads as something else than a string: null, a
/// boolean or a number (YAML 1.2's core schema).
bool yaml_plain_typed(const std::string& text) {
    static const char* const words[] = {"",      "~",     "null",  "Null",  "NULL",  "true",  "True",
                                        "TRUE",  "false", "False", "FALSE", ".inf",  ".Inf",  ".INF",
                                        "-.inf", "-.Inf", "-.INF", "+.inf", ".nan",  ".NaN",  ".NAN"};
    for (const char* word : words) {
        if (text == word) return true;
    }
    if (text.starts_with("0x") || text.starts_with("0o")) return true;
    char* end = nullptr;
    (void)std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0';
}

/// A YAML scalar's value: an untagged string as its text (so a relay's
/// address reads as it is), a plain null, boolean or number, or a tagged
/// one, marked apart so `1` and '1' differ; an alias by the anchor it
/// names, not expanded.
Json yaml_scalar(const YamlEvent& event) {
    if (event.type == YamlEvent::Type::alias) return Json("*" + event.anchor);
    if (!event.tag.empty() && event.tag != "!") return Json("!" + event.tag + "|" + event.text);
    if (event.plain && yaml_plain_typed(event.text)) return Json("p|" + event.text);
    return Json(event.text);
}

std::optional<Json> yaml_tree(std::string_view text) {
    YamlEvents events(text);
    struct Open {
        Json value;
        std::optional<std::string> key;
    };
    std::vector<Open> open;
    std::optional<Json> root;
    for (;;) {
        auto next = events.next();
        if (!next) return std::nullopt;
        if (!*next) break;
        const YamlEvent& event = **next;
        using Type = YamlEvent::Type;
        if (event.type == Type::document_start || event.type == Type::document_end) continue;
        if (event.opens()) {
            open.push_back({event.type == Type::mapping_start ? Json::object() : Json::array(), std::nullopt});
            continue;
        }
        Json value;
        if (event.closes()) {
            value = std::move(open.back().value);
            open.pop_back();
        } else {
            value = yaml_scalar(event);
        }
        if (open.empty()) {
            root = std::move(value);
            continue;
        }
        Open& parent = open.back();
        if (parent.value.is_array()) {
            parent.value.push_back(std::move(value));
        } else if (!parent.key) {
            // A key that is a collection names no setting.
            if (!event.closes() && event.type == Type::scalar) {
                parent.key = event.text;
            } else if (!event.closes()) {
                parent.key = "*" + event.anchor;
            } else {
                return std::nullopt;
            }
        } else {
            parent.value[*parent.key] = std::move(value);
            parent.key.reset();
        }
    }
    return root ? std::move(root) : std::optional<Json>(Json::object());
}

}  // namespace

const char* format_name(ConfigFormat format) {
    switch (format) {
        case ConfigFormat::json: return "JSON";
        case ConfigFormat::json5: return "JSON5";
        case ConfigFormat::toml: return "TOML";
        case ConfigFormat::yaml: return "YAML";
    }
    return "JSON";
}

std::optional<Json> settings_tree(ConfigFormat format, std::string_view text) {
    if (!utf8::is_valid(text)) return std::nullopt;
    try {
        switch (format) {
            case ConfigFormat::json: return json_tree(text);
            case ConfigFormat::json5: return json5_tree(text);
            case ConfigFormat::toml: return toml_tree(text);
            case ConfigFormat::yaml: return yaml_tree(text);
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

namespace {

/// A key, token or anything else that should not be read off the screen:
/// "sk-…", or a long run of letters and digits mixed like a random string.
bool looks_secret(std::string_view name) {
    std::string lower(name.substr(0, 3));
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "sk-" || lower == "sk_") return true;
    if (name.size() < 16) return false;
    std::size_t digits = 0;
    std::size_t letters = 0;
    for (unsigned char c : name) {
        if (std::isdigit(c)) ++digits;
        else if (std::isalpha(c)) ++letters;
        else if (c != '-' && c != '_') return false;
    }
    return digits >= 6 && letters >= 6;
}

std::string shown_name(const std::string& name) {
    if (name.empty() || name.size() > longest_name || !utf8::is_valid(name) || looks_secret(name)) return "某项";
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) return "某项";
    }
    return name;
}

std::string dotted(const std::vector<std::string>& path) {
    std::string text;
    for (const auto& part : path) text += (text.empty() ? "" : ".") + shown_name(part);
    return text;
}

struct Changes {
    std::vector<std::string> changed;
    std::vector<std::string> added;
    std::vector<std::string> removed;
};

void compare(const Json& earlier, const Json& current, std::vector<std::string>& path, Changes& changes) {
    if (earlier.is_object() && current.is_object()) {
        for (const auto& [key, value] : earlier.items()) {
            path.push_back(key);
            const auto there = current.find(key);
            if (there == current.end()) {
                changes.removed.push_back(dotted(path));
            } else if (value != *there) {
                compare(value, *there, path, changes);
            }
            path.pop_back();
        }
        for (const auto& [key, value] : current.items()) {
            if (earlier.contains(key)) continue;
            path.push_back(key);
            changes.added.push_back(dotted(path));
            path.pop_back();
        }
        return;
    }
    if (earlier != current) changes.changed.push_back(path.empty() ? "全部内容" : shown_name(path.back()));
}

/// "改了 a、b" for up to four distinct names, then " 等 N 项".
std::string group(const char* verb, std::vector<std::string> names) {
    std::vector<std::string> distinct;
    for (auto& name : names) {
        if (std::find(distinct.begin(), distinct.end(), name) == distinct.end()) distinct.push_back(std::move(name));
    }
    std::string text = verb;
    for (std::size_t index = 0; index < distinct.size() && index < names_shown; ++index) {
        text += (index == 0 ? " " : "、") + distinct[index];
    }
    if (distinct.size() > names_shown) text += " 等 " + std::to_string(distinct.size()) + " 项";
    return text;
}

}  // namespace

std::string change_summary(ConfigFormat format, std::string_view earlier, const std::optional<std::string>& current) {
    if (!current) return "现在的文件已经不在了";
    if (earlier == *current) return "和现在的一样";
    const auto before = settings_tree(format, earlier);
    const auto now = settings_tree(format, *current);
    if (!before || !now) return "内容不同,但有一份读不懂,没法按设置比较";
    return change_summary(*before, *now);
}

std::string change_summary(const Json& before, const Json& now) {
    std::vector<std::string> path;
    Changes changes;
    try {
        compare(before, now, path, changes);
    } catch (const std::exception&) {
        return "内容不同,没法按设置比较";
    }
    std::vector<std::string> parts;
    if (!changes.changed.empty()) parts.push_back(group("改了", std::move(changes.changed)));
    if (!changes.added.empty()) parts.push_back(group("加了", std::move(changes.added)));
    if (!changes.removed.empty()) parts.push_back(group("删了", std::move(changes.removed)));
    if (parts.empty()) return "设置一样,只是格式或注释不同";
    std::string line;
    for (const auto& part : parts) line += (line.empty() ? "" : ";") + part;
    return line;
}

}  // namespace config_writer
