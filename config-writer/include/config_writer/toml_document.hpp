#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/expected.hpp"

namespace config_writer {

/// A dotted key path, one unquoted segment per level; empty is the root table.
using TomlPath = std::vector<std::string>;

/// The values this editor writes: a string, or an inline table of strings.
using TomlValue = std::variant<std::string, std::vector<std::pair<std::string, std::string>>>;

/// A TOML file held as its own text, edited in place: comments, blank lines,
/// key order and layout of everything not set stay byte for byte.
/// tomlplusplus decides validity and types; the layout model is ours.
class TomlDocument {
public:
    /// What a path names in the parsed document.
    enum class Kind { absent, table, other };

    /// Parses `text` (an empty or blank text is an empty document). On
    /// failure: "parse error at line L, column C: why"; a text nesting deeper
    /// than `max_nesting_depth` (dotted keys and headers included) is refused
    /// so before tomlplusplus reads it.
    [[nodiscard]] static common::Expected<TomlDocument, std::string> parse(std::string text);

    TomlDocument(TomlDocument&&) noexcept;
    TomlDocument& operator=(TomlDocument&&) noexcept;
    ~TomlDocument();

    /// `table` for a table written as a section (header or implicit);
    /// `other` for an inline table, an array of tables or any other value.
    [[nodiscard]] Kind kind(const TomlPath& path) const;

    /// The keys of the table at `path` in document order, when it is a
    /// section table; nothing for an inline table, another value or absence.
    [[nodiscard]] std::optional<std::vector<std::string>> table_keys(const TomlPath& path) const;

    /// Sets `key` of the section table `table` (created when absent). An
    /// existing key keeps its place and the lines above it, its whole value
    /// (and any comment after it) replaced; a new key follows the table's
    /// last key; a new table's section follows its parent's last section,
    /// else the end of the file. Root keys stay above the first header.
    void set(const TomlPath& table, const std::string& key, const TomlValue& value);

    /// Removes the value at `path` and every statement that defines it (its
    /// key line, its dotted keys, its sections and their sub-sections); the
    /// rest of the text stays byte for byte. Nothing happens when absent.
    void remove(const TomlPath& path);

    /// The string at `path` as the document holds it now; nothing when absent
    /// or not a string.
    [[nodiscard]] std::optional<std::string> string_at(const TomlPath& path) const;

    /// Whether `path` names a table as the document holds it now, inline
    /// or a section.
    [[nodiscard]] bool is_table(const TomlPath& path) const;

    /// The keys of the table at `path` (any table, inline too) as it holds
    /// them now; empty when absent or not a table.
    [[nodiscard]] std::vector<std::string> keys_of(const TomlPath& path) const;

    /// Drops the header line of `table` (and the comment lines right above
    /// it) when the table holds no keys of its own, so only its sub-tables
    /// show.
    void make_implicit(const TomlPath& table);

    /// The edited text, after checking that it parses to exactly the
    /// original values plus the edits. On failure the reason; never a
    /// text that would change anything else.
    [[nodiscard]] common::Expected<std::string, std::string> render() const;

private:
    struct State;
    explicit TomlDocument(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

}  // namespace config_writer
