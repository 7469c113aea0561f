#include <array>
#include <cstdio>
#include <string_view>

#include "config_writer/yaml_document.hpp"
#include "utf8.hpp"

namespace config_writer {

namespace {

struct Unwritable {
    std::string why;
};

bool is_tag_suffix(std::string_view s) {
    constexpr std::string_view others = "-%#;/?:@&=+$_.~*'()";
    for (char c : s) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && others.find(c) == std::string_view::npos) return false;
    }
    return !s.empty();
}

constexpr std::string_view no_suffix = "a tag without a suffix";

std::string short_tag(const std::string& tag) {
    if (tag.empty() || tag == "?" || tag == "!") return {};
    constexpr std::string_view core = "tag:yaml.org,2002:";
    // yaml-cpp reads a lone "!" at the very end of a file as this bare prefix;
    // written back it would be a tag other readers reject.
    if (tag == core) throw Unwritable{std::string(no_suffix)};
    // A shorthand needs a suffix of tag characters; anything else is written verbatim.
    if (tag.rfind(core, 0) == 0 && is_tag_suffix(tag.substr(core.size()))) return "!!" + tag.substr(core.size());
    if (tag.front() == '!' && is_tag_suffix(tag.substr(1))) return tag;
    return "!<" + tag + ">";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// Would this text, written plain, read as something other than a string
/// (null, bool, number, merge key) under YAML 1.2 or the 1.1 rules many
/// readers still follow?
bool looks_non_string(std::string_view s) {
    static constexpr std::array<std::string_view, 32> words{
        "", "~", "null", "Null", "NULL", "true", "True", "TRUE", "false", "False", "FALSE",
        "yes", "Yes", "YES", "no", "No", "NO", "on", "On", "ON", "off", "Off", "OFF",
        "y", "Y", "n", "N", "<<", "=", ".inf", ".Inf", ".INF"};
    for (auto word : words) {
        if (s == word) return true;
    }
    std::string_view rest = s;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
    if (rest == ".inf" || rest == ".Inf" || rest == ".INF" || rest == ".nan" || rest == ".NaN" || rest == ".NAN") {
        return true;
    }
    if (!rest.empty() && is_digit(rest.front())) return true;
    return rest.size() >= 2 && rest[0] == '.' && is_digit(rest[1]);
}

bool is_special_code_point(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFEFF ||
           c == 0xFFFE || c == 0xFFFF;
}

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

/// Can this text be written as a plain scalar in block context and read back
/// as the same text?
bool is_safe_plain(std::string_view s) {
    if (s.empty()) return false;
    bool special = false;
    if (!utf8::for_each_code_point(s, [&](char32_t c) { special = special || is_special_code_point(c); })) {
        return false;
    }
    if (special) return false;
    if (s.front() == ' ' || s.back() == ' ' || s.back() == ':') return false;
    if (s.rfind("---", 0) == 0 || s.rfind("...", 0) == 0) return false;
    constexpr std::string_view indicators = ",[]{}#&*!|>'\"%@`";
    if (indicators.find(s.front()) != std::string_view::npos) return false;
    if ((s.front() == '-' || s.front() == '?' || s.front() == ':') && (s.size() == 1 || s[1] == ' ')) return false;
    return s.find(": ") == std::string_view::npos && s.find(" #") == std::string_view::npos;
}

/// Would this text, read as a plain scalar, be something other than a
/// string? Sharper than `looks_non_string`: the null, bool, number and date
/// forms are all one line and safe plain, save the empty null and a date
/// with a tab before its time, so text we must quote is a string.
bool plain_reads_non_string(std::string_view s) {
    if (!looks_non_string(s) || has_line_break(s)) return false;
    const bool date_with_tab = s.size() > 4 && is_digit(s[0]) && is_digit(s[1]) && is_digit(s[2]) &&
                               is_digit(s[3]) && s[4] == '-' && s.find('\t') != std::string_view::npos;
    return s.empty() || is_safe_plain(s) || date_with_tab;
}

std::string double_quoted(std::string_view s) {
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < s.size()) {
        char32_t c = 0;
        if (!utf8::decode(s, pos, c)) throw Unwritable{"a scalar is not valid UTF-8"};
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case 0: out += "\\0"; continue;
            case '\a': out += "\\a"; continue;
            case '\b': out += "\\b"; continue;
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\v': out += "\\v"; continue;
            case '\f': out += "\\f"; continue;
            case '\r': out += "\\r"; continue;
            case 0x1B: out += "\\e"; continue;
            case 0x85: out += "\\N"; continue;
            case 0x2028: out += "\\L"; continue;
            case 0x2029: out += "\\P"; continue;
            default: break;
        }
        if (is_special_code_point(c)) {
            char escaped[12];
            if (c <= 0xFF) {
                std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(c));
            } else {
                std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
            }
            out += escaped;
        } else {
            utf8::append(out, c);
        }
    }
    return out + "\"";
}

/// A scalar or null on one line, with its tag.
std::string inline_scalar(const YamlNode& node) {
    const std::string tag = short_tag(node.tag);
    if (node.kind == YamlNode::Kind::null) return tag.empty() ? "null" : tag;
    const bool typed_as_string = node.tag.empty() || node.tag == "!";
    const bool plain = is_safe_plain(node.scalar) && !(typed_as_string && looks_non_string(node.scalar));
    std::string body = plain ? node.scalar : double_quoted(node.scalar);
    return tag.empty() ? body : tag + " " + body;
}

bool is_collection(const YamlNode& node) {
    return node.kind == YamlNode::Kind::mapping || node.kind == YamlNode::Kind::sequence;
}

bool is_empty_collection(const YamlNode& node) {
    return (node.kind == YamlNode::Kind::mapping && node.entries.empty()) ||
           (node.kind == YamlNode::Kind::sequence && node.items.empty());
}

class Writer {
public:
    std::string out;

    /// A node that follows "key:", "-", "?" or starts the document; `lead`
    /// is what has been written on the current line so far.
    void value(const YamlNode& node, int indent, const std::string& lead) {
        const std::string tag = short_tag(node.tag);
        const std::string gap = lead.empty() ? "" : " ";
        if (!is_collection(node)) {
            out += lead + gap + inline_scalar(node) + "\n";
            return;
        }
        if (is_empty_collection(node)) {
            out += lead + gap + (tag.empty() ? "" : tag + " ") +
                   (node.kind == YamlNode::Kind::mapping ? "{}" : "[]") + "\n";
            return;
        }
        if (!tag.empty()) {
            out += lead + gap + tag + "\n";
            block(node, indent, std::string(static_cast<std::size_t>(indent), ' '));
        } else if (lead.empty()) {
            block(node, indent, "");
        } else if (lead.back() == '-' || lead.back() == '?') {
            block(node, indent, lead + " ");  // compact: "- a: 1"
        } else {
            out += lead + "\n";
            block(node, indent, std::string(static_cast<std::size_t>(indent), ' '));
        }
    }

private:
    void block(const YamlNode& node, int indent, std::string first_lead) {
        const std::string pad(static_cast<std::size_t>(indent), ' ');
        std::string lead = std::move(first_lead);
        if (node.kind == YamlNode::Kind::sequence) {
            for (const auto& item : node.items) {
                value(item, indent + 2, lead + "-");
                lead = pad;
            }
            return;
        }
        for (const auto& [key, item] : node.entries) {
            const std::string key_text = is_collection(key) ? std::string() : inline_scalar(key);
            if (is_collection(key) || key_text.size() > 1000) {
                value(key, indent + 2, lead + "?");
                value(item, indent + 2, pad + ":");
            } else {
                value(item, indent + 2, lead + key_text + ":");
            }
            lead = pad;
        }
    }
};

/// The tag a node would carry when read back from our output.
std::string normal_tag(const YamlNode& node) {
    if (node.kind != YamlNode::Kind::scalar) return node.tag == "?" || node.tag == "!" ? "" : node.tag;
    if (node.tag.empty() || node.tag == "!") return "!";
    // A plain scalar that cannot read as anything else is a string either way.
    if (node.tag == "?" && !plain_reads_non_string(node.scalar)) return "!";
    return node.tag;
}

bool same(const YamlNode& a, const YamlNode& b) {
    if (a.kind != b.kind || normal_tag(a) != normal_tag(b) || a.scalar != b.scalar) return false;
    if (a.items.size() != b.items.size() || a.entries.size() != b.entries.size()) return false;
    for (std::size_t i = 0; i < a.items.size(); ++i) {
        if (!same(a.items[i], b.items[i])) return false;
    }
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        if (!same(a.entries[i].first, b.entries[i].first) || !same(a.entries[i].second, b.entries[i].second)) {
            return false;
        }
    }
    return true;
}

}  // namespace

common::Expected<std::string, std::string> write_yaml(const YamlNode& node) {
    Writer writer;
    try {
        writer.value(node, 0, "");
    } catch (const Unwritable& error) {
        return common::Unexpected{error.why};
    }
    // Check the text reads back as the very same tree before anyone writes it.
    auto reread = read_yaml(writer.out);
    if (!reread || !same(*reread, node)) {
        return common::Unexpected{std::string("the document cannot be written back unchanged")};
    }
    return std::move(writer.out);
}

}  // namespace config_writer
