/*
 * Cuts a TOML text into line-based statements with byte offsets, and renders keys and values back
 * into TOML source. scan runs a Scanner, which walks one cursor from content_begin to the end.
 * Each statement begins where the one before it ended, so together they cover the text after the
 * byte-order mark without gaps. The scanner reports no syntax errors and relies on the text being
 * valid TOML. The render functions are independent of it: paths are built from keys, and keys that
 * cannot stand bare fall back to render_string.
 */
#include "toml_layout.hpp"

#include <cstdio>

#include "utf8.hpp"

namespace config_writer::toml_layout {

namespace {

bool is_bare_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The methods share m_pos: each one expects the cursor on the first byte of what it reads and
// leaves it just past that. The text is held as a view, so it must outlive the scanner.
class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text), m_pos(content_begin(text)) {}

    std::vector<Statement> run() {
        std::vector<Statement> statements;
        TomlPath section;
        bool in_array = false;
        while (m_pos < m_text.size()) {
            Statement statement{};
            // Taken before the blanks are skipped, so a line's indentation belongs to its
            // statement.
            statement.begin = m_pos;
            skip_blanks();
            const char c = peek();
            // The at_end case covers a last line of blanks without a line break, which still
            // becomes a blank statement.
            if (c == '\n' || (c == '\r' && peek(1) == '\n') || at_end()) {
                statement.kind = Statement::Kind::blank;
            } else if (c == '#') {
                statement.kind = Statement::Kind::comment;
            } else if (c == '[') {
                const bool array = peek(1) == '[';
                m_pos += array ? 2 : 1;
                statement.kind = array ? Statement::Kind::array_header : Statement::Kind::table_header;
                statement.key = read_key();
                // read_key has skipped the blanks after the name, so the cursor stands on the
                // closing bracket or brackets.
                m_pos += array ? 2 : 1;
                // Kept for the key/values that follow, until the next header. A header's own
                // section field stays empty, as its key already holds the path.
                section = statement.key;
                in_array = array;
            } else {
                statement.kind = Statement::Kind::key_value;
                statement.key = read_key();
                ++m_pos;  // '='
                skip_blanks();
                statement.value_begin = m_pos;
                skip_value();
                statement.section = section;
                statement.in_array_section = in_array;
            }
            // Comment lines arrive here with the cursor still on '#', and this call consumes them.
            // After a value it takes the trailing comment as well.
            finish_line(statement);
            statements.push_back(std::move(statement));
        }
        return statements;
    }

private:
    [[nodiscard]] bool at_end() const { return m_pos >= m_text.size(); }
    [[nodiscard]] char peek(std::size_t ahead = 0) const {
        // Past the end this gives '\0', so lookahead needs no bounds check of its own. Loops that
        // wait for a certain character must also test at_end.
        return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : '\0';
    }

    void skip_blanks() {
        while (peek() == ' ' || peek() == '\t') ++m_pos;
    }

    // For the inside of arrays, where line breaks and comments may stand between elements. Other
    // places use skip_blanks and so stay on their line.
    void skip_space_and_comments() {
        for (;;) {
            skip_blanks();
            if (peek() == '#') {
                while (!at_end() && peek() != '\n') ++m_pos;
            } else if (peek() == '\n' || peek() == '\r') {
                ++m_pos;
            } else {
                return;
            }
        }
    }

    void finish_line(Statement& statement) {
        skip_blanks();
        if (peek() == '#') {
            while (!at_end() && peek() != '\n' && !(peek() == '\r' && peek(1) == '\n')) ++m_pos;
        }
        // A trailing comment lies inside the content, the line break outside. For "a = 1\r\n" at
        // offset 0, content_end is 5 and end is 7; without a line break the two are equal.
        statement.content_end = m_pos;
        if (peek() == '\r' && peek(1) == '\n') m_pos += 2;
        else if (peek() == '\n') ++m_pos;
        statement.end = m_pos;
    }

    // Reads a dotted key into its decoded segments: a . "b.c" gives the two segments a and b.c.
    // Blanks around the dots and after the key are consumed, so the caller finds '=' or ']' at the
    // cursor.
    TomlPath read_key() {
        TomlPath key;
        for (;;) {
            skip_blanks();
            if (peek() == '"') {
                key.push_back(read_basic_string());
            } else if (peek() == '\'') {
                ++m_pos;
                // Literal strings know no escapes, so the next apostrophe is the closing one.
                std::size_t close = m_text.find('\'', m_pos);
                key.emplace_back(m_text.substr(m_pos, close - m_pos));
                m_pos = close + 1;
            } else {
                std::size_t start = m_pos;
                while (is_bare_key_char(peek())) ++m_pos;
                key.emplace_back(m_text.substr(start, m_pos - start));
            }
            skip_blanks();
            if (peek() != '.') break;
            ++m_pos;
        }
        skip_blanks();
        return key;
    }

    // Returns the decoded content, unlike skip_string, because key segments are compared and
    // rendered by their meaning and not by their spelling.
    std::string read_basic_string() {
        ++m_pos;  // opening quote
        std::string out;
        while (!at_end() && peek() != '"') {
            if (peek() != '\\') {
                out += m_text[m_pos++];
                continue;
            }
            ++m_pos;
            const char e = m_text[m_pos++];
            switch (e) {
                case 'b': out += '\b'; break;
                case 't': out += '\t'; break;
                case 'n': out += '\n'; break;
                case 'f': out += '\f'; break;
                case 'r': out += '\r'; break;
                case 'u':
                case 'U': {
                    const std::size_t digits = e == 'u' ? 4 : 8;
                    char32_t c = static_cast<char32_t>(
                        std::stoul(std::string(m_text.substr(m_pos, digits)), nullptr, 16));
                    m_pos += digits;
                    utf8::append(out, c);
                    break;
                }
                default: out += e; break;
            }
        }
        ++m_pos;  // closing quote
        return out;
    }

    void skip_string() {
        const char quote = peek();
        // An empty string "" followed by something else fails the third test and takes the
        // one-line path below, where the loop ends at once.
        if (peek(1) == quote && peek(2) == quote) {
            m_pos += 3;
            for (;;) {
                // Stepping over the escaped character keeps \" from counting as a closing quote.
                // Literal strings have no escapes, so there a backslash is plain content.
                if (quote == '"' && peek() == '\\') {
                    m_pos += 2;
                    continue;
                }
                if (peek() == quote && peek(1) == quote && peek(2) == quote) {
                    m_pos += 3;
                    // Up to two more quotes belong to the content.
                    for (int extra = 0; extra < 2 && peek() == quote; ++extra) ++m_pos;
                    return;
                }
                if (at_end()) return;
                ++m_pos;
            }
        }
        ++m_pos;
        while (!at_end() && peek() != quote) {
            m_pos += (quote == '"' && peek() == '\\') ? 2 : 1;
        }
        ++m_pos;
    }

    // Moves past one value without decoding it, calling itself for array elements and inline table
    // values. A bracket or comma inside a nested string is thus not mistaken for structure.
    void skip_value() {
        const char c = peek();
        if (c == '"' || c == '\'') {
            skip_string();
        } else if (c == '[') {
            ++m_pos;
            for (;;) {
                skip_space_and_comments();
                // Without the at_end test an unclosed array would loop for ever, since skip_value
                // does not move at the end of the text.
                if (peek() == ']' || at_end()) break;
                if (peek() == ',') {
                    ++m_pos;
                    continue;
                }
                skip_value();
            }
            ++m_pos;
        } else if (c == '{') {
            ++m_pos;
            for (;;) {
                skip_blanks();
                if (peek() == '}' || at_end()) break;
                if (peek() == ',') {
                    ++m_pos;
                    continue;
                }
                // Called just to move the cursor past the key; a quoted key may hold '=' or '}'.
                read_key();
                ++m_pos;  // '='
                skip_blanks();
                skip_value();
            }
            ++m_pos;
        } else {
            const std::size_t start = m_pos;
            while (!at_end()) {
                const char d = peek();
                // In 1979-05-27 07:32:00 the blank is at offset 10 from the start, a digit follows
                // and offset 4 is '-'. A ten-digit number before a blank has no '-' there and ends
                // at the blank.
                if (d == ' ' && m_pos - start == 10 && is_digit(peek(1)) && m_text[start + 4] == '-') {
                    ++m_pos;  // a date and a time separated by a blank
                    continue;
                }
                if (d == ' ' || d == '\t' || d == '\r' || d == '\n' || d == ',' || d == ']' || d == '}' ||
                    d == '#') {
                    break;
                }
                ++m_pos;
            }
        }
    }

    std::string_view m_text;
    std::size_t m_pos;
};

}  // namespace

TomlPath Statement::full_path() const {
    // With section a.b and key c.d this gives a.b.c.d. For a header the section is empty and the
    // result is the header's own path.
    TomlPath path = section;
    path.insert(path.end(), key.begin(), key.end());
    return path;
}

std::size_t content_begin(std::string_view text) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    // substr clamps to the text's length, so a text shorter than the mark simply compares unequal.
    return text.substr(0, bom.size()) == bom ? bom.size() : 0;
}

std::vector<Statement> scan(std::string_view text) { return Scanner(text).run(); }

std::string render_key(const std::string& key) {
    // An empty key must be quoted, and so must one with a dot, which would otherwise read as two
    // segments.
    bool bare = !key.empty();
    for (char c : key) bare = bare && is_bare_key_char(c);
    return bare ? key : render_string(key);
}

std::string render_path(const TomlPath& path) {
    std::string out;
    for (const auto& segment : path) {
        // Works as a test for the first segment because a rendered segment is at least one
        // character long: an empty one becomes "".
        if (!out.empty()) out += '.';
        out += render_key(segment);
    }
    return out;
}

std::string render_string(const std::string& value) {
    bool has_control = false;
    bool has_quote_or_backslash = false;
    bool has_apostrophe = false;
    // Unsigned, so that bytes of multi-byte characters do not turn negative and pass for control
    // characters.
    for (unsigned char c : value) {
        // A tab may stand unescaped in both kinds of string, so it does not force escaping.
        if ((c < 0x20 && c != '\t') || c == 0x7F) has_control = true;
        if (c == '"' || c == '\\') has_quote_or_backslash = true;
        if (c == '\'') has_apostrophe = true;
    }
    if (!has_control && !has_quote_or_backslash) return "\"" + value + "\"";
    if (!has_control && !has_apostrophe) return "'" + value + "'";
    std::string out = "\"";
    for (unsigned char c : value) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if ((c < 0x20 && c != '\t') || c == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string render_value(const TomlValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return render_string(*text);
    // A value that is not a string must hold the second alternative, else std::get throws. Its
    // entries become a one-line inline table such as { a = "1", b = "x" }.
    const auto& entries = std::get<1>(value);
    if (entries.empty()) return "{}";
    std::string out = "{ ";
    bool first = true;
    for (const auto& [key, text] : entries) {
        if (!first) out += ", ";
        first = false;
        out += render_key(key) + " = " + render_string(text);
    }
    return out + " }";
}

}  // namespace config_writer::toml_layout
