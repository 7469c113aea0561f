#pragma once

// Mirror lists a release manifest may publish: a dead mirror is dropped
// without a new release. The member is signed with the update key, since a
// registry's lists decide what npm accepts as a package's published digest.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/expected.hpp"
#include "engine/mirror_lists.hpp"

namespace app::updater {

/// Reads a manifest's `mirrors` member: {"npm": [...], "node": [...],
/// "pypi": [...], "github": [...], "signature": "..."}, every kind optional
/// (an absent one keeps its list) but at least one given, each list 1 to
/// `engine::most_mirrors` addresses exactly as `engine::mirror_address` keeps
/// them, other members ignored; `signature` a minisign signature (as
/// `read_signature` reads it) by `public_key` over
/// `engine::mirror_lists_signed_text` of the lists. Fails with an English
/// description of what is wrong.
[[nodiscard]] common::Expected<engine::MirrorLists, std::string> read_signed_mirrors(const nlohmann::json& member,
                                                                                    std::string_view public_key);

}  // namespace app::updater
