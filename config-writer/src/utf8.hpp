#pragma once

// Small UTF-8 helpers private to the config writer (it depends on nothing of ours).

#include <string>
#include <string_view>

namespace config_writer::utf8 {

/// Decodes one code point at `pos`, advancing it; returns false on a
/// malformed sequence (then `pos` is left where it was).
bool decode(std::string_view text, std::size_t& pos, char32_t& out);

/// Calls `visit` for each code point; false when the text is not UTF-8.
template <class F>
bool for_each_code_point(std::string_view text, F&& visit) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t c = 0;
        if (!decode(text, pos, c)) return false;
        visit(c);
    }
    return true;
}

[[nodiscard]] bool is_valid(std::string_view text);

/// Unicode White_Space.
[[nodiscard]] bool is_white_space(char32_t c);

/// Appends the UTF-8 form of `c`.
void append(std::string& out, char32_t c);

/// True when the text is empty or white space only.
[[nodiscard]] bool is_blank(std::string_view text);

}  // namespace config_writer::utf8
