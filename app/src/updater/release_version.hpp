#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::updater {

/// A semantic version (MAJOR.MINOR.PATCH with an optional pre-release and
/// build part), ordered by semantic-version precedence: build metadata is
/// ignored and a pre-release comes before its release.
struct ReleaseVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    /// The dot-separated pre-release identifiers; empty for a release.
    std::vector<std::string> pre_release;
    /// The text as read, without a leading "v".
    std::string text;

    friend std::strong_ordering operator<=>(const ReleaseVersion& a, const ReleaseVersion& b);
    friend bool operator==(const ReleaseVersion& a, const ReleaseVersion& b) { return (a <=> b) == 0; }
};

/// Reads a semantic version; a leading "v" is allowed. Nothing when the text
/// is not one (leading zeros, empty identifiers, stray characters, numbers
/// beyond 64 bits, more than 256 characters).
[[nodiscard]] std::optional<ReleaseVersion> parse_release_version(std::string_view text);

}  // namespace app::updater
