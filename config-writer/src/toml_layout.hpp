#pragma once

// The line structure of a TOML text that is already known to be valid:
// which byte ranges are headers, key/value statements, comments and blanks.

#include <string>
#include <string_view>
#include <vector>

#include "config_writer/toml_document.hpp"

namespace config_writer::toml_layout {

struct Statement {
    enum class Kind { blank, comment, key_value, table_header, array_header };
    Kind kind;
    std::size_t begin;  ///< start of its first line
    std::size_t end;    ///< past its line break (or the end of the text)
    TomlPath key;       ///< header path, or the (dotted) key of a statement
    TomlPath section;   ///< header path of the section a key/value lies in
    bool in_array_section = false;
    std::size_t value_begin = 0;  ///< key/value only: first byte of the value
    std::size_t content_end = 0;  ///< where the line break (if any) begins

    [[nodiscard]] TomlPath full_path() const;
    [[nodiscard]] bool is_header() const {
        return kind == Kind::table_header || kind == Kind::array_header;
    }
};

/// Where statements start: past a leading UTF-8 byte-order mark, which
/// belongs to no statement and stays in the text untouched.
[[nodiscard]] std::size_t content_begin(std::string_view text);

/// Splits a valid TOML text into statements, in order.
[[nodiscard]] std::vector<Statement> scan(std::string_view text);

/// A key segment as TOML source: bare when it can be, else a basic string.
[[nodiscard]] std::string render_key(const std::string& key);
[[nodiscard]] std::string render_path(const TomlPath& path);
/// A string value: double-quoted when plain, literal when it holds quotes
/// or backslashes but no apostrophe, else escaped.
[[nodiscard]] std::string render_string(const std::string& value);
[[nodiscard]] std::string render_value(const TomlValue& value);

}  // namespace config_writer::toml_layout
