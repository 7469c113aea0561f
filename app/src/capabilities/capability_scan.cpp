#include "capabilities/capability_scan.hpp"

#include <set>

#include "config_writer/config_file.hpp"
#include "config_writer/toml_document.hpp"
#include "engine/tool.hpp"
#include "input_limits.hpp"
#include "common/utf8.hpp"

namespace app::capabilities {

namespace fs = std::filesystem;

namespace {

/// A regular file of bounded size holding UTF-8 text, else nothing: a FIFO
/// or a device in its place is skipped without waiting on it.
std::optional<std::string> read_utf8(const fs::path& file) {
    auto content = config_writer::read_config_file(file, limits::scanned_file_bytes);
    if (!content || !content.value()) return std::nullopt;
    return std::move(*content.value());
}

/// Collects the keys of the top-level "mcpServers" object while the file is
/// read, keeping nothing else of it ("~/.claude.json" can be large). A member
/// given twice counts as its last value, as in a parsed document.
class McpServerKeys {
public:
    bool null() { return scalar(); }
    bool boolean(bool) { return scalar(); }
    bool number_integer(Json::number_integer_t) { return scalar(); }
    bool number_unsigned(Json::number_unsigned_t) { return scalar(); }
    bool number_float(Json::number_float_t, const Json::string_t&) { return scalar(); }
    bool string(Json::string_t&) { return scalar(); }
    bool binary(Json::binary_t&) { return scalar(); }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t& name) {
        if (m_depth == 1) {
            m_member = std::move(name);
        } else if (m_depth == 2 && m_in_servers) {
            m_keys.insert(std::move(name));
        }
        return true;
    }

    /// The keys in byte order, each once; empty when there is no such object.
    [[nodiscard]] std::set<std::string>& keys() { return m_keys; }
    [[nodiscard]] bool root_is_object() const { return m_root_is_object; }

private:
    [[nodiscard]] bool servers_member() const { return m_depth == 1 && m_root_is_object && m_member == "mcpServers"; }

    bool scalar() {
        if (servers_member()) m_keys.clear();
        return true;
    }
    bool open(bool object) {
        if (m_depth == 0) {
            m_root_is_object = object;
        } else if (servers_member()) {
            m_keys.clear();
            m_in_servers = object;
        }
        ++m_depth;
        return true;
    }
    bool close() {
        if (--m_depth == 1) m_in_servers = false;
        return true;
    }

    std::size_t m_depth = 0;
    bool m_root_is_object = false;
    bool m_in_servers = false;
    std::string m_member;
    std::set<std::string> m_keys;
};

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
    McpServerKeys servers;
    if (!sax_parse_bounded(*text, servers) || !servers.root_is_object()) return;
    for (const auto& key : servers.keys()) add(out, key, "mcp", owner, owner_id);
}

void scan_codex_mcp(const fs::path& file, std::vector<Capability>& out) {
    auto text = read_utf8(file);
    if (!text) return;
    // Refuses keys, headers and values nested past the bound before toml++
    // (which walks a dotted key part by part on the stack) reads them.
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
