#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace app {

/// What detection needs of an npm package's metadata document, as a registry
/// serves it (full or abbreviated).
struct Packument {
    /// `dist-tags.latest`, when it is a text.
    std::optional<std::string> latest;
    /// Every version the document lists.
    std::set<std::string> versions;
    /// Per version, its `optionalDependencies`: name -> what is asked for
    /// ("2.1.348", "npm:@openai/codex@0.177.3-linux-x64"; empty when not a text).
    std::map<std::string, std::map<std::string, std::string>> optional_dependencies;
};

/// Reads a registry's metadata document event by event, keeping only the
/// fields above; nothing for a text that is not a JSON object or nests
/// deeper than the JSON limit.
[[nodiscard]] std::optional<Packument> read_packument(std::string_view body);

/// `candidate` is a plain release ("1.2.3", no tag) newer than `installed`
/// (the version a tool printed, read the same way); false for anything else.
[[nodiscard]] bool newer_release(std::string_view installed, std::string_view candidate);

}  // namespace app
