/*
 * Turns the manifest's mirror member into engine lists, and hands them out only once their
 * signature holds. The lists are first read and checked kind by kind, then the signed text is
 * rebuilt from them and verified with the given key. A single bad entry, list or signature fails
 * the whole member, so a caller never gets part of it.
 */
#include "updater/signed_mirrors.hpp"

#include <nlohmann/json.hpp>

#include "updater/minisign.hpp"

namespace app::updater {
namespace {

using Failure = common::Unexpected<std::string>;

}  // namespace

common::Expected<engine::MirrorLists, std::string> read_signed_mirrors(const nlohmann::json& member,
                                                                       std::string_view public_key) {
    if (!member.is_object()) {
        return Failure{std::string("The mirror lists are not an object.")};
    }
    engine::MirrorLists lists;
    bool any = false;
    for (const auto kind : engine::all_mirror_kinds) {
        const auto name = std::string(engine::mirror_kind_name(kind));
        const auto list = member.find(name);
        if (list == member.end()) {
            continue;
        }
        if (!list->is_array() || list->empty() || list->size() > engine::most_mirrors) {
            return Failure{"The mirror list `" + name + "` is not a list of 1 to " +
                           std::to_string(engine::most_mirrors) + " addresses."};
        }
        for (const auto& entry : *list) {
            const auto address = entry.is_string() ? engine::mirror_address(entry.get<std::string>()) : std::nullopt;
            // The address must already be in the form mirror_address returns; one it would rewrite
            // is refused rather than silently changed.
            if (!address || *address != entry.get<std::string>()) {
                return Failure{"The mirror list `" + name + "` holds an entry that is no http(s) mirror address."};
            }
            lists.of(kind).push_back(*address);
        }
        any = true;
    }
    // A list that is present has at least one entry, so this catches members with no known kind at
    // all.
    if (!any) {
        return Failure{std::string("The mirror lists name no kind of mirror.")};
    }
    const auto signature_member = member.find("signature");
    if (signature_member == member.end() || !signature_member->is_string()) {
        return Failure{std::string("The mirror lists are not signed.")};
    }
    auto key = read_public_key(public_key);
    if (!key) {
        return Failure{std::move(key).error()};
    }
    auto signature = read_signature(signature_member->get<std::string>());
    if (!signature) {
        return Failure{std::move(signature).error()};
    }
    // The text comes from the parsed lists, not the raw JSON, so ignored members and JSON spacing
    // have no part in the signature.
    ArchiveHash hash;
    hash.add(engine::mirror_lists_signed_text(lists));
    if (auto verified = verify_digest(*key, *signature, hash.finish()); !verified) {
        return Failure{"The mirror lists' signature does not hold: " + verified.error()};
    }
    return lists;
}

}  // namespace app::updater
