#include "engine/relay_address.hpp"

#include <algorithm>

#include "common/utf8.hpp"

namespace engine {
namespace {

constexpr std::string_view nothing_given = "请先填入中转站地址。";
constexpr std::string_view other_scheme = "中转站地址只能用 http:// 或 https:// 开头。";
constexpr std::string_view malformed = "这个中转站地址看起来不对,请检查一下。";

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool in_scheme(char c) {
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

/// The scheme's length when the address starts with "scheme://" (a letter,
/// then letters, digits, "+", "-", "."), else 0.
std::size_t scheme_length(std::string_view address) {
    if (address.empty() || !is_ascii_letter(address.front())) return 0;
    const auto end = std::find_if_not(address.begin() + 1, address.end(), in_scheme);
    const auto length = static_cast<std::size_t>(end - address.begin());
    return address.substr(length).starts_with("://") ? length : 0;
}

bool is_web_scheme(std::string_view scheme) {
    std::string lower(scheme);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower == "http" || lower == "https";
}

/// The host of an authority ("user@host:port"): empty when none is named.
std::string_view host_of(std::string_view authority) {
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.starts_with('[')) return authority.substr(0, authority.find(']') + 1);
    return authority.substr(0, authority.find(':'));
}

bool holds_white_space(std::string_view text) {
    bool found = false;
    common::utf8::for_each_code_point(text, [&](char32_t c) { found = found || common::utf8::is_white_space(c); });
    return found;
}

void drop_trailing_slashes(std::string& text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
}

}  // namespace

common::Expected<std::string, std::string> relay_root(std::string_view address) {
    if (!common::utf8::is_valid(address)) return common::fail(std::string(malformed));
    const std::string_view given = common::utf8::trim(address);
    if (given.empty()) return common::fail(std::string(nothing_given));

    const std::size_t scheme = scheme_length(given);
    if (scheme > 0 && !is_web_scheme(given.substr(0, scheme))) return common::fail(std::string(other_scheme));
    const std::string full = scheme > 0 ? std::string(given) : "https://" + std::string(given);

    const std::size_t authority_begin = full.find("://") + 3;
    const std::size_t authority_end = std::min(full.find_first_of("/?#", authority_begin), full.size());
    if (host_of(std::string_view(full).substr(authority_begin, authority_end - authority_begin)).empty() ||
        holds_white_space(full)) {
        return common::fail(std::string(malformed));
    }

    // Only the path is trimmed: the host is never cut (as "https://v1" would be).
    std::string path = full.substr(authority_end);
    drop_trailing_slashes(path);
    if (path.ends_with("/v1")) path.resize(path.size() - 3);
    drop_trailing_slashes(path);
    return full.substr(0, authority_end) + path;
}

std::string relay_id(std::string_view root) {
    if (const auto scheme = root.find("://"); scheme != std::string_view::npos) root.remove_prefix(scheme + 3);
    root = root.substr(0, root.find_first_of("/?#"));
    // Never the user or password an address may carry.
    if (const auto at = root.rfind('@'); at != std::string_view::npos) root.remove_prefix(at + 1);
    std::string id;
    for (const char c : root) {
        if (c >= 'A' && c <= 'Z') {
            id += static_cast<char>(c - 'A' + 'a');
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            id += c;
        } else if (!id.empty() && id.back() != '-') {
            id += '-';
        }
    }
    if (id.size() > 63) id.resize(63);
    while (!id.empty() && id.back() == '-') id.pop_back();
    return id.empty() ? "relay" : id;
}

}  // namespace engine
