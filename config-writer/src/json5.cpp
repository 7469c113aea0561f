#include "config_writer/json5.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "config_writer/limits.hpp"
#include "utf8.hpp"

namespace config_writer {

namespace {


struct Failure {
    std::size_t offset;
    std::string why;
};

bool is_json5_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0xA0: case 0xFEFF: case 0x2028: case 0x2029: case 0x1680:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

bool is_line_terminator(char32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

// Non-ASCII letters are taken as identifier characters without consulting
// the Unicode category tables; anything that is not white space qualifies.
bool is_identifier_start(char32_t c) {
    return c == '$' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= 0x80 && !is_json5_space(c));
}

bool is_identifier_part(char32_t c) {
    return is_identifier_start(c) || (c >= '0' && c <= '9');
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    nlohmann::json document() {
        skip_space();
        if (at_end()) fail("unexpected end of input, expected a value");
        nlohmann::json value = read_value(0);
        skip_space();
        if (!at_end()) fail("unexpected character after the value");
        return value;
    }

private:
    [[noreturn]] void fail(std::string why) const { throw Failure{m_pos, std::move(why)}; }
    [[noreturn]] void fail_at(std::size_t offset, std::string why) const {
        throw Failure{offset, std::move(why)};
    }

    [[nodiscard]] bool at_end() const { return m_pos >= m_text.size(); }
    [[nodiscard]] char peek(std::size_t ahead = 0) const {
        return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : '\0';
    }

    char32_t peek_code_point(std::size_t* length = nullptr) const {
        std::size_t pos = m_pos;
        char32_t c = 0;
        if (!utf8::decode(m_text, pos, c)) fail("invalid UTF-8");
        if (length) *length = pos - m_pos;
        return c;
    }

    char32_t next_code_point() {
        std::size_t length = 0;
        char32_t c = peek_code_point(&length);
        m_pos += length;
        return c;
    }

    void skip_space() {
        while (!at_end()) {
            if (peek() == '/' && peek(1) == '/') {
                m_pos += 2;
                while (!at_end() && !is_line_terminator(peek_code_point())) next_code_point();
            } else if (peek() == '/' && peek(1) == '*') {
                const std::size_t start = m_pos;
                std::size_t end = m_text.find("*/", m_pos + 2);
                if (end == std::string_view::npos) fail_at(start, "unterminated block comment");
                m_pos = end + 2;
            } else if (is_json5_space(peek_code_point())) {
                next_code_point();
            } else {
                return;
            }
        }
    }

    nlohmann::json read_value(std::size_t depth) {
        const char c = peek();
        if ((c == '{' || c == '[') && depth + 1 > max_nesting_depth) {
            fail("nesting deeper than " + std::to_string(max_nesting_depth) + " levels");
        }
        if (c == '{') return read_object(depth + 1);
        if (c == '[') return read_array(depth + 1);
        if (c == '"' || c == '\'') return read_string();
        if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9') || c == 'I' || c == 'N') {
            return read_number();
        }
        if (consume_word("true")) return true;
        if (consume_word("false")) return false;
        if (consume_word("null")) return nullptr;
        if (at_end()) fail("unexpected end of input, expected a value");
        fail("unexpected character, expected a value");
    }

    bool consume_word(std::string_view word) {
        if (m_text.substr(m_pos, word.size()) != word) return false;
        std::size_t after = m_pos + word.size();
        if (after < m_text.size()) {
            std::size_t pos = after;
            char32_t c = 0;
            if (utf8::decode(m_text, pos, c) && is_identifier_part(c)) return false;
        }
        m_pos = after;
        return true;
    }

    nlohmann::json read_object(std::size_t depth) {
        ++m_pos;  // {
        nlohmann::json object = nlohmann::json::object();
        skip_space();
        if (peek() == '}') {
            ++m_pos;
            return object;
        }
        for (;;) {
            skip_space();
            if (at_end()) fail("unexpected end of input in an object");
            std::string key = (peek() == '"' || peek() == '\'') ? read_string_text() : read_identifier();
            skip_space();
            if (peek() != ':') fail("expected ':' after an object key");
            ++m_pos;
            skip_space();
            object[key] = read_value(depth);
            skip_space();
            if (peek() == ',') {
                ++m_pos;
                skip_space();
                if (peek() == '}') {
                    ++m_pos;
                    return object;
                }
                continue;
            }
            if (peek() == '}') {
                ++m_pos;
                return object;
            }
            if (at_end()) fail("unexpected end of input in an object");
            fail("expected ',' or '}' in an object");
        }
    }

    nlohmann::json read_array(std::size_t depth) {
        ++m_pos;  // [
        nlohmann::json array = nlohmann::json::array();
        skip_space();
        if (peek() == ']') {
            ++m_pos;
            return array;
        }
        for (;;) {
            skip_space();
            if (at_end()) fail("unexpected end of input in an array");
            array.push_back(read_value(depth));
            skip_space();
            if (peek() == ',') {
                ++m_pos;
                skip_space();
                if (peek() == ']') {
                    ++m_pos;
                    return array;
                }
                continue;
            }
            if (peek() == ']') {
                ++m_pos;
                return array;
            }
            if (at_end()) fail("unexpected end of input in an array");
            fail("expected ',' or ']' in an array");
        }
    }

    std::string read_identifier() {
        std::string name;
        bool first = true;
        while (!at_end()) {
            const std::size_t start = m_pos;
            char32_t c = 0;
            if (peek() == '\\') {
                if (peek(1) != 'u') fail("invalid escape in an identifier");
                m_pos += 2;
                c = read_hex_code_unit(4);
            } else {
                c = peek_code_point();
                if (!(first ? is_identifier_start(c) : is_identifier_part(c))) {
                    if (first) fail("unexpected character, expected an object key");
                    break;
                }
                next_code_point();
            }
            if (!(first ? is_identifier_start(c) : is_identifier_part(c))) {
                fail_at(start, "invalid character in an identifier");
            }
            if (c >= 0xD800 && c <= 0xDFFF) fail_at(start, "lone surrogate in an identifier");
            utf8::append(name, c);
            first = false;
        }
        if (name.empty()) fail("unexpected end of input, expected an object key");
        return name;
    }

    char32_t read_hex_code_unit(int digits) {
        char32_t value = 0;
        for (int i = 0; i < digits; ++i) {
            int digit = hex_value(peek());
            if (digit < 0) fail("invalid hexadecimal escape");
            value = value * 16 + static_cast<char32_t>(digit);
            ++m_pos;
        }
        return value;
    }

    nlohmann::json read_string() { return read_string_text(); }

    std::string read_string_text() {
        const char quote = peek();
        const std::size_t start = m_pos;
        ++m_pos;
        std::string out;
        for (;;) {
            if (at_end()) fail_at(start, "unterminated string");
            const char c = peek();
            if (c == quote) {
                ++m_pos;
                return out;
            }
            if (c == '\\') {
                read_escape(out);
                continue;
            }
            if (c == '\n' || c == '\r') fail("unescaped line break in a string");
            utf8::append(out, next_code_point());
        }
    }

    void read_escape(std::string& out) {
        const std::size_t start = m_pos;
        ++m_pos;  // backslash
        if (at_end()) fail_at(start, "unterminated string");
        const char c = peek();
        switch (c) {
            case 'b': out += '\b'; ++m_pos; return;
            case 'f': out += '\f'; ++m_pos; return;
            case 'n': out += '\n'; ++m_pos; return;
            case 'r':
                out += '\r';
                ++m_pos;
                return;
            case 't': out += '\t'; ++m_pos; return;
            case 'v': out += '\v'; ++m_pos; return;
            case '0':
                if (peek(1) >= '0' && peek(1) <= '9') fail_at(start, "octal escapes are not allowed");
                out += '\0';
                ++m_pos;
                return;
            case 'x': {
                ++m_pos;
                utf8::append(out, read_hex_code_unit(2));
                return;
            }
            case 'u': {
                ++m_pos;
                char32_t unit = read_hex_code_unit(4);
                if (unit >= 0xD800 && unit <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
                    const std::size_t save = m_pos;
                    m_pos += 2;
                    char32_t low = read_hex_code_unit(4);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        utf8::append(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                        return;
                    }
                    m_pos = save;
                }
                if (unit >= 0xD800 && unit <= 0xDFFF) fail_at(start, "lone surrogate in a string escape");
                utf8::append(out, unit);
                return;
            }
            case '\r':
                ++m_pos;
                if (peek() == '\n') ++m_pos;
                return;
            case '\n':
                ++m_pos;
                return;
            default:
                break;
        }
        if (c >= '1' && c <= '9') fail_at(start, "digit escapes are not allowed");
        char32_t code_point = next_code_point();
        if (code_point == 0x2028 || code_point == 0x2029) return;  // escaped line break
        utf8::append(out, code_point);
    }

    nlohmann::json read_number() {
        const std::size_t start = m_pos;
        bool negative = false;
        if (peek() == '+' || peek() == '-') {
            negative = peek() == '-';
            ++m_pos;
        }
        if (consume_word("Infinity")) {
            return negative ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
        }
        if (consume_word("NaN")) return std::numeric_limits<double>::quiet_NaN();
        if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
            m_pos += 2;
            return read_hex_number(start, negative);
        }
        // Rebuild the number in strict JSON form so it gets exactly the
        // value a JSON reader would give it.
        std::string json = negative ? "-" : "";
        std::size_t digits = 0;
        if (peek() == '0' && peek(1) >= '0' && peek(1) <= '9') fail_at(start, "leading zeros are not allowed");
        while (peek() >= '0' && peek() <= '9') json += m_text[m_pos++], ++digits;
        if (peek() == '.') {
            ++m_pos;
            if (digits == 0) json += '0';
            json += '.';
            std::size_t fraction_digits = 0;
            while (peek() >= '0' && peek() <= '9') json += m_text[m_pos++], ++fraction_digits;
            if (fraction_digits == 0) {
                if (digits == 0) fail_at(start, "invalid number");
                json += '0';
            }
        } else if (digits == 0) {
            fail_at(start, "invalid number");
        }
        if (peek() == 'e' || peek() == 'E') {
            json += m_text[m_pos++];
            if (peek() == '+' || peek() == '-') json += m_text[m_pos++];
            std::size_t exponent_digits = 0;
            while (peek() >= '0' && peek() <= '9') json += m_text[m_pos++], ++exponent_digits;
            if (exponent_digits == 0) fail_at(start, "invalid number exponent");
        }
        reject_trailing_identifier(start);
        try {
            return nlohmann::json::parse(json);
        } catch (const nlohmann::json::exception&) {
            fail_at(start, "number out of range");
        }
    }

    nlohmann::json read_hex_number(std::size_t start, bool negative) {
        unsigned long long value = 0;
        bool overflow = false;
        double wide = 0;
        std::size_t digits = 0;
        while (hex_value(peek()) >= 0) {
            const auto digit = static_cast<unsigned>(hex_value(peek()));
            if (value > (std::numeric_limits<unsigned long long>::max() >> 4)) overflow = true;
            value = value * 16 + digit;
            wide = wide * 16 + digit;
            ++m_pos;
            ++digits;
        }
        if (digits == 0) fail_at(start, "hexadecimal number without digits");
        reject_trailing_identifier(start);
        if (overflow) return negative ? -wide : wide;
        if (!negative) {
            if (value <= static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())) {
                return static_cast<std::int64_t>(value);
            }
            return static_cast<std::uint64_t>(value);
        }
        if (value == 0) return 0;
        if (value <= static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max()) + 1) {
            return static_cast<std::int64_t>(0 - value);
        }
        return -static_cast<double>(value);
    }

    void reject_trailing_identifier(std::size_t start) {
        if (at_end()) return;
        std::size_t pos = m_pos;
        char32_t c = 0;
        if (utf8::decode(m_text, pos, c) && (is_identifier_part(c) || c == '.')) {
            fail_at(start, "invalid number");
        }
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

std::string describe(std::string_view text, const Failure& failure) {
    std::size_t line = 1;
    std::size_t column = 1;
    std::size_t pos = 0;
    while (pos < failure.offset && pos < text.size()) {
        char32_t c = 0;
        if (!utf8::decode(text, pos, c)) ++pos, c = 0xFFFD;
        if (c == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
           failure.why;
}

}  // namespace

common::Expected<nlohmann::json, std::string> parse_json5(std::string_view text) {
    try {
        return Reader(text).document();
    } catch (const Failure& failure) {
        return common::Unexpected{describe(text, failure)};
    } catch (const std::bad_alloc&) {
        return common::Unexpected{std::string(std::strerror(ENOMEM))};
    }
}

}  // namespace config_writer
