/*
 * Turns the text of a release manifest into the one release offered to a given target.
 * `read_manifest` checks size, then JSON syntax and depth, then the shared members, then the
 * target's entry, and compares versions last. An error means an unusable manifest or no entry for
 * the target, while an empty optional means there is nothing newer.
 */
#include "updater/manifest.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace app::updater {
namespace {

using nlohmann::json;

/// A manifest is a flat record; anything deeper than this is no manifest.
constexpr int deepest_manifest = 16;

common::Unexpected<std::string> invalid() { return common::Unexpected{std::string(invalid_manifest_text)}; }

/// A member that is a string, or absent or null (the empty text).
std::optional<std::string> optional_text(const json& object, const char* key) {
    const auto member = object.find(key);
    if (member == object.end() || member->is_null()) {
        return std::string();
    }
    // A wrong type gives `nullopt`, which the caller treats as an invalid manifest, unlike the
    // empty text for an absent member.
    if (!member->is_string()) {
        return std::nullopt;
    }
    return member->get<std::string>();
}

}  // namespace

common::Expected<std::optional<Release>, std::string> read_manifest(std::string_view document,
                                                                    std::string_view target,
                                                                    const ReleaseVersion& running) {
    if (document.size() > largest_manifest) {
        return invalid();
    }
    json manifest;
    try {
        // Throwing stops the parse at once, and the handler below reports it like a syntax error.
        // Returning true keeps the parsed value.
        manifest = json::parse(document, [](int depth, json::parse_event_t, json&) {
            if (depth > deepest_manifest) {
                throw std::length_error("nested too deeply");
            }
            return true;
        });
    } catch (const std::exception&) {
        return invalid();
    }
    if (!manifest.is_object()) {
        return invalid();
    }
    const auto version_member = manifest.find("version");
    if (version_member == manifest.end() || !version_member->is_string()) {
        return invalid();
    }
    auto version = parse_release_version(version_member->get<std::string>());
    auto notes = optional_text(manifest, "notes");
    auto pub_date = optional_text(manifest, "pub_date");
    const auto platforms = manifest.find("platforms");
    if (!version || !notes || !pub_date || platforms == manifest.end() || !platforms->is_object()) {
        return invalid();
    }
    // A missing target gets its own message, so a release not built for this platform can be told
    // from a broken manifest.
    const auto entry = platforms->find(std::string(target));
    if (entry == platforms->end() || !entry->is_object()) {
        return common::Unexpected{"The platform `" + std::string(target) +
                                  "` was not found on the response `platforms` object."};
    }
    const auto url = entry->find("url");
    const auto signature = entry->find("signature");
    if (url == entry->end() || !url->is_string() || signature == entry->end() || !signature->is_string()) {
        return invalid();
    }
    // Compared after the entry is checked, so a malformed entry is an error even when the version
    // is not newer. Running 1.2.0 against a manifest for 1.2.0 or 1.1.9 gives the empty optional.
    if (!(*version > running)) {
        return std::optional<Release>();
    }
    return std::optional<Release>(Release{std::move(*version), std::move(*notes), std::move(*pub_date),
                                          url->get<std::string>(), signature->get<std::string>()});
}

}  // namespace app::updater
