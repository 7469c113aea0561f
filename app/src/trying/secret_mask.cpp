#include "trying/secret_mask.hpp"

#include <algorithm>

namespace app {
namespace {

bool key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr std::size_t shown_tail = 4;
/// Below this a "sk-" word shows nothing of itself.
constexpr std::size_t short_key = 12;
/// Tokens, hashes and keys without a prefix are at least this long.
constexpr std::size_t long_run = 20;

std::string masked(std::string_view word) {
    const bool prefixed = word.starts_with("sk-");
    if (prefixed) {
        return word.size() < short_key ? "sk-…" : "sk-…" + std::string(word.substr(word.size() - shown_tail));
    }
    const bool mixed = std::any_of(word.begin(), word.end(), is_digit) && std::any_of(word.begin(), word.end(), is_letter);
    if (word.size() >= long_run && mixed) {
        return "…" + std::string(word.substr(word.size() - shown_tail));
    }
    return std::string(word);
}

}  // namespace

std::string mask_secrets(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        if (!key_char(text[at])) {
            out += text[at++];
            continue;
        }
        const std::size_t start = at;
        while (at < text.size() && key_char(text[at])) ++at;
        out += masked(text.substr(start, at - start));
    }
    return out;
}

}  // namespace app
