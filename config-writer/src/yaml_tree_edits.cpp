/*
 * Changes string values and mappings of a YAML tree, then writes those changes into the original
 * text so that bytes outside the edited places stay as they were. Changes works on the tree alone:
 * it marks entries added, replaced or removed, and refuses beforehand when a key is ambiguous or
 * an alias depends on the anchor concerned. written_text then has Writer turn the marks into
 * Edits, all placed by positions in the unedited text, and with_edits applies them from the back.
 * Block mappings are edited entry by entry, while a changed flow mapping is written anew as a
 * whole.
 */
#include "yaml_tree_edits.hpp"

#include <algorithm>
#include <numeric>
#include <vector>

#include "utf8.hpp"

namespace config_writer::yaml_tree {

namespace {

using Type = YamlEvent::Type;
constexpr std::size_t npos = YamlEvent::npos;

struct Edit {
    std::size_t begin;
    std::size_t end;
    std::string text;
};

/// `text` with `edits` (positions in `text` shifted by `offset`) made.
/// Edits at one place land in the order they were made: the text a nested
/// mapping appends comes before what its parent appends there, and a
/// removal starting there takes none of it.
std::string with_edits(std::string_view text, std::size_t offset, const std::vector<Edit>& edits) {
    std::vector<std::size_t> order(edits.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // From the end of the text back; at one place, the last made first.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        // Working backwards keeps the positions of edits still to come valid. Two inserts at 10,
        // "a" made before "b", are applied as b, then a, and read "ab".
        return edits[a].begin != edits[b].begin ? edits[a].begin > edits[b].begin : a > b;
    });
    std::string out(text);
    for (const std::size_t at : order) {
        const Edit& edit = edits[at];
        out.replace(edit.begin - offset, edit.end - edit.begin, edit.text);
    }
    return out;
}

// Follows mapping values only; keys and sequence items count as unchanged.
bool changed(const Node& node) {
    if (node.fresh || node.made) return true;
    for (const Entry& entry : node.entries) {
        if (entry.removed || entry.replaced || entry.added || changed(entry.value)) return true;
    }
    return false;
}

class Writer {
public:
    explicit Writer(std::string_view text) : m_text(text) {
        const std::size_t first_break = text.find('\n');
        m_break = first_break != npos && first_break > 0 && text[first_break - 1] == '\r' ? "\r\n" : "\n";
    }

    /// The edits that write `node`'s changes; false when a change has no place to go.
    bool edits(const Node& node, std::vector<Edit>& out) const {
        if (!changed(node) || !node.is_mapping()) return true;
        if (node.event.flow) {
            if (node.event.mark == npos || node.close_end == npos) return false;
            auto text = flow_text(node);
            if (!text) return false;
            // Starts at the main token, not at `begin`, so an anchor or tag before the bracket
            // stays.
            out.push_back({node.event.mark, node.close_end, std::move(*text)});
            return true;
        }
        std::string appended;
        for (const Entry& entry : node.entries) {
            if (entry.added) {
                appended += block_entry(entry, indent_of(node.event.mark));
            } else if (entry.removed) {
                if (!remove_block_entry(entry, out)) return false;
            } else if (entry.replaced) {
                if (!replace_block_value(entry, out)) return false;
            } else if (!edits(entry.value, out)) {
                return false;
            }
        }
        // Pushed after the edits of nested values: when both append at the same place, the deeper
        // entry must come first to stay part of the inner mapping.
        if (!appended.empty()) {
            std::string lead;
            const std::size_t at = line_after(node.end, lead);
            if (at == npos) return false;
            out.push_back({at, at, lead + appended});
        }
        return true;
    }

    /// A whole new file holding `node`, a new mapping.
    [[nodiscard]] std::string new_file(const Node& node) const {
        std::string text;
        for (const Entry& entry : node.entries) text += block_entry(entry, "");
        return text;
    }

private:
    [[nodiscard]] std::string_view slice(std::size_t begin, std::size_t end) const {
        if (begin == npos || end == npos || begin > end || end > m_text.size()) return {};
        return m_text.substr(begin, end - begin);
    }

    [[nodiscard]] std::size_t line_start(std::size_t pos) const { return config_writer::line_start(m_text, pos); }

    [[nodiscard]] std::string indent_of(std::size_t pos) const { return config_writer::indent_of(m_text, pos); }

    std::size_t line_after(std::size_t pos, std::string& lead) const {
        return config_writer::line_after(m_text, pos, m_break, lead);
    }

    /// A new entry in block style, at `indent`, ending with a line break.
    [[nodiscard]] std::string block_entry(const Entry& entry, const std::string& indent) const {
        // Only for entries the edit made: the key is a fresh string, the value a fresh string or a
        // made mapping. For key a with a made mapping of b to x the result is `a:`, a line break,
        // then `b: x` two blanks deeper.
        const std::string key = yaml_string(*entry.key.fresh, false);
        if (entry.value.fresh) return indent + key + ": " + yaml_string(*entry.value.fresh, false) + m_break;
        return indent + key + ":" + block_mapping(entry.value, indent + "  ") + m_break;
    }

    /// A new mapping's entries in block style, each on a line of its own
    /// after a line break (none after the last).
    [[nodiscard]] std::string block_mapping(const Node& node, const std::string& indent) const {
        std::string text;
        for (const Entry& entry : node.entries) {
            text += m_break + block_entry(entry, indent);
            // block_entry ends with a break; it is cut off because the next entry, or the caller,
            // writes its own.
            text.resize(text.size() - m_break.size());
        }
        return text;
    }

    /// A mapping in flow style, its unchanged keys and values as written.
    [[nodiscard]] std::optional<std::string> flow_text(const Node& node) const {
        // Only the spans of kept keys and values are carried over; what stood between them is
        // replaced by the separators written here.
        std::string text = "{";
        bool first = true;
        for (const Entry& entry : node.entries) {
            if (entry.removed) continue;
            auto key = node_text(entry.key);
            auto value = node_text(entry.value);
            if (!key || !value) return std::nullopt;
            // A key with nothing but a tag or anchor needs a blank before its colon.
            const bool bare = !entry.key.fresh && entry.key.event.type == Type::scalar && entry.key.event.text.empty();
            text += (first ? "" : ", ") + *key + (bare ? " : " : ": ") + *value;
            first = false;
        }
        return text + "}";
    }

    /// A node's text in flow context, with its own changes made.
    [[nodiscard]] std::optional<std::string> node_text(const Node& node) const {
        if (node.fresh) return yaml_string(*node.fresh, true);
        if (node.made) return flow_text(node);
        // An empty scalar without tag or anchor has no text, which is a valid result and not a
        // failure.
        if (node.event.begin == npos) return std::string();
        if (node.end == npos || node.end < node.event.begin) return std::nullopt;
        std::vector<Edit> inner;
        if (!edits(node, inner)) return std::nullopt;
        for (const Edit& edit : inner) {
            if (edit.begin < node.event.begin || edit.end > node.end) return std::nullopt;
        }
        return with_edits(slice(node.event.begin, node.end), node.event.begin, std::move(inner));
    }

    /// An entry's lines taken out: from its key's line to the end of its
    /// value's line. Only a key that starts its line can go this way.
    bool remove_block_entry(const Entry& entry, std::vector<Edit>& out) const {
        const std::size_t begin = entry.key.event.begin;
        if (begin == npos) return false;
        const std::size_t start = line_start(begin);
        // Other text before the key, such as the dash in `- a: 1`, would go with the line, so the
        // removal is refused.
        if (slice(start, begin).find_first_not_of(' ') != std::string_view::npos) return false;
        const std::size_t value_end = entry.value.end != npos ? entry.value.end : after_colon(m_text, entry.key.end);
        std::string lead;
        const std::size_t end = line_after(value_end, lead);
        if (end == npos) return false;
        out.push_back({start, end, ""});
        return true;
    }

    /// A value written anew in place of the old one's text.
    bool replace_block_value(const Entry& entry, std::vector<Edit>& out) const {
        const std::size_t key_end = entry.key.end;
        if (key_end == npos) return false;
        const std::size_t colon = after_colon(m_text, key_end);
        const bool made = entry.value.made;
        // A made mapping starts with a line break, a string with a blank, so either can directly
        // follow the colon.
        std::string value = made ? block_mapping(entry.value, indent_of(entry.key.event.begin) + "  ")
                                 : " " + yaml_string(*entry.value.fresh, false);
        if (entry.old_begin == npos || entry.old_end == npos) {
            // Nothing written for the old value: the new one goes after the key's colon.
            if (colon != key_end) {
                out.push_back({colon, colon, std::move(value)});
            } else {
                out.push_back({key_end, key_end, ":" + value});
            }
            return true;
        }
        if (entry.old_end < entry.old_begin || entry.old_end > m_text.size()) return false;
        // A block scalar's text ends with its line break; keep one.
        if (entry.old_end > entry.old_begin && m_text[entry.old_end - 1] == '\n') value += m_break;
        // The new value follows its key, unless a comment stands between them.
        std::size_t begin = entry.old_begin;
        // For `k: old`, key_end is 1, colon 2 and old_begin 3; only a blank lies between, so bytes
        // 2 up to 6 become ` new`. Taking in the gap leaves no stray blank before a made mapping's
        // line break.
        if (colon != key_end && colon <= begin &&
            slice(colon, begin).find_first_not_of(" \t\r\n") == std::string_view::npos) {
            begin = colon;
        } else if (!made) {
            // The text kept before the value already separates it, so the leading blank goes.
            value.erase(0, 1);
        }
        out.push_back({begin, entry.old_end, std::move(value)});
        return true;
    }

    std::string_view m_text;
    std::string m_break;
};
}  // namespace

ConfigError unchanged(std::string why) { return ConfigError::yaml(std::move(why) + "; the file is left as it is"); }

// Searches the tree as edited so far: fresh keys count, removed ones do not. A missing key gives a
// null pointer, not an error; a second match is an error, as there is no telling which is meant.
// The pointer lasts until `map.entries` grows or shrinks.
common::Expected<Entry*, ConfigError> Changes::find(Node& map, std::string_view key, std::string_view where) const {
    Entry* found = nullptr;
    for (Entry& entry : map.entries) {
        if (entry.removed || !(entry.key.fresh ? *entry.key.fresh == key
                                               : is_string_scalar(entry.key.event) && entry.key.event.text == key)) {
            continue;
        }
        if (found) return common::Unexpected{unchanged("the key " + std::string(where) + " appears twice")};
        found = &entry;
    }
    return found;
}

// Changing an anchored mapping would also change what its aliases read, so that is refused.
// Anchors are matched by name alone.
std::optional<ConfigError> Changes::touch(const Node& map, std::string_view where) const {
    if (!map.made && !map.event.anchor.empty() && m_aliased.count(map.event.anchor)) {
        return unchanged(std::string(where) + " holds the anchor &" + map.event.anchor + ", which an alias elsewhere uses");
    }
    return std::nullopt;
}

// The checks all come before the first change, so a refusal leaves the tree as it was.
std::optional<ConfigError> Changes::set(Node& map, const std::string& key, const std::string& value, std::string_view where) {
    auto found = find(map, key, where);
    if (!found) return std::move(found).error();
    if (auto refused = touch(map, where)) return refused;
    if (!*found) {
        map.entries.push_back(Entry{fresh_string(key), fresh_string(value), false, false, true});
        return std::nullopt;
    }
    Entry& entry = **found;
    // An equal string is left alone, quoting included. An unquoted 5 is a number, so setting "5"
    // does replace it, with a quoted string. A value with an anchor is not taken as equal.
    if (entry.value.fresh ? *entry.value.fresh == value
                          : is_string_scalar(entry.value.event) && entry.value.event.text == value &&
                                entry.value.event.anchor.empty()) {
        return std::nullopt;
    }
    if (auto refused = dropped(entry.value, where)) return refused;
    entry.replace(fresh_string(value));
    return std::nullopt;
}

std::optional<ConfigError> Changes::remove(Node& map, const std::string& key, std::string_view where) {
    auto found = find(map, key, where);
    if (!found) return std::move(found).error();
    // Asked before touch, so removing a key that is not there succeeds even on a mapping an alias
    // uses.
    if (!*found) return std::nullopt;
    if (auto refused = touch(map, where)) return refused;
    if (auto refused = dropped((*found)->value, where)) return refused;
    // An added entry has no text to take out, so it leaves the tree at once; one that was read is
    // only marked, so that Writer can still find its lines.
    if ((*found)->added) {
        map.entries.erase(map.entries.begin() + (*found - map.entries.data()));
    } else {
        (*found)->removed = true;
    }
    return std::nullopt;
}

// An existing value is replaced even when it is a mapping, so its old entries are gone. The
// pointer returned lasts only until entries are added to or erased from `map`.
common::Expected<Node*, ConfigError> Changes::new_mapping(Node& map, const std::string& key, std::string_view where) {
    auto found = find(map, key, where);
    if (!found) return common::Unexpected{std::move(found).error()};
    if (auto refused = touch(map, where)) return common::Unexpected{std::move(*refused)};
    if (!*found) {
        map.entries.push_back(Entry{fresh_string(key), made_mapping(), false, false, true});
        return &map.entries.back().value;
    }
    if (auto refused = dropped((*found)->value, where)) return common::Unexpected{std::move(*refused)};
    (*found)->replace(made_mapping());
    return &(*found)->value;
}

// Searches the whole subtree, since dropping an anchor that an alias names would leave the alias
// with nothing to refer to.
std::optional<ConfigError> Changes::dropped(const Node& value, std::string_view where) const {
    std::vector<std::string> anchors;
    anchors_in(value, anchors);
    for (const auto& anchor : anchors) {
        if (m_aliased.count(anchor)) {
            return unchanged(std::string(where) + " holds the anchor &" + anchor + ", which an alias elsewhere uses");
        }
    }
    return std::nullopt;
}

// True for `{}` and for scalars that read as null, such as `~` or nothing at all. An anchor makes
// the answer false, as does being written by the edit; a quoted "null" is a string and not empty.
bool empty_value(const Node& value) {
    if (value.fresh || value.made) return false;
    if (value.event.type == Type::mapping_start) return value.event.flow && value.entries.empty() && value.event.anchor.empty();
    if (value.event.type != Type::scalar || !value.event.anchor.empty()) return false;
    if (value.event.tag == "tag:yaml.org,2002:null") return true;
    return value.event.tag.empty() && value.event.plain &&
           (value.event.text.empty() || value.event.text == "~" || value.event.text == "null" ||
            value.event.text == "Null" || value.event.text == "NULL");
}


std::optional<std::string> written_text(std::string_view text, const Node& root) {
    const Writer writer(text);
    // A blank text has no entries to edit around, so the tree is written out whole and its entries
    // must all be fresh.
    if (utf8::is_blank(text)) return writer.new_file(root);
    std::vector<Edit> edits;
    if (!writer.edits(root, edits)) return std::nullopt;
    for (const Edit& edit : edits) {
        if (edit.begin > edit.end || edit.end > text.size()) return std::nullopt;
    }
    return with_edits(text, 0, edits);
}

}  // namespace config_writer::yaml_tree
