/*
 * Keeps signed mirror lists from a release manifest and lays them over the settings later. The
 * signature is checked both before the record is written and each time it is read, so a record
 * changed on disk or signed for another key is passed over.
 */
#include "commands/published_mirrors.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "commands/harbix_state.hpp"
#include "updater/manifest.hpp"
#include "updater/signed_mirrors.hpp"

namespace app::commands {
namespace {

/// The lists and signature are shallow; a deeper document is no manifest.
constexpr int deepest_manifest = 16;

std::optional<nlohmann::json> mirrors_member(std::string_view document) {
    if (document.size() > updater::largest_manifest) return std::nullopt;
    try {
        // The callback runs as the parser goes, so nesting past 16 levels stops the parse there
        // and not after the whole tree is built. Its exception lands in the catch below, like a
        // syntax error, and gives nothing.
        const auto manifest = nlohmann::json::parse(document, [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            if (depth > deepest_manifest) throw std::length_error("nested too deeply");
            return true;
        });
        if (const auto member = manifest.find("mirrors"); manifest.is_object() && member != manifest.end()) {
            return *member;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace

bool keep_published_mirrors(const std::filesystem::path& home, std::string_view document,
                            const engine::Settings& settings) {
    const auto member = mirrors_member(document);
    if (!member || !updater::read_signed_mirrors(*member, settings.update_public_key)) return false;
    return write_record(home, std::string(mirrors_record), Json(*member));
}

engine::Settings with_published_mirrors(const engine::Settings& settings,
                                        const std::optional<std::filesystem::path>& home) {
    // Without a home, a record or a valid signature, the settings come back unchanged.
    if (!home) return settings;
    const auto record = read_record(*home, std::string(mirrors_record));
    if (!record) return settings;
    auto lists = updater::read_signed_mirrors(nlohmann::json(*record), settings.update_public_key);
    if (!lists) return settings;
    return engine::with_mirror_lists(settings, *lists);
}

}  // namespace app::commands
