#include "capabilities/capability_scan.hpp"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "config_writer/toml_document.hpp"
#include "engine/tool.hpp"
#include "common/utf8.hpp"

namespace app::capabilities {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_utf8(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    std::string content = std::move(text).str();
    if (!common::utf8::is_valid(content)) return std::nullopt;
    return content;
}

void add(std::vector<Capability>& out, std::string name, const char* kind, std::string_view owner,
         std::string_view owner_id) {
    out.push_back({std::move(name), kind, std::string(owner), std::string(owner_id)});
}

}  // namespace

Json to_json(const Capability& capability) {
    return Json{{"name", capability.name},
                {"kind", capability.kind},
                {"owner", capability.owner},
                {"owner_id", capability.owner_id}};
}

void scan_skill_dir(const fs::path& dir, std::string_view owner, std::string_view owner_id,
                    std::vector<Capability>& out) {
    std::error_code error;
    fs::directory_iterator it(dir, error);
    if (error) return;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return;
        std::error_code kind_error;
        if (!fs::is_directory(it->path(), kind_error)) continue;
        const std::string name = it->path().filename().string();
        if (!common::utf8::is_valid(name) || name.empty() || name[0] == '.' || name[0] == '_') continue;
        add(out, name, "skill", owner, owner_id);
    }
}

void scan_json_mcp(const fs::path& file, std::string_view owner, std::string_view owner_id,
                   std::vector<Capability>& out) {
    auto text = read_utf8(file);
    if (!text) return;
    nlohmann::json document = nlohmann::json::parse(*text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return;
    auto servers = document.find("mcpServers");
    if (servers == document.end() || !servers->is_object()) return;
    for (const auto& [key, value] : servers->items()) add(out, key, "mcp", owner, owner_id);
}

void scan_codex_mcp(const fs::path& file, std::vector<Capability>& out) {
    auto text = read_utf8(file);
    if (!text) return;
    auto document = config_writer::TomlDocument::parse(std::move(*text));
    if (!document) return;
    auto keys = document->table_keys({"mcp_servers"});
    if (!keys) return;
    const auto codex = engine::Tool::codex;
    for (auto& key : *keys) add(out, std::move(key), "mcp", engine::display_name(codex), engine::tool_id(codex));
}

std::vector<Capability> scan_all(const fs::path& home) {
    using engine::Tool;
    std::vector<Capability> out;
    auto owner = [](Tool tool) { return engine::display_name(tool); };
    auto id = [](Tool tool) { return engine::tool_id(tool); };
    scan_skill_dir(home / ".claude/skills", owner(Tool::claude_code), id(Tool::claude_code), out);
    scan_json_mcp(home / ".mcp.json", owner(Tool::claude_code), id(Tool::claude_code), out);
    scan_json_mcp(home / ".claude.json", owner(Tool::claude_code), id(Tool::claude_code), out);
    scan_skill_dir(home / ".codex/skills", owner(Tool::codex), id(Tool::codex), out);
    scan_codex_mcp(home / ".codex/config.toml", out);
    scan_skill_dir(home / ".hermes/skills", owner(Tool::hermes), id(Tool::hermes), out);
    scan_json_mcp(home / ".openclaw/openclaw.json", owner(Tool::openclaw), id(Tool::openclaw), out);
    return out;
}

}  // namespace app::capabilities
