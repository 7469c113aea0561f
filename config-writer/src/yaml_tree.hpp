#pragma once

// A YAML document read into a tree of nodes that remember where their text
// lies, so that an edit can be planned on the tree, written into the text
// span by span, and the result read back and compared with what was meant.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/expected.hpp"
#include "yaml_events.hpp"

namespace config_writer::yaml_tree {

struct Entry;

/// A node as read, or as an edit wants it written.
struct Node {
    YamlEvent event;                          ///< its first event
    std::size_t end = YamlEvent::npos;        ///< end of its text
    std::size_t close_end = YamlEvent::npos;  ///< end of a flow collection's closing bracket
    std::vector<Entry> entries;               ///< a mapping's
    std::vector<Node> items;                  ///< a sequence's
    /// Written by the edit: a string scalar (`fresh`), or a mapping (`made`).
    std::optional<std::string> fresh;
    bool made = false;

    [[nodiscard]] bool is_mapping() const { return made || (!fresh && event.type == YamlEvent::Type::mapping_start); }
};

struct Entry {
    Node key;
    Node value;
    bool removed = false;
    bool replaced = false;  ///< the value is written anew
    bool added = false;
    /// The text of the value replaced.
    std::size_t old_begin = YamlEvent::npos;
    std::size_t old_end = YamlEvent::npos;

    void replace(Node written) {
        if (!replaced && !added) {
            old_begin = value.event.begin;
            old_end = value.end;
        }
        value = std::move(written);
        replaced = !added;
    }
};

/// A new string scalar, and a new empty mapping.
[[nodiscard]] Node fresh_string(std::string text);
[[nodiscard]] Node made_mapping();

/// The root node of the text's one document; nothing for a text without a
/// document. Anchors that aliases name go to `aliased` (when given). More
/// than 200000 values is an error: the tree is held whole.
[[nodiscard]] common::Expected<std::optional<Node>, std::string> read(std::string_view text,
                                                                    std::unordered_set<std::string>* aliased);

/// `got` as read back is what `want` asks: the old node unchanged, or the
/// strings and mappings the edit writes.
[[nodiscard]] bool same_tree(const Node& want, const Node& got);

/// The anchors set inside `node`, its own included.
void anchors_in(const Node& node, std::vector<std::string>& anchors);

}  // namespace config_writer::yaml_tree
