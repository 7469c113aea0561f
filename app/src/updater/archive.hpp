#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/expected.hpp"

namespace app::updater {

/// Bounds on what one update archive may unpack to.
struct UnpackLimits {
    std::uint64_t total_bytes = std::uint64_t{1} << 30;
    std::size_t entries = 20000;
};

/// Unpacks a gzip-compressed tar archive into the empty folder `into`. Every
/// entry must lie under one top-level folder; only regular files, folders
/// and symbolic links that stay inside that folder are accepted: a link is
/// judged as the system will resolve it, through every other link of the
/// archive whatever their order, and links are made last, once all of them
/// hold. Absolute paths, "..", hard links, devices, pipes and sockets, an
/// entry given twice and archives beyond the limits are refused. Nothing
/// outside `into` is ever written, and links are never followed while
/// unpacking. File modes
/// keep their execute bits; set-id, sticky and group or world write bits
/// are dropped. Answers the top-level folder's path; fails with an English
/// description and leaves whatever was unpacked for the caller to remove.
[[nodiscard]] common::Expected<std::filesystem::path, std::string> unpack_archive(const std::filesystem::path& archive,
                                                                                 const std::filesystem::path& into,
                                                                                 const UnpackLimits& limits = {});

}  // namespace app::updater
