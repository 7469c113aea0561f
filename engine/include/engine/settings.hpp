#pragma once

#include <array>
#include <chrono>
#include <string>

#include "engine/mirror_lists.hpp"

namespace engine {

/// SHA-256 of each archive of the private Node.js (`portable_node_version`),
/// lower-case hexadecimal, pinned when the application is built.
struct NodeArchiveDigests {
    std::string darwin_arm64;
    std::string darwin_x64;
    std::string linux_x64;
    std::string linux_arm64;
    /// The .zip; the others are .tar.gz.
    std::string win_x64;
};

/// SHA-256 of the macOS archives of `legacy_mac_node_version`, the Node.js
/// installed on Macs too old for `portable_node_version`.
struct LegacyMacNodeDigests {
    std::string darwin_arm64;
    std::string darwin_x64;
};

/// The addresses and keys the application is built with. Code takes a
/// `Settings` value instead of reading the build's defaults, so tests can
/// point it at servers of their own.
struct Settings {
    /// The first mirror of each kind; `fallback_mirrors` are tried after it
    /// (see `mirror_list`).
    std::string npm_registry_mirror;
    std::string node_download_mirror;
    std::string pypi_index_mirror;
    std::string github_proxy_prefix;
    std::string github_base_url;
    std::string hermes_site_url;
    std::string openclaw_site_url;
    std::string relay_site_url;
    std::string release_manifest_url;
    std::string update_public_key;
    /// Certificate authorities the updater trusts instead of the system's
    /// (a PEM file); empty in every release, set only by test builds.
    std::string update_ca_file;
    std::array<std::string, 2> chat_app_schemes;
    std::string group_chat_url;
    std::string claude_download_url;
    std::string codex_download_url;
    NodeArchiveDigests node_archive_sha256;
    LegacyMacNodeDigests legacy_mac_node_sha256;
    /// Mirrors tried, in order, after the first of each kind.
    MirrorLists fallback_mirrors{};
    /// How long a mirror may take to answer for the first byte of a file
    /// before the next one is tried.
    std::chrono::seconds mirror_check_limit{5};
    /// An install step with no output and no download progress this long is ended.
    std::chrono::seconds install_stall_limit{120};
    /// An install step still running this long is ended.
    std::chrono::seconds install_step_limit{2400};
    /// A tool's one-shot try still running this long is ended, with all it started.
    std::chrono::seconds try_tool_limit{90};
    /// Backups of one configuration file kept at most after a write, newest first.
    unsigned backup_keep_newest = 20;
    /// Of those, the ones older than this many days go, except the newest.
    unsigned backup_keep_days = 30;

    /// The values this build was configured with.
    [[nodiscard]] static Settings defaults();
};

/// The application's version, as built.
[[nodiscard]] std::string app_version();

}  // namespace engine
