#pragma once

// Changes planned on a YAML tree (members set, added, taken out) and written
// into the text it was read from, span by span: every byte the changes do
// not name stays as it was.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "config_writer/config_error.hpp"
#include "yaml_tree.hpp"

namespace config_writer::yaml_tree {

/// A refusal to change a file in place, in the words every such refusal uses.
[[nodiscard]] ConfigError unchanged(std::string why);

/// The changes to one document. Each refuses what it cannot change safely:
/// a key given twice, or a node whose anchor an alias elsewhere names (the
/// alias would change with it).
class Changes {
public:
    explicit Changes(const std::unordered_set<std::string>& aliased) : m_aliased(aliased) {}
    /// The live entry of `map` whose key is the string `key`.
    [[nodiscard]] common::Expected<Entry*, ConfigError> find(Node& map, std::string_view key, std::string_view where) const;
    /// `map` is changed: refused when an alias names it.
    std::optional<ConfigError> touch(const Node& map, std::string_view where) const;
    /// `key` of `map` set to the string `value`; left as it is when it holds
    /// that string already.
    std::optional<ConfigError> set(Node& map, const std::string& key, const std::string& value, std::string_view where);
    /// `key` of `map` taken out; nothing to do when it is not there.
    std::optional<ConfigError> remove(Node& map, const std::string& key, std::string_view where);
    /// `key` of `map` as a new empty mapping (added, or in place of an empty value).
    common::Expected<Node*, ConfigError> new_mapping(Node& map, const std::string& key, std::string_view where);

private:
    /// A value that goes away: refused when an alias names an anchor inside it.
    std::optional<ConfigError> dropped(const Node& value, std::string_view where) const;
    const std::unordered_set<std::string>& m_aliased;
};

/// A value a new mapping may take the place of: nothing, null, or `{}`.
[[nodiscard]] bool empty_value(const Node& value);

/// `text` with the changes planned on `root` (read from it) written in;
/// nothing when a change has no place to go. With `text` blank, `root` is a
/// new mapping written as a whole new text.
[[nodiscard]] std::optional<std::string> written_text(std::string_view text, const Node& root);

}  // namespace config_writer::yaml_tree
