#pragma once

// The capability scan: skills (sub-folders of a tool's skills folder) and MCP
// servers (keys of a server table in a tool's configuration). Reads only;
// whatever cannot be read contributes nothing.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "json.hpp"

namespace app::capabilities {

/// One skill or plugin of one tool.
struct Capability {
    std::string name;
    std::string kind;  ///< "skill" or "mcp"
    std::string owner;
    std::string owner_id;
};

/// {name, kind, owner, owner_id}, in that order.
[[nodiscard]] Json to_json(const Capability& capability);

/// Every source in its fixed order, under `home`.
[[nodiscard]] std::vector<Capability> scan_all(const std::filesystem::path& home);

/// One "skill" per sub-folder (links followed) whose UTF-8 name does not
/// start with "." or "_", in listing order.
void scan_skill_dir(const std::filesystem::path& dir, std::string_view owner, std::string_view owner_id,
                    std::vector<Capability>& out);

/// One "mcp" per key of the file's top-level "mcpServers" object, in byte order.
void scan_json_mcp(const std::filesystem::path& file, std::string_view owner, std::string_view owner_id,
                   std::vector<Capability>& out);

/// One "mcp" per key of the section table "mcp_servers", in document order.
void scan_codex_mcp(const std::filesystem::path& file, std::vector<Capability>& out);

}  // namespace app::capabilities
