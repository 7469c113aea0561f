#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/expected.hpp"
#include "updater/release_version.hpp"

namespace app::updater {

/// The largest release manifest the updater reads.
inline constexpr std::size_t largest_manifest = 1 << 20;

/// A published release, as the manifest describes it for one target.
struct Release {
    ReleaseVersion version;
    /// Empty when the manifest has none.
    std::string notes;
    std::string pub_date;
    /// The update archive and its detached minisign signature.
    std::string url;
    std::string signature;
};

/// The text every unusable manifest is reported with.
inline constexpr std::string_view invalid_manifest_text = "Could not fetch a valid release JSON from the remote";

/// Reads a release manifest for `target` (such as "linux-x86_64"): the
/// release when its `version` is greater than `running`, nothing when it is
/// not. Fails with an English description when the document is no usable
/// manifest (not JSON, nested too deeply, no valid `version`, no `platforms`
/// object) or has no usable entry for the target.
[[nodiscard]] common::Expected<std::optional<Release>, std::string> read_manifest(std::string_view document,
                                                                                 std::string_view target,
                                                                                 const ReleaseVersion& running);

}  // namespace app::updater
