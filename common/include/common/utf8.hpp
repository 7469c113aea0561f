#pragma once

// UTF-8 text helpers shared by every library: decoding, validation, lossy
// decoding, Unicode white space. Header-only, so a library that may depend on
// nothing else of ours can use it too.

#include <cstddef>
#include <string>
#include <string_view>

namespace common::utf8 {

/// What starts at one position of a text.
struct Sequence {
    /// Bytes of the well-formed sequence; 0 when the bytes there are not one.
    std::size_t length = 0;
    /// The code point, when well-formed.
    char32_t code_point = 0;
    /// When malformed, how many bytes (at least one) form the maximal valid
    /// prefix: what one U+FFFD stands for in a lossy decoder.
    std::size_t maximal_prefix = 1;
};

/// Reads the sequence at `pos` (which must be inside the text).
[[nodiscard]] inline Sequence sequence_at(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(pos);
    Sequence sequence;
    if (lead < 0x80) {
        sequence.length = 1;
        sequence.code_point = lead;
        return sequence;
    }
    std::size_t need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2, c = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3, c = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        return sequence;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (pos + k >= text.size()) {
            return sequence;
        }
        const unsigned char next = byte(pos + k);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
            return sequence;
        }
        c = (c << 6) | (next & 0x3F);
        sequence.maximal_prefix = k + 1;
    }
    sequence.length = need + 1;
    sequence.code_point = c;
    return sequence;
}

/// Decodes one code point at `pos`, advancing it; returns false on a
/// malformed sequence (then `pos` is left where it was).
inline bool decode(std::string_view text, std::size_t& pos, char32_t& out) {
    const Sequence sequence = sequence_at(text, pos);
    if (sequence.length == 0) return false;
    out = sequence.code_point;
    pos += sequence.length;
    return true;
}

/// Calls `visit` for each code point; false when the text is not UTF-8 (the
/// code points before the first malformed sequence have been visited).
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

/// True when the bytes are well-formed UTF-8.
[[nodiscard]] inline bool is_valid(std::string_view text) {
    return for_each_code_point(text, [](char32_t) {});
}

/// Unicode White_Space.
[[nodiscard]] inline bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

/// Appends the UTF-8 form of `c`.
inline void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

/// True when the text up to its first malformed sequence is empty or white
/// space only.
[[nodiscard]] inline bool is_blank(std::string_view text) {
    bool blank = true;
    for_each_code_point(text, [&](char32_t c) {
        if (!is_white_space(c)) blank = false;
    });
    return blank;
}

/// Decodes bytes as UTF-8; every maximal invalid sequence becomes U+FFFD,
/// the way a lossy decoder of the Unicode standard does.
[[nodiscard]] inline std::string decode_lossy(std::string_view bytes) {
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const Sequence sequence = sequence_at(bytes, pos);
        if (sequence.length == 0) {
            text += replacement;
            pos += sequence.maximal_prefix;
        } else {
            text.append(bytes.substr(pos, sequence.length));
            pos += sequence.length;
        }
    }
    return text;
}

/// Strips Unicode white space (ASCII blanks, tabs, line breaks and the other
/// White_Space code points) from both ends.
[[nodiscard]] inline std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Sequence sequence = sequence_at(text, begin);
        if (sequence.length == 0 || !is_white_space(sequence.code_point)) break;
        begin += sequence.length;
    }
    // From the end: step back to the start of each last code point.
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        const Sequence sequence = sequence_at(text, start);
        if (sequence.length != end - start || !is_white_space(sequence.code_point)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

/// The first line of a text: up to the first line feed, with a carriage
/// return right before it removed; the whole text when it has no line feed.
[[nodiscard]] inline std::string_view first_line(std::string_view text) {
    const auto newline = text.find('\n');
    if (newline == std::string_view::npos) return text;
    std::string_view line = text.substr(0, newline);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace common::utf8
