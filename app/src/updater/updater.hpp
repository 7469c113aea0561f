#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"
#include "updater/release_version.hpp"

namespace app::updater {

/// Where the updater looks, what it trusts and what it may replace.
struct UpdaterConfig {
    /// Addresses of the release manifest; each must be https.
    std::vector<std::string> endpoints;
    /// The update key setting: minisign's two-line public key, Base64.
    std::string public_key;
    /// Certificate authorities to trust instead of the system's (test builds).
    std::optional<std::string> ca_file;
    /// The running application's version.
    std::string current_version;
    /// The running program's real path; the copy it belongs to is replaced.
    std::filesystem::path program;
    std::chrono::milliseconds manifest_time_limit{std::chrono::seconds(15)};
    /// A download that moves nothing for this long fails.
    std::chrono::seconds stall_limit{60};
    std::uint64_t largest_archive = std::uint64_t{512} << 20;
    /// How long the unpacked program's `--version` may take.
    std::chrono::milliseconds version_run_limit{std::chrono::seconds(10)};
};

/// The name of this build's target in a manifest's `platforms`, such as
/// "linux-x86_64"; fails for a system or processor releases are not made for.
[[nodiscard]] common::Expected<std::string, std::string> this_target();

/// Called for every received piece of the download with its length and the
/// size of the whole download when the server announced it.
using PieceCallback = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;

/// Sees the text of a release manifest the server sent (status 200).
using ManifestSeen = std::function<void(std::string_view document)>;

/// Finds, downloads, verifies and installs releases. Every failure is an
/// English description.
class Updater {
public:
    /// Fails when the configuration is unusable: no endpoint, an endpoint
    /// that is not https, a key that is not a minisign public key, a running
    /// version that is no semantic version, an unsupported target.
    [[nodiscard]] static common::Expected<Updater, std::string> build(UpdaterConfig config);

    /// Fetches the manifest: nothing when the server answers 204 or the
    /// published version is not greater than ours, else the release. Fails on
    /// network errors, any other status and a manifest it cannot use.
    /// `on_manifest` sees the manifest's text before it is read.
    [[nodiscard]] common::Expected<std::optional<Release>, std::string> check(const ManifestSeen& on_manifest = {}) const;

    /// Checks what `download_and_install` checks before it requests the
    /// archive: an https download address, and a signature in the prehashed
    /// form by our key. Fails with an English description.
    [[nodiscard]] common::Expected<common::Done, std::string> check_installable(const Release& release) const;

    /// Checks that the release's signature is a prehashed one by our key,
    /// then downloads the archive while hashing it (calling `on_piece` for
    /// every piece and `on_downloaded` once it is complete), checks the
    /// signature before anything is unpacked, unpacks it next to the
    /// installed copy in a staging folder (see staging.hpp), checks
    /// that it is a complete copy of the announced, newer version and swaps
    /// it in for the installed copy in one step. Answers the new program's
    /// path. A failure before the swap leaves the installed copy untouched;
    /// its description names the step that failed.
    [[nodiscard]] common::Expected<std::filesystem::path, std::string> download_and_install(
        const Release& release, const PieceCallback& on_piece, const std::function<void()>& on_downloaded) const;

private:
    [[nodiscard]] common::Expected<Signature, std::string> installable_signature(const Release& release) const;

    Updater(UpdaterConfig config, PublicKey key, ReleaseVersion version, std::string target)
        : m_config(std::move(config)), m_key(key), m_version(std::move(version)), m_target(std::move(target)) {}

    UpdaterConfig m_config;
    PublicKey m_key;
    ReleaseVersion m_version;
    std::string m_target;
};

}  // namespace app::updater
