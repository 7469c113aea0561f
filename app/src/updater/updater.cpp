/*
 * Finds a newer release, downloads it and swaps it in for the installed copy. A configuration is
 * checked once when the updater is built; a check then asks the endpoints in turn, and the release
 * it returns is what the install works from. The install goes through one staging folder: the
 * archive is hashed while it is written, verified, unpacked, compared by version and exchanged
 * with the installed folder. Each step relies on the one before, so their order matters. A failure
 * returns early and the staging folder goes with it, leaving the installed copy as it was.
 */
#include "updater/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

#include "sys/fd.hpp"
#include "sys/http.hpp"
#include "sys/process.hpp"
#include "updater/archive.hpp"
#include "updater/install_site.hpp"
#include "updater/staging.hpp"
#include "updater/version_probe.hpp"

namespace app::updater {
namespace {

using Failure = common::Unexpected<std::string>;

// Bounds the whole transfer, however steadily it runs; the configured stall limit is set beside it
// on the same request.
constexpr std::chrono::hours download_limit{1};

bool is_https(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    return url.size() > scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), url.begin(),
                      [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
}

sys::HttpRequest secure_request(const UpdaterConfig& config, std::string url) {
    sys::HttpRequest request;
    request.url = std::move(url);
    request.https_only = true;
    request.ca_file = config.ca_file;
    request.sink_only_success = true;
    return request;
}

/// Downloads into `file`, bounded by the configured size, feeding every
/// piece to `hash` as it arrives; stops when `cancel` turns true.
common::Expected<common::Done, std::string> download(const UpdaterConfig& config, const std::string& url,
                                                     const std::filesystem::path& file, ArchiveHash& hash,
                                                     const std::atomic<bool>& cancel, const PieceCallback& on_piece) {
    // O_EXCL refuses a file that already exists and O_NOFOLLOW a link, so the bytes land in a new
    // file that the owner alone can read.
    sys::Fd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid()) {
        return Failure{"Cannot save the update: " + sys::error_text(errno)};
    }
    auto request = secure_request(config, url);
    request.time_limit = download_limit;
    request.stall_limit = config.stall_limit;
    request.cancel = &cancel;

    std::uint64_t received = 0;
    bool too_large = false;
    int write_error = 0;
    const auto response = sys::http_download(request, [&](std::string_view piece, std::optional<std::uint64_t> total) {
        // An announced total over the limit stops the download at the first piece. The running sum
        // covers servers that announce none or too little: with a limit of 100 and 90 received, a
        // piece of 11 is refused before any of it is written.
        if ((total && *total > config.largest_archive) || received + piece.size() > config.largest_archive) {
            too_large = true;
            return false;
        }
        // Kept apart because the write loop below shortens the piece to nothing, and the callback
        // needs its full length.
        const std::uint64_t length = piece.size();
        received += length;
        hash.add(piece);
        while (!piece.empty()) {
            const ssize_t put = ::write(out.get(), piece.data(), piece.size());
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                // A write that returns 0 sets no errno, so EIO stands in; otherwise write_error
                // could stay 0 and the failure be missed below.
                write_error = put < 0 ? errno : EIO;
                return false;
            }
            piece.remove_prefix(static_cast<std::size_t>(put));
        }
        if (on_piece) {
            on_piece(length, total);
        }
        return true;
    });
    // The reasons recorded by the sink come first, as they say more than the transfer's own report
    // of having been stopped.
    if (too_large) {
        return Failure{"The update archive is larger than the limit of " + std::to_string(config.largest_archive) +
                       " bytes."};
    }
    if (write_error != 0) {
        return Failure{"Cannot save the update: " + sys::error_text(write_error)};
    }
    // Status "000" is let through so that the checks below can name the cause, either the
    // cancellation or the transfer's own description.
    if (response.status != "000" && response.status != "200") {
        return Failure{"Download request failed with status: " + response.status};
    }
    // Tested even when the transfer succeeded, since the folder holding the file may have been
    // removed in the meantime.
    if (cancel) {
        return Failure{std::string("Harbix is closing.")};
    }
    if (response.failure) {
        return Failure{"Download failed: " + response.failure->description};
    }
    return common::Done{};
}

}  // namespace

// Settled at compile time; a 64-bit ARM Linux build answers "linux-aarch64". The manifest is read
// for this name.
common::Expected<std::string, std::string> this_target() {
#if defined(__linux__)
    constexpr std::string_view os = "linux";
#elif defined(__APPLE__)
    constexpr std::string_view os = "darwin";
#else
    return Failure{std::string("Unsupported OS, expected one of `linux`, `darwin` or `windows`.")};
#endif
#if defined(__x86_64__)
    constexpr std::string_view arch = "x86_64";
#elif defined(__aarch64__)
    constexpr std::string_view arch = "aarch64";
#else
    return Failure{std::string("Unsupported arch, expected one of `x86`, `x86_64`, `arm` or `aarch64`.")};
#endif
    return std::string(os) + "-" + std::string(arch);
}

// Everything that can be wrong with the configuration is refused here, so the other methods can
// count on at least one https endpoint, a readable key and a parsed running version.
common::Expected<Updater, std::string> Updater::build(UpdaterConfig config) {
    if (config.endpoints.empty()) {
        return Failure{std::string("Updater does not have any endpoints set.")};
    }
    for (const auto& endpoint : config.endpoints) {
        if (!is_https(endpoint)) {
            return Failure{std::string("The configured updater endpoint must use a secure protocol like `https`.")};
        }
    }
    auto target = this_target();
    if (!target) {
        return Failure{std::move(target).error()};
    }
    auto key = read_public_key(config.public_key);
    if (!key) {
        return Failure{std::move(key).error()};
    }
    auto version = parse_release_version(config.current_version);
    if (!version) {
        return Failure{"The running version `" + config.current_version + "` is not a semantic version."};
    }
    return Updater(std::move(config), *key, std::move(*version), std::move(*target));
}

// The first endpoint that gives a usable answer decides. Later ones are tried only after a failed
// transfer, an oversized body or an unexpected status, and if all fail the last one's reason is
// returned.
common::Expected<std::optional<Release>, std::string> Updater::check(const ManifestSeen& on_manifest) const {
    std::string last_failure;
    for (const auto& endpoint : m_config.endpoints) {
        auto request = secure_request(m_config, endpoint);
        request.time_limit = m_config.manifest_time_limit;
        std::string body;
        bool too_large = false;
        const auto response = sys::http_download(request, [&](std::string_view piece, std::optional<std::uint64_t>) {
            if (body.size() + piece.size() > largest_manifest) {
                too_large = true;
                return false;
            }
            body.append(piece);
            return true;
        });
        // No Content is the server's way of saying there is no update, so it ends the check
        // without trying other endpoints.
        if (response.status == "204" && !response.failure) {
            return std::optional<Release>();
        }
        if (response.failure && !too_large && response.status == "000") {
            // Appended in place: GCC 12 takes `string(view) + ": "` for an out-of-bounds copy.
            last_failure.assign(invalid_manifest_text).append(": ").append(response.failure->description);
            continue;
        }
        if (response.failure || response.status != "200") {
            last_failure = std::string(invalid_manifest_text);
            continue;
        }
        // Called before the text is parsed, so the callback also sees a manifest that
        // read_manifest goes on to refuse.
        if (on_manifest) {
            on_manifest(body);
        }
        // A manifest that cannot be read is a final failure too; the remaining endpoints are not
        // asked.
        return read_manifest(body, m_target, m_version);
    }
    return Failure{last_failure};
}

// Shared by check_installable and download_and_install, so a release is offered and installed
// under the same conditions. It does not prove the archive genuine; that takes the archive's hash
// and verify_digest.
common::Expected<Signature, std::string> Updater::installable_signature(const Release& release) const {
    if (!is_https(release.url)) {
        return Failure{std::string("The update's download address must use a secure protocol like `https`.")};
    }
    auto signature = read_signature(release.signature);
    if (!signature) {
        return Failure{std::move(signature).error()};
    }
    if (auto signer = check_signer(m_key, *signature); !signer) {
        return Failure{std::move(signer).error()};
    }
    return std::move(*signature);
}

common::Expected<common::Done, std::string> Updater::check_installable(const Release& release) const {
    auto signature = installable_signature(release);
    if (!signature) {
        return Failure{std::move(signature).error()};
    }
    return common::Done{};
}

common::Expected<std::filesystem::path, std::string> Updater::download_and_install(
    const Release& release, const PieceCallback& on_piece, const std::function<void()>& on_downloaded) const {
    auto site = locate_install(m_config.program);
    if (!site) {
        return Failure{std::move(site).error()};
    }
    // The signature is small and comes with the manifest: a release that
    // could never be accepted is refused before its archive is requested.
    auto signature = installable_signature(release);
    if (!signature) {
        return Failure{std::move(signature).error()};
    }

    // Leftovers of earlier processes go first, which frees their space before another archive is
    // stored.
    remove_stale_staging(site->folder);
    auto staging = Staging::beside(site->folder);
    if (!staging) {
        return Failure{std::move(staging).error()};
    }
    const auto archive = staging->path() / "update.tar.gz";
    ArchiveHash hash;
    // The hash is complete when the download returns, so the archive need not be read again to
    // verify it. The discarded flag stops the transfer when the process is about to end.
    if (auto fetched = download(m_config, release.url, archive, hash, staging->discarded(), on_piece); !fetched) {
        return Failure{std::move(fetched).error()};
    }
    if (on_downloaded) {
        on_downloaded();
    }

    // Nothing of the archive is looked at before its signature holds.
    if (auto verified = verify_digest(m_key, *signature, hash.finish()); !verified) {
        return Failure{std::move(verified).error()};
    }

    const auto unpacked = staging->path() / "unpacked";
    if (::mkdir(unpacked.c_str(), 0700) != 0) {
        return Failure{"Cannot unpack the update: " + sys::error_text(errno)};
    }
    auto top = unpack_archive(archive, unpacked);
    if (!top) {
        return Failure{std::move(top).error()};
    }
    if (auto complete = check_complete_copy(*top); !complete) {
        return Failure{std::move(complete).error()};
    }
    // The version is asked of the unpacked copy instead of being taken from the manifest, and only
    // after the signature held.
    auto version = unpacked_version(*top / install_layout().program, m_config.version_run_limit);
    if (!version) {
        return Failure{std::move(version).error()};
    }
    // Compares the text, which is stricter than version order: 1.3.0+a and 1.3.0+b rank equal but
    // are refused as different.
    if (version->text != release.version.text) {
        return Failure{"The update archive holds Harbix " + version->text + ", not the announced " +
                       release.version.text + "."};
    }
    // Uses version order, so with 1.3.0 running, both 1.3.0-rc.1 and 1.3.0+b are refused: the
    // first ranks lower, the second equal.
    if (!(*version > m_version)) {
        return Failure{"The update archive holds Harbix " + version->text + ", which is not newer than the running " +
                       m_version.text + "."};
    }

    // The only step that touches the installed folder. It runs under the staging lock, so the
    // passed function must not call anything that takes that lock again.
    auto swapped = staging->while_kept([&] { return exchange_folders(*top, site->folder); });
    if (!swapped) {
        return Failure{"Cannot swap the update in for " + site->folder.string() + ": " + swapped.error()};
    }
    // The old copy now lies in the staging folder, which goes with it.
    return site->program;
}

}  // namespace app::updater
