// Hermes' config.yaml with relays side by side, in the form Hermes' own
// provider picker writes: each relay is an entry of the `providers` mapping
// (name, base_url, api_key, api_mode, default_model) and `model.provider`
// names the one in use as "custom:<id>". The file is edited in place: only
// the text of the members set, added or removed changes, so comments, blank
// lines, quoting, anchors and the user's own providers stay byte for byte.
// The result is read back and must hold exactly the old document with these
// changes before anything is written.

#include <algorithm>
#include <cctype>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "config_writer/relay_entries.hpp"
#include "config_writer/safe_write.hpp"
#include "guard.hpp"
#include "relay_checks.hpp"
#include "utf8.hpp"
#include "yaml_events.hpp"

namespace config_writer {

namespace {

using Type = YamlEvent::Type;
using Text = common::Expected<std::string, ConfigError>;
constexpr std::size_t npos = YamlEvent::npos;
/// A Hermes config holds a few hundred values; the whole document is kept
/// twice (as read and as written back), so its size is bounded.
constexpr std::size_t most_nodes = 200000;

ConfigError unchanged(std::string why) { return ConfigError::yaml(std::move(why) + "; the file is left as it is"); }

// ---- the document as a tree --------------------------------------------------

struct Entry;

/// A node as read, or as an edit wants it written.
struct Node {
    YamlEvent event;               ///< its first event
    std::size_t end = npos;        ///< end of its text
    std::size_t close_end = npos;  ///< end of a flow collection's closing bracket
    std::vector<Entry> entries;    ///< a mapping's
    std::vector<Node> items;       ///< a sequence's
    /// Written by the edit: a string scalar (`fresh`), or a mapping (`made`).
    std::optional<std::string> fresh;
    bool made = false;

    [[nodiscard]] bool is_mapping() const { return made || (!fresh && event.type == Type::mapping_start); }
};

struct Entry {
    Node key;
    Node value;
    bool removed = false;
    bool replaced = false;  ///< the value is written anew
    bool added = false;
    /// The text of the value replaced.
    std::size_t old_begin = npos;
    std::size_t old_end = npos;

    void replace(Node written) {
        if (!replaced && !added) {
            old_begin = value.event.begin;
            old_end = value.end;
        }
        value = std::move(written);
        replaced = !added;
    }
};

Node fresh_string(std::string text) {
    Node node;
    node.fresh = std::move(text);
    return node;
}

Node made_mapping() {
    Node node;
    node.made = true;
    return node;
}

/// Where the text after a key's ':' starts (past white space and comments:
/// in flow and after an explicit key it may stand on a later line), or the
/// key's end when none follows.
std::size_t after_colon(std::string_view text, std::size_t key_end) {
    if (key_end == npos) return npos;
    std::size_t at = key_end;
    while (at < text.size()) {
        const char c = text[at];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++at;
        } else if (c == '#' && at > key_end) {
            at = text.find('\n', at);
            if (at == npos) return key_end;
        } else {
            break;
        }
    }
    return at < text.size() && text[at] == ':' ? at + 1 : key_end;
}

/// Reads the one document of a text into a tree; anchors that aliases name
/// go to `aliased`.
class TreeReader {
public:
    TreeReader(std::string_view text, std::unordered_set<std::string>* aliased)
        : m_text(text), m_events(text), m_aliased(aliased) {}

    /// The root node; nothing for a text without a document.
    common::Expected<std::optional<Node>, std::string> run() {
        auto document = next_or_end();
        if (!document) return common::Unexpected{std::move(document).error()};
        if (!*document) return std::optional<Node>{};
        auto first = next();
        if (!first) return common::Unexpected{std::move(first).error()};
        auto root = node(std::move(*first));
        if (!root) return common::Unexpected{std::move(root).error()};
        for (;;) {
            auto rest = next_or_end();
            if (!rest) return common::Unexpected{std::move(rest).error()};
            if (!*rest) return std::optional<Node>{std::move(*root)};
        }
    }

private:
    common::Expected<std::optional<YamlEvent>, std::string> next_or_end() {
        auto event = m_events.next();
        if (event && *event && (*event)->type == Type::alias && m_aliased) m_aliased->insert((*event)->anchor);
        return event;
    }

    common::Expected<YamlEvent, std::string> next() {
        auto event = next_or_end();
        if (!event) return common::Unexpected{std::move(event).error()};
        if (!*event) return common::Unexpected{std::string("parse error: the document ends early")};
        return std::move(**event);
    }

    // The events' own reader bounds the nesting, so this recursion is bounded too.
    common::Expected<Node, std::string> node(YamlEvent first) {
        if (++m_nodes > most_nodes) {
            return common::Unexpected{"the file holds more than " + std::to_string(most_nodes) +
                                      " values, too many to edit in place; it is left as it is"};
        }
        Node node;
        node.event = std::move(first);
        node.end = node.event.end;
        if (!node.event.opens()) return node;
        const Type closing = node.event.type == Type::mapping_start ? Type::mapping_end : Type::sequence_end;
        for (;;) {
            auto event = next();
            if (!event) return common::Unexpected{std::move(event).error()};
            if (event->type == closing) {
                node.close_end = event->end;
                break;
            }
            auto child = this->node(std::move(*event));
            if (!child) return common::Unexpected{std::move(child).error()};
            if (closing == Type::sequence_end) {
                if (child->end != npos) node.end = child->end;
                node.items.push_back(std::move(*child));
                continue;
            }
            auto value_event = next();
            if (!value_event) return common::Unexpected{std::move(value_event).error()};
            auto value = this->node(std::move(*value_event));
            if (!value) return common::Unexpected{std::move(value).error()};
            // An entry with nothing written for its value ends after its colon.
            node.end = value->end != npos ? value->end : after_colon(m_text, child->end);
            node.entries.push_back(Entry{std::move(*child), std::move(*value)});
        }
        if (node.event.flow) node.end = node.close_end;
        return node;
    }

    std::string_view m_text;
    YamlEvents m_events;
    std::unordered_set<std::string>* m_aliased;
    std::size_t m_nodes = 0;
};

bool same_event(const YamlEvent& a, const YamlEvent& b) {
    if (a.type != b.type || a.tag != b.tag || a.anchor != b.anchor) return false;
    return a.type != Type::scalar || (a.text == b.text && a.plain == b.plain);
}

/// `got` as read back is what `want` asks: the old node unchanged, or the
/// strings and mappings the edit writes.
bool same_tree(const Node& want, const Node& got) {
    if (want.fresh) return is_string_scalar(got.event) && got.event.text == *want.fresh && got.event.anchor.empty();
    if (want.made) {
        if (got.event.type != Type::mapping_start || !got.event.anchor.empty() || !got.event.tag.empty()) return false;
    } else if (!same_event(want.event, got.event)) {
        return false;
    }
    if (want.is_mapping()) {
        std::size_t at = 0;
        for (const Entry& entry : want.entries) {
            if (entry.removed) continue;
            if (at >= got.entries.size() || !same_tree(entry.key, got.entries[at].key) ||
                !same_tree(entry.value, got.entries[at].value)) {
                return false;
            }
            ++at;
        }
        return at == got.entries.size();
    }
    if (want.items.size() != got.items.size()) return false;
    for (std::size_t i = 0; i < want.items.size(); ++i) {
        if (!same_tree(want.items[i], got.items[i])) return false;
    }
    return true;
}

void anchors_in(const Node& node, std::vector<std::string>& anchors) {
    if (!node.event.anchor.empty() && node.event.type != Type::alias) anchors.push_back(node.event.anchor);
    for (const Entry& entry : node.entries) {
        anchors_in(entry.key, anchors);
        anchors_in(entry.value, anchors);
    }
    for (const Node& item : node.items) anchors_in(item, anchors);
}

// ---- the changes, made on the tree ---------------------------------------------

/// The changes to one document. Each refuses what it cannot change safely:
/// a key given twice, or a node whose anchor an alias elsewhere names (the
/// alias would change with it).
class Changes {
public:
    explicit Changes(const std::unordered_set<std::string>& aliased) : m_aliased(aliased) {}

    /// The live entry of `map` whose key is the string `key`.
    common::Expected<Entry*, ConfigError> find(Node& map, std::string_view key, std::string_view where) const {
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

    /// `map` is changed: refused when an alias names it.
    std::optional<ConfigError> touch(const Node& map, std::string_view where) const {
        if (!map.made && !map.event.anchor.empty() && m_aliased.count(map.event.anchor)) {
            return unchanged(std::string(where) + " holds the anchor &" + map.event.anchor + ", which an alias elsewhere uses");
        }
        return std::nullopt;
    }

    /// `key` of `map` set to the string `value`; left as it is when it holds
    /// that string already.
    std::optional<ConfigError> set(Node& map, const std::string& key, const std::string& value, std::string_view where) {
        auto found = find(map, key, where);
        if (!found) return std::move(found).error();
        if (auto refused = touch(map, where)) return refused;
        if (!*found) {
            map.entries.push_back(Entry{fresh_string(key), fresh_string(value), false, false, true});
            return std::nullopt;
        }
        Entry& entry = **found;
        if (entry.value.fresh ? *entry.value.fresh == value
                              : is_string_scalar(entry.value.event) && entry.value.event.text == value &&
                                    entry.value.event.anchor.empty()) {
            return std::nullopt;
        }
        if (auto refused = dropped(entry.value, where)) return refused;
        entry.replace(fresh_string(value));
        return std::nullopt;
    }

    std::optional<ConfigError> remove(Node& map, const std::string& key, std::string_view where) {
        auto found = find(map, key, where);
        if (!found) return std::move(found).error();
        if (!*found) return std::nullopt;
        if (auto refused = touch(map, where)) return refused;
        if (auto refused = dropped((*found)->value, where)) return refused;
        if ((*found)->added) {
            map.entries.erase(map.entries.begin() + (*found - map.entries.data()));
        } else {
            (*found)->removed = true;
        }
        return std::nullopt;
    }

    /// `key` of `map` as a new empty mapping (added, or in place of an empty value).
    common::Expected<Node*, ConfigError> new_mapping(Node& map, const std::string& key, std::string_view where) {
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

private:
    /// A value that goes away: refused when an alias names an anchor inside it.
    std::optional<ConfigError> dropped(const Node& value, std::string_view where) const {
        std::vector<std::string> anchors;
        anchors_in(value, anchors);
        for (const auto& anchor : anchors) {
            if (m_aliased.count(anchor)) {
                return unchanged(std::string(where) + " holds the anchor &" + anchor + ", which an alias elsewhere uses");
            }
        }
        return std::nullopt;
    }

    const std::unordered_set<std::string>& m_aliased;
};

/// A value a new mapping may take the place of: nothing, null, or `{}`.
bool empty_value(const Node& value) {
    if (value.fresh || value.made) return false;
    if (value.event.type == Type::mapping_start) return value.event.flow && value.entries.empty() && value.event.anchor.empty();
    if (value.event.type != Type::scalar || !value.event.anchor.empty()) return false;
    if (value.event.tag == "tag:yaml.org,2002:null") return true;
    return value.event.tag.empty() && value.event.plain &&
           (value.event.text.empty() || value.event.text == "~" || value.event.text == "null" ||
            value.event.text == "Null" || value.event.text == "NULL");
}

// ---- the changes, written into the text ----------------------------------------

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
        return edits[a].begin != edits[b].begin ? edits[a].begin > edits[b].begin : a > b;
    });
    std::string out(text);
    for (const std::size_t at : order) {
        const Edit& edit = edits[at];
        out.replace(edit.begin - offset, edit.end - edit.begin, edit.text);
    }
    return out;
}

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

    [[nodiscard]] std::size_t line_start(std::size_t pos) const {
        const std::size_t newline = pos == 0 ? npos : m_text.rfind('\n', pos - 1);
        return newline == npos ? 0 : newline + 1;
    }

    [[nodiscard]] std::string indent_of(std::size_t pos) const {
        if (pos == npos || pos > m_text.size()) return {};
        return std::string(pos - line_start(pos), ' ');
    }

    /// Where the line after the one holding `pos` starts; `lead` gets a line
    /// break when the text ends without one.
    std::size_t line_after(std::size_t pos, std::string& lead) const {
        if (pos == npos || pos > m_text.size()) return npos;
        if (pos > 0 && m_text[pos - 1] == '\n') return pos;
        const std::size_t newline = m_text.find('\n', pos);
        if (newline != npos) return newline + 1;
        lead = m_break;
        return m_text.size();
    }

    /// A new entry in block style, at `indent`, ending with a line break.
    [[nodiscard]] std::string block_entry(const Entry& entry, const std::string& indent) const {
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
            text.resize(text.size() - m_break.size());
        }
        return text;
    }

    /// A mapping in flow style, its unchanged keys and values as written.
    [[nodiscard]] std::optional<std::string> flow_text(const Node& node) const {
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
        if (colon != key_end && colon <= begin &&
            slice(colon, begin).find_first_not_of(" \t\r\n") == std::string_view::npos) {
            begin = colon;
        } else if (!made) {
            value.erase(0, 1);
        }
        out.push_back({begin, entry.old_end, std::move(value)});
        return true;
    }

    std::string_view m_text;
    std::string m_break;
};

// ---- relays in Hermes' form ------------------------------------------------------

/// A root ending in "/anthropic" speaks Anthropic's Messages API, which
/// Hermes asks at the root itself; any other is an OpenAI-style relay whose
/// chat completions Hermes asks under "/v1".
bool speaks_anthropic(const std::string& root) { return root.ends_with("/anthropic"); }

std::string api_mode_of(const RelayConfig& config) {
    return speaks_anthropic(config.base_url) ? "anthropic_messages" : "chat_completions";
}

/// What `model.provider` says, as Hermes compares names: trimmed, lower
/// case, blanks as '-'.
std::string provider_name(Node* model, Changes& changes) {
    if (!model || !model->is_mapping()) return {};
    auto found = changes.find(*model, "provider", "model.provider");
    if (!found || !*found || !is_string_scalar((*found)->value.event)) return {};
    std::string name(utf8::trim((*found)->value.event.text));
    for (char& c : name) c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

/// A string member of a mapping as read, when it is one.
std::optional<std::string> string_member(Node& map, const char* key, Changes& changes) {
    auto found = changes.find(map, key, key);
    if (!found || !*found || (*found)->value.fresh || !is_string_scalar((*found)->value.event)) return std::nullopt;
    return (*found)->value.event.text;
}

/// `model` of the root as the edits need it: a mapping, or nothing when absent.
common::Expected<Node*, ConfigError> model_of(Node& root, Changes& changes, const std::unordered_set<std::string>& aliased,
                                              const std::vector<std::string>& mapping_anchors) {
    auto found = changes.find(root, "model", "model");
    if (!found) return common::Unexpected{std::move(found).error()};
    if (!*found) return static_cast<Node*>(nullptr);
    Node& model = (*found)->value;
    if (model.event.type == Type::alias) {
        if (aliased.count(model.event.anchor) &&
            std::find(mapping_anchors.begin(), mapping_anchors.end(), model.event.anchor) != mapping_anchors.end()) {
            return common::Unexpected{unchanged("model is the alias *" + model.event.anchor +
                                                " of a mapping written elsewhere, which this edit would change too")};
        }
        return common::Unexpected{ConfigError::shape("hermes config.yaml 的 model 不是 mapping")};
    }
    if (!model.is_mapping()) return common::Unexpected{ConfigError::shape("hermes config.yaml 的 model 不是 mapping")};
    return &model;
}

/// Anchors set on mappings anywhere in the document.
void mapping_anchors_in(const Node& node, std::vector<std::string>& anchors) {
    if (node.event.type == Type::mapping_start && !node.event.anchor.empty()) anchors.push_back(node.event.anchor);
    for (const Entry& entry : node.entries) {
        mapping_anchors_in(entry.key, anchors);
        mapping_anchors_in(entry.value, anchors);
    }
    for (const Node& item : node.items) mapping_anchors_in(item, anchors);
}

class Relays {
public:
    Relays(Node& root, const std::unordered_set<std::string>& aliased) : m_root(root), m_aliased(aliased), m_changes(aliased) {
        mapping_anchors_in(root, m_mapping_anchors);
    }

    /// The relay's entry added or updated, and `model` pointed at it.
    std::optional<ConfigError> point(const RelayEntry& relay) {
        const std::string mode = api_mode_of(relay.config);
        auto model = model_of(m_root, m_changes, m_aliased, m_mapping_anchors);
        if (!model) return std::move(model).error();
        // Hermes' own switch leaves no address or key of a custom endpoint in
        // `model`: they belong to the entry now (those earlier versions wrote
        // for their one relay become this entry's when it is the same relay).
        if (*model) {
            const std::string was = provider_name(*model, m_changes);
            if (was == "custom" || was.starts_with("custom:")) {
                for (const char* key : {"base_url", "api_key"}) {
                    if (auto refused = m_changes.remove(**model, key, std::string("model.") + key)) return refused;
                }
            }
        } else {
            auto made = m_changes.new_mapping(m_root, "model", "model");
            if (!made) return std::move(made).error();
            model = *made;
        }
        Node& selector = **model;
        if (auto refused = m_changes.set(selector, "provider", "custom:" + relay.id, "model.provider")) return refused;
        if (relay.config.model) {
            if (auto refused = m_changes.set(selector, "default", *relay.config.model, "model.default")) return refused;
        }
        if (auto refused = m_changes.set(selector, "api_mode", mode, "model.api_mode")) return refused;

        auto providers = providers_for_writing();
        if (!providers) return std::move(providers).error();
        const std::string where = "providers." + relay.id;
        auto entry = m_changes.find(**providers, relay.id, where);
        if (!entry) return std::move(entry).error();
        Node* fields = nullptr;
        if (!*entry || empty_value((*entry)->value)) {
            auto made = m_changes.new_mapping(**providers, relay.id, where);
            if (!made) return std::move(made).error();
            fields = *made;
        } else if ((*entry)->value.is_mapping()) {
            fields = &(*entry)->value;
        } else {
            return ConfigError::shape("hermes config.yaml 的 " + where + " 不是 mapping");
        }
        const bool anthropic = speaks_anthropic(relay.config.base_url);
        const std::string base_url = anthropic ? relay.config.base_url : relay.config.base_url + "/v1";
        for (const auto& [key, value] : {std::pair<const char*, const std::string*>{"name", &relay.name},
                                         {"base_url", &base_url},
                                         {"api_key", &relay.config.api_key},
                                         {"api_mode", &mode}}) {
            if (auto refused = m_changes.set(*fields, key, *value, where + "." + key)) return refused;
        }
        if (relay.config.model) {
            if (auto refused = m_changes.set(*fields, "default_model", *relay.config.model, where + ".default_model")) {
                return refused;
            }
        }
        return std::nullopt;
    }

    /// The entry `id` taken out; a `model` that used it pointed at
    /// `fallback`, or left without a provider when there is none.
    std::optional<ConfigError> remove(const std::string& id, const std::function<bool(const std::string&)>& is_removed,
                                      const std::optional<RelayEntry>& fallback) {
        bool had_entries = false;
        auto providers = providers_as_read();
        if (!providers) return std::move(providers).error();
        if (*providers) {
            had_entries = !(*providers)->entries.empty();
            if (auto refused = m_changes.remove(**providers, id, "providers." + id)) return refused;
        }

        auto model = model_of(m_root, m_changes, m_aliased, m_mapping_anchors);
        if (!model) return std::move(model).error();
        if (*model) {
            const std::string was = provider_name(*model, m_changes);
            bool pointed = was == "custom:" + id || was == id;
            if (was == "custom") {
                const auto address = string_member(**model, "base_url", m_changes);
                pointed = address && is_removed(*address);
            }
            if (pointed && fallback) {
                if (auto refused = point(*fallback)) return refused;
            } else if (pointed) {
                for (const char* key : {"provider", "api_mode", "base_url", "api_key"}) {
                    if (auto refused = m_changes.remove(**model, key, std::string("model.") + key)) return refused;
                }
                // A `model` left with nothing goes too: an empty one would read as null.
                if (std::none_of((*model)->entries.begin(), (*model)->entries.end(),
                                 [](const Entry& e) { return !e.removed; })) {
                    if (auto refused = m_changes.remove(m_root, "model", "model")) return refused;
                }
            }
        }

        // A `providers` left with no entry goes with its last one.
        auto left = providers_as_read();
        if (left && *left && had_entries &&
            std::none_of((*left)->entries.begin(), (*left)->entries.end(), [](const Entry& e) { return !e.removed; })) {
            if (auto refused = m_changes.remove(m_root, "providers", "providers")) return refused;
        }
        return std::nullopt;
    }

private:
    /// `providers` when it is a mapping; nothing when absent or empty.
    common::Expected<Node*, ConfigError> providers_as_read() {
        auto found = m_changes.find(m_root, "providers", "providers");
        if (!found) return common::Unexpected{std::move(found).error()};
        if (!*found || empty_value((*found)->value)) return static_cast<Node*>(nullptr);
        if (!(*found)->value.is_mapping()) {
            return common::Unexpected{ConfigError::shape("hermes config.yaml 的 providers 不是 mapping")};
        }
        return &(*found)->value;
    }

    /// `providers` as a mapping, made when absent or empty.
    common::Expected<Node*, ConfigError> providers_for_writing() {
        auto providers = providers_as_read();
        if (!providers || *providers) return providers;
        return m_changes.new_mapping(m_root, "providers", "providers");
    }

    Node& m_root;
    const std::unordered_set<std::string>& m_aliased;
    Changes m_changes;
    std::vector<std::string> m_mapping_anchors;
};

/// The document `current` with `change` made to its relays, read back and
/// checked before it is given out.
Text changed_text(const std::optional<std::string>& current, const std::function<std::optional<ConfigError>(Relays&)>& change) {
    const bool blank = !current || utf8::is_blank(*current);
    const std::string before = blank ? std::string() : *current;
    std::unordered_set<std::string> aliased;
    auto read = TreeReader(before, &aliased).run();
    if (!read) return common::Unexpected{ConfigError::yaml(std::move(read).error())};
    if (!blank && (!*read || (*read)->event.type != Type::mapping_start)) {
        return common::Unexpected{ConfigError::shape("hermes config.yaml 顶层不是 mapping")};
    }
    Node root = blank ? made_mapping() : std::move(**read);
    Relays relays(root, aliased);
    if (auto refused = change(relays)) return common::Unexpected{std::move(*refused)};

    std::string after;
    const Writer writer(before);
    if (blank) {
        after = writer.new_file(root);
    } else {
        std::vector<Edit> edits;
        if (!writer.edits(root, edits)) return common::Unexpected{unchanged("the place for the relay settings cannot be found")};
        for (const Edit& edit : edits) {
            if (edit.begin > edit.end || edit.end > before.size()) {
                return common::Unexpected{unchanged("the place for the relay settings cannot be found")};
            }
        }
        after = with_edits(before, 0, std::move(edits));
    }
    auto again = TreeReader(after, nullptr).run();
    if (!again || !*again || !same_tree(root, **again)) {
        return common::Unexpected{unchanged("the edited text would not read back as the old values plus the relay settings")};
    }
    return after;
}

}  // namespace

Text point_hermes_text(const std::optional<std::string>& current, const RelayEntry& relay) {
    if (auto refused = refused_entry(relay)) return common::Unexpected{std::move(*refused)};
    for (const std::string* text : {&relay.name, &relay.config.base_url, &relay.config.api_key}) {
        if (!utf8::is_valid(*text)) return common::Unexpected{unchanged("a relay setting is not UTF-8 text")};
    }
    if (relay.config.model && !utf8::is_valid(*relay.config.model)) {
        return common::Unexpected{unchanged("a relay setting is not UTF-8 text")};
    }
    return changed_text(current, [&](Relays& relays) { return relays.point(relay); });
}

Text remove_hermes_text(const std::optional<std::string>& current, const std::string& id,
                        const std::function<bool(const std::string&)>& is_removed,
                        const std::optional<RelayEntry>& fallback) {
    if (fallback) {
        if (auto refused = refused_entry(*fallback)) return common::Unexpected{std::move(*refused)};
    }
    if (!current) return common::Unexpected{nothing_to_remove()};
    if (utf8::is_blank(*current)) return *current;
    return changed_text(current, [&](Relays& relays) { return relays.remove(id, is_removed, fallback); });
}

WriteResult point_hermes(const std::filesystem::path& path, const RelayEntry& relay) {
    return guarded<WriteResult>([&]() -> WriteResult {
        if (auto refused = refused_entry(relay)) return common::Unexpected{std::move(*refused)};
        return safe_update(path, [&](const std::optional<std::string>& current) { return point_hermes_text(current, relay); });
    });
}

WriteResult remove_hermes_entry(const std::filesystem::path& path, const std::string& id,
                                const std::function<bool(const std::string&)>& is_removed,
                                const std::optional<RelayEntry>& fallback) {
    return guarded<WriteResult>([&]() -> WriteResult {
        return safe_update(path, [&](const std::optional<std::string>& current) {
            return remove_hermes_text(current, id, is_removed, fallback);
        });
    });
}

}  // namespace config_writer
