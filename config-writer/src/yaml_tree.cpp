/*
 * Builds a tree of Nodes from the event stream of one YAML document and compares two such trees.
 * TreeReader pulls events one at a time and recurses into collections, working out where a block
 * collection's text ends from its children and noting the anchors that aliases name. fresh_string
 * and made_mapping give nodes with no place in the text; same_tree checks a tree holding them, and
 * entries marked removed, against one read back.
 */
#include "yaml_tree.hpp"

namespace config_writer::yaml_tree {

namespace {

using Type = YamlEvent::Type;
constexpr std::size_t npos = YamlEvent::npos;
/// An edit holds the whole document twice (as read and as written back):
/// far more than a tool's settings ever hold, and bounded.
constexpr std::size_t most_nodes = 200000;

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
        // Reading on to the end brings out errors that lie after the root, such as a second
        // document.
        for (;;) {
            auto rest = next_or_end();
            if (!rest) return common::Unexpected{std::move(rest).error()};
            if (!*rest) return std::optional<Node>{std::move(*root)};
        }
    }

private:
    // Every event passes through here, so no alias is missed, be it a key, a value or an item.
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
        // Keys count as well as values and collections: `{a: 1, b: 2}` is five nodes.
        if (++m_nodes > most_nodes) {
            return common::Unexpected{"the file holds more than " + std::to_string(most_nodes) +
                                      " values, too many to edit in place; it is left as it is"};
        }
        Node node;
        node.event = std::move(first);
        node.end = node.event.end;
        if (!node.event.opens()) return node;
        // A nested collection's end event is used up by the recursive call for it, so the first
        // end event seen in this loop is this node's own.
        const Type closing = node.event.type == Type::mapping_start ? Type::mapping_end : Type::sequence_end;
        for (;;) {
            auto event = next();
            if (!event) return common::Unexpected{std::move(event).error()};
            if (event->type == closing) {
                node.close_end = event->end;
                break;
            }
            // `this->` is needed because the local `node` hides the method.
            auto child = this->node(std::move(*event));
            if (!child) return common::Unexpected{std::move(child).error()};
            if (closing == Type::sequence_end) {
                // An item with nothing written has no end of its own; the end reached by the items
                // before it stands.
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
        // The bracket lies past the last child, and is the only end an empty `{}` or `[]` has.
        if (node.event.flow) node.end = node.close_end;
        return node;
    }

    std::string_view m_text;
    YamlEvents m_events;
    std::unordered_set<std::string>* m_aliased;
    std::size_t m_nodes = 0;
};

// Positions and flow style are left out, as an edit may move a node without changing it. `plain`
// counts because it decides the type: 1 and "1" have the same text but are a number and a string.
bool same_event(const YamlEvent& a, const YamlEvent& b) {
    if (a.type != b.type || a.tag != b.tag || a.anchor != b.anchor) return false;
    return a.type != Type::scalar || (a.text == b.text && a.plain == b.plain);
}

}  // namespace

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

common::Expected<std::optional<Node>, std::string> read(std::string_view text,
                                                    std::unordered_set<std::string>* aliased) {
    return TreeReader(text, aliased).run();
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
    // Entries are compared in order, and `at` counts only those that are kept: for a, b (removed),
    // c it must find a at 0 and c at 1, and then have reached the end of `got`.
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

// An alias also carries an anchor name but sets none, so it is skipped. Names are added to what
// `anchors` already holds, and entries marked removed are searched too.
void anchors_in(const Node& node, std::vector<std::string>& anchors) {
    if (!node.event.anchor.empty() && node.event.type != Type::alias) anchors.push_back(node.event.anchor);
    for (const Entry& entry : node.entries) {
        anchors_in(entry.key, anchors);
        anchors_in(entry.value, anchors);
    }
    for (const Node& item : node.items) anchors_in(item, anchors);
}

}  // namespace config_writer::yaml_tree
