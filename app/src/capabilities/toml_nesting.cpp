#include "capabilities/toml_nesting.hpp"

namespace app::capabilities {
namespace {

/// The index just past the string that starts at `i`: basic ("..."),
/// literal ('...') and their multi-line forms ("""...""", '''...''').
std::size_t skip_string(std::string_view text, std::size_t i) {
    const char quote = text[i];
    const bool escapes = quote == '"';
    const std::string_view triple = escapes ? std::string_view("\"\"\"") : std::string_view("'''");
    if (text.substr(i, 3) == triple) {
        for (std::size_t j = i + 3; j < text.size(); ++j) {
            if (escapes && text[j] == '\\') {
                ++j;
            } else if (text.substr(j, 3) == triple) {
                // Up to two more quotes may close the string: """a"""" is "a" and a quote.
                std::size_t end = j + 3;
                while (end < text.size() && end < j + 5 && text[end] == quote) {
                    ++end;
                }
                return end;
            }
        }
        return text.size();
    }
    for (std::size_t j = i + 1; j < text.size(); ++j) {
        if (escapes && text[j] == '\\') {
            ++j;
        } else if (text[j] == quote || text[j] == '\n') {
            return j + 1;
        }
    }
    return text.size();
}

}  // namespace

bool toml_too_deep(std::string_view text, std::size_t limit) {
    // Open brackets: table headers, arrays and inline tables.
    std::size_t open = 0;
    // Dots since the last place a key could start: the parts of the key (or
    // the one dot of a number) being read.
    std::size_t dots = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            i = skip_string(text, i);
            continue;
        }
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') {
                ++i;
            }
            continue;
        }
        switch (c) {
            case '.':
                ++dots;
                break;
            case '[':
            case '{':
                ++open;
                dots = 0;
                break;
            case ']':
            case '}':
                if (open > 0) {
                    --open;
                }
                dots = 0;
                break;
            case '\n':
            case '=':
            case ',':
                dots = 0;
                break;
            default:
                break;
        }
        if (open + dots + 1 > limit) {
            return true;
        }
        ++i;
    }
    return false;
}

}  // namespace app::capabilities
