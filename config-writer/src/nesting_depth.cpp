#include "nesting_depth.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "config_writer/limits.hpp"

namespace config_writer {

std::string error_at(std::string_view text, std::size_t offset, std::string_view why) {
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
    const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    return "parse error at line " + std::to_string(line) + ", column " + std::to_string(offset - line_start + 1) +
           ": " + std::string(why);
}

std::string too_deep_at(std::string_view text, std::size_t offset) {
    return error_at(text, offset, "nesting deeper than " + std::to_string(max_nesting_depth) + " levels");
}

std::optional<std::string> json_too_deep(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_nesting_depth) return too_deep_at(text, i);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

namespace {

/// A TOML text read just far enough to know how deep each key and value sits.
class TomlDepth {
public:
    explicit TomlDepth(std::string_view text) : m_text(text) {}

    std::optional<std::string> run() {
        while (!m_failed && m_pos < m_text.size()) {
            const std::size_t before = m_pos;
            if (m_open.empty()) {
                statement();
            } else {
                in_container();
            }
            if (m_pos == before) ++m_pos;  // always move on, whatever the text holds
        }
        if (m_failed) return too_deep_at(m_text, m_failed_at);
        return std::nullopt;
    }

private:
    struct Open {
        char kind;          // '[' or '{'
        std::size_t level;  // depth of the array or inline table itself
    };

    [[nodiscard]] char at(std::size_t pos) const { return pos < m_text.size() ? m_text[pos] : '\0'; }
    [[nodiscard]] char peek() const { return at(m_pos); }

    bool check(std::size_t level) {
        if (level > max_nesting_depth && !m_failed) {
            m_failed = true;
            m_failed_at = m_pos;
        }
        return !m_failed;
    }

    void skip_blanks() {
        while (peek() == ' ' || peek() == '\t') ++m_pos;
    }

    /// To the start of the next line.
    void skip_line() {
        while (m_pos < m_text.size() && m_text[m_pos] != '\n') ++m_pos;
        if (m_pos < m_text.size()) ++m_pos;
    }

    void skip_space_and_comments() {
        for (;;) {
            const char c = peek();
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++m_pos;
            } else if (c == '#') {
                skip_line();
            } else {
                return;
            }
        }
    }

    /// A string of any of the four forms, from its opening quote.
    void skip_string() {
        const char quote = peek();
        const bool multi = at(m_pos + 1) == quote && at(m_pos + 2) == quote;
        m_pos += multi ? 3 : 1;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (quote == '"' && c == '\\') {
                m_pos += 2;
            } else if (c == quote && (!multi || (at(m_pos + 1) == quote && at(m_pos + 2) == quote))) {
                m_pos += multi ? 3 : 1;
                // A multi-line string may end in up to two more quotes.
                while (multi && peek() == quote) ++m_pos;
                return;
            } else if (!multi && c == '\n') {
                return;
            } else {
                ++m_pos;
            }
        }
    }

    /// A (dotted) key up to its '=' or a header's ']': the number of parts.
    std::size_t key_parts() {
        std::size_t parts = 1;
        for (;;) {
            skip_blanks();
            const char c = peek();
            if (c == '"' || c == '\'') {
                skip_string();
            } else if (c == '.') {
                ++parts;
                ++m_pos;
            } else if (c == '\0' || c == '=' || c == ']' || c == '}' || c == ',' || c == '\n' || c == '#' ||
                       c == '[' || c == '{') {
                return parts;
            } else {
                ++m_pos;
            }
        }
    }

    /// One value at `level`: strings and plain values are skipped, an array
    /// or inline table is opened.
    void value(std::size_t level) {
        skip_blanks();
        const char c = peek();
        if (c == '"' || c == '\'') {
            skip_string();
        } else if (c == '[' || c == '{') {
            if (!check(level)) return;
            m_open.push_back({c, level});
            ++m_pos;
        } else {
            while (m_pos < m_text.size()) {
                const char d = m_text[m_pos];
                if (d == ' ' || d == '\t' || d == '\r' || d == '\n' || d == ',' || d == ']' || d == '}' || d == '#') {
                    break;
                }
                ++m_pos;
            }
        }
    }

    /// A line outside any array or inline table.
    void statement() {
        skip_blanks();
        const char c = peek();
        if (c == '\n' || c == '\r' || c == '#') {
            skip_line();
            return;
        }
        if (c == '[') {
            ++m_pos;
            if (peek() == '[') ++m_pos;
            m_header = key_parts();
            check(m_header);
            skip_line();
            return;
        }
        const std::size_t level = m_header + key_parts();
        if (!check(level)) return;
        if (peek() != '=') {
            skip_line();
            return;
        }
        ++m_pos;
        value(level);
        if (m_open.empty()) skip_line();  // a comment may follow the value
    }

    void in_container() {
        skip_space_and_comments();
        const char c = peek();
        if (c == ']' || c == '}') {
            m_open.pop_back();
            ++m_pos;
            if (m_open.empty()) skip_line();
            return;
        }
        if (c == ',' || c == '\0') {
            ++m_pos;
            return;
        }
        const Open open = m_open.back();
        if (open.kind == '[') {
            value(open.level + 1);
            return;
        }
        const std::size_t level = open.level + key_parts();
        if (!check(level)) return;
        if (peek() == '=') {
            ++m_pos;
            value(level);
        }
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    std::size_t m_header = 0;
    std::vector<Open> m_open;
    bool m_failed = false;
    std::size_t m_failed_at = 0;
};

}  // namespace

std::optional<std::string> toml_too_deep(std::string_view text) { return TomlDepth(text).run(); }

}  // namespace config_writer
