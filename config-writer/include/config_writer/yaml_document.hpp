#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/expected.hpp"

namespace config_writer {

struct YamlEntry;

/// One YAML node, detached from the reader: aliases are expanded, tags kept
/// in their full form ("?" for an untagged plain scalar, "!" for a quoted one).
struct YamlNode {
    enum class Kind { null, scalar, sequence, mapping };
    Kind kind = Kind::null;
    std::string tag;
    std::string scalar;
    std::vector<YamlNode> items;                           ///< sequence
    std::vector<YamlEntry> entries;                        ///< mapping, in file order

    /// A string scalar as this program writes it (typed as a string).
    [[nodiscard]] static YamlNode string(std::string text);
    [[nodiscard]] static YamlNode mapping();
    /// The value of the entry whose key is the plain string `key`, if any.
    [[nodiscard]] YamlNode* find(const std::string& key);
};

/// One key and value of a mapping. A named type rather than std::pair: a
/// pair of a still incomplete YamlNode is ill-formed (clang refuses it).
struct YamlEntry {
    YamlEntry(YamlNode key, YamlNode value) : first(std::move(key)), second(std::move(value)) {}
    YamlNode first;
    YamlNode second;
};

/// Reads exactly one YAML document (yaml-cpp). More than one document, or
/// none with a value, is an error for the first; a file holding only
/// comments reads as a null node. On failure the reader's message.
[[nodiscard]] common::Expected<YamlNode, std::string> read_yaml(const std::string& text);

/// Writes a node back in block style, two blanks per level, with a line
/// break at the end. Every scalar keeps its type: a string that would read as
/// anything else (true, 123, 1.5, null, yes, ...) is quoted, tags are written
/// in their short form. Fails only for text YAML cannot carry.
[[nodiscard]] common::Expected<std::string, std::string> write_yaml(const YamlNode& node);

}  // namespace config_writer
