#include "commands/tool_entry_removal.hpp"

#include "commands/relay_writes.hpp"

namespace app::commands {

Json remove_tool_entries(const std::filesystem::path& home, const relays::SavedRelay& relay,
                         const engine::Settings& build) {
    Json rows = Json::array();
    for (const engine::Tool tool : engine::all_tools) {
        // A tool still pointed at the relay is left unpointed: the user picks the next one.
        const auto removed = remove_from_tool(tool, home, RemovedRelay{relay.id, relay.root}, std::nullopt,
                                              "remove_relay", build);
        if (removed && !*removed) continue;
        rows.push_back(Json{{"id", engine::tool_id(tool)},
                            {"ok", removed.has_value()},
                            {"text", removed ? std::string() : "写配置失败:" + removed.error().text()}});
    }
    return rows;
}

}  // namespace app::commands
