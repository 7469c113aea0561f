/*
 * Parses semantic version texts and orders them, which decides whether a release counts as newer.
 * `parse_release_version` cuts the text from the right, first the build part, then the
 * pre-release, then the three numbers, and yields nothing if a piece is malformed. The comparison
 * relies on the forms the parser admits, notably numeric identifiers without leading zeros.
 */
#include "updater/release_version.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace app::updater {
namespace {

constexpr std::size_t longest_version = 256;

bool is_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

std::optional<std::uint64_t> read_number(std::string_view text) {
    // "0" passes but "01" does not. A number too large for 64 bits is refused by `from_chars`
    // below instead of wrapping.
    if (!is_digits(text) || (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        // Empty parts are kept, so "1..2" gives "1", "" and "2", and an empty text gives one empty
        // part. Callers rely on this to refuse stray separators.
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

/// Pre-release identifiers: numeric ones compare as numbers and before
/// alphanumeric ones, which compare as ASCII text.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool a_number = is_digits(a);
    const bool b_number = is_digits(b);
    if (a_number && b_number) {
        // Without leading zeros the longer number is the larger: "9" is before "10" by length.
        // Equal lengths compare as text, so numbers beyond 64 bits need no conversion.
        if (a.size() != b.size()) {
            return a.size() <=> b.size();
        }
        return a.compare(b) <=> 0;
    }
    if (a_number != b_number) {
        return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering operator<=>(const ReleaseVersion& a, const ReleaseVersion& b) {
    if (const auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); order != 0) {
        return order;
    }
    // A version without a pre-release part ranks above one that has it: 1.0.0 is newer than
    // 1.0.0-rc.1.
    if (a.pre_release.empty() != b.pre_release.empty()) {
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    const auto common = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (const auto order = compare_identifier(a.pre_release[i], b.pre_release[i]); order != 0) {
            return order;
        }
    }
    // When the shared identifiers are equal, the longer list is newer: 1.0.0-alpha is before
    // 1.0.0-alpha.1. The build part takes no part in the order.
    return a.pre_release.size() <=> b.pre_release.size();
}

std::optional<ReleaseVersion> parse_release_version(std::string_view text) {
    if (text.size() > longest_version) {
        return std::nullopt;
    }
    if (!text.empty() && text[0] == 'v') {
        text.remove_prefix(1);
    }
    ReleaseVersion version;
    // Stored after the "v" is removed, but with any pre-release and build parts.
    version.text = std::string(text);

    std::string_view core = text;
    // The build part goes first because it may contain "-": in "1.0.0+a-b" the dash does not start
    // a pre-release.
    if (const auto plus = core.find('+'); plus != std::string_view::npos) {
        for (const auto part : split(core.substr(plus + 1), '.')) {
            if (!is_identifier(part)) {
                return std::nullopt;
            }
        }
        core = core.substr(0, plus);
    }
    // Splits at the first dash; later ones belong to the identifiers, so "1.0.0-x-y" has the
    // single identifier "x-y".
    if (const auto dash = core.find('-'); dash != std::string_view::npos) {
        for (const auto part : split(core.substr(dash + 1), '.')) {
            // Leading zeros are refused here, as in "rc.01", but allowed in the build part, which
            // is not compared.
            if (!is_identifier(part) || (is_digits(part) && part.size() > 1 && part[0] == '0')) {
                return std::nullopt;
            }
            version.pre_release.emplace_back(part);
        }
        core = core.substr(0, dash);
    }
    const auto numbers = split(core, '.');
    if (numbers.size() != 3) {
        return std::nullopt;
    }
    const auto major = read_number(numbers[0]);
    const auto minor = read_number(numbers[1]);
    const auto patch = read_number(numbers[2]);
    if (!major || !minor || !patch) {
        return std::nullopt;
    }
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

}  // namespace app::updater
