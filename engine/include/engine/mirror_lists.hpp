#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct Settings;

/// The kinds of download mirror. Each kind has an ordered list: the first
/// mirror that serves the file a step needs is the one the step uses.
enum class MirrorKind { npm, node, pypi, github };

inline constexpr std::array<MirrorKind, 4> all_mirror_kinds{MirrorKind::npm, MirrorKind::node, MirrorKind::pypi,
                                                            MirrorKind::github};

/// "npm", "node", "pypi", "github": the kind's name in the release manifest
/// and in Harbix's own record of the lists.
[[nodiscard]] std::string_view mirror_kind_name(MirrorKind kind);

/// The most mirrors one list may hold, and the longest address.
inline constexpr std::size_t most_mirrors = 8;
inline constexpr std::size_t longest_mirror_address = 300;

/// Mirror addresses per kind, in the order they are tried.
struct MirrorLists {
    std::vector<std::string> npm;
    std::vector<std::string> node;
    std::vector<std::string> pypi;
    std::vector<std::string> github;

    [[nodiscard]] std::vector<std::string>& of(MirrorKind kind);
    [[nodiscard]] const std::vector<std::string>& of(MirrorKind kind) const;

    friend bool operator==(const MirrorLists&, const MirrorLists&) = default;
};

/// A mirror address as a list holds it: "http://" or "https://", a host,
/// then only letters, digits and "-._~:/%+,=" (the install scripts take the
/// address into shell text as it is), at most `longest_mirror_address`
/// long; trailing slashes dropped. Nothing when the text is not such an
/// address.
[[nodiscard]] std::optional<std::string> mirror_address(std::string_view text);

/// The mirrors of `kind`, in order: the setting of the kind first, then its
/// fallbacks (`Settings::fallback_mirrors`), each address once.
[[nodiscard]] std::vector<std::string> mirror_list(const Settings& settings, MirrorKind kind);

/// The settings with `url` as the mirror of `kind` that the steps use.
[[nodiscard]] Settings with_mirror(Settings settings, MirrorKind kind, const std::string& url);

/// The settings with each non-empty list of `lists` in place of that kind's
/// mirrors; kinds whose list is empty keep theirs.
[[nodiscard]] Settings with_mirror_lists(Settings settings, const MirrorLists& lists);

/// The text a signed replacement of the lists is signed over: one line
/// "KIND ADDRESS\n" per address, kinds in the order npm, node, pypi, github,
/// each list in its order.
[[nodiscard]] std::string mirror_lists_signed_text(const MirrorLists& lists);

}  // namespace engine
