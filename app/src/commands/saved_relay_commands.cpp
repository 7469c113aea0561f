// The saved relays: list, save, rename, remove, check. Keys go in with
// `save_relay` and never come out of a command.

#include <algorithm>
#include <ctime>

#include "commands/configured_settings.hpp"
#include "commands/handlers.hpp"
#include "commands/tool_entry_removal.hpp"
#include "common/utf8.hpp"
#include "engine/relay_address.hpp"
#include "engine/tool.hpp"
#include "relays/relay_check.hpp"
#include "relays/saved_relays.hpp"

namespace app::commands {
namespace {

const char* const no_home = "找不到用户目录";

/// What the tools' own files point at: each tool's relay root and key.
struct ToolRelay {
    engine::Tool tool;
    std::string root;
    std::string key;
};

// Gathers one row per tool whose address reads as a relay root; tools with no address or an
// unreadable one are left out. Passing addresses through `relay_root` is what lets the roots be
// compared as plain strings later.
std::vector<ToolRelay> tool_relays(const std::filesystem::path& home) {
    std::vector<ToolRelay> found;
    for (const auto tool : engine::all_tools) {
        auto settings = read_configured_settings(tool, home);
        if (!settings.address) continue;
        auto root = engine::relay_root(*settings.address);
        if (!root) continue;
        // A tool without a key still gets a row, with "" as its key: it counts as using the relay
        // but gives nothing to adopt.
        found.push_back({tool, std::move(*root), settings.address_key.value_or("")});
    }
    return found;
}

/// The saved relays, with what earlier versions set up in the tools' files
/// (one relay per root they point at) adopted the first time.
relays::SavedRelays saved_relays(const std::filesystem::path& home, const std::vector<ToolRelay>& in_tools) {
    auto saved = relays::saved_relays_of(home);
    std::vector<relays::EarlierRelay> earlier;
    for (const auto& relay : in_tools) {
        // The first tool with a key wins for each root. If three tools share a root with keys "",
        // "k1" and "k2", the first is skipped, the second is adopted with "k1" and the third is
        // already seen.
        const bool seen = std::any_of(earlier.begin(), earlier.end(),
                                      [&](const relays::EarlierRelay& known) { return known.root == relay.root; });
        if (!seen && !relay.key.empty()) earlier.push_back({relay.root, relay.key, ""});
    }
    // Adopting is a courtesy: a list that cannot take them now lists what it holds.
    (void)saved.adopt_earlier_relays_once(earlier);
    return saved;
}

// Adds the ids of the tools whose root equals the relay's. Keys are not compared, so a tool on the
// same root with another key is listed too.
Json with_tools(const relays::SavedRelay& relay, const std::vector<ToolRelay>& in_tools) {
    Json answer = relays::to_json(relay);
    Json tools = Json::array();
    for (const auto& used : in_tools) {
        if (used.root == relay.root) tools.push_back(engine::tool_id(used.tool));
    }
    answer["tools"] = std::move(tools);
    return answer;
}

/// A key as typed: surrounding white space dropped; refused when empty or
/// holding a control character, which no header can carry.
common::Expected<std::string, std::string> typed_key(const std::string& given) {
    if (!common::utf8::is_valid(given)) return common::fail("这个密钥看起来不对,请重新复制一次。");
    const std::string key(common::utf8::trim(given));
    if (key.empty()) return common::fail("请先填入密钥。");
    // The cast matters where `char` is signed: bytes of 0x80 and up would be negative there and
    // count as below 0x20. A tab inside the key (0x09) is refused, while one at either end was
    // trimmed above.
    if (std::any_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
        return common::fail("这个密钥看起来不对,请重新复制一次。");
    }
    return key;
}

}  // namespace

Answer list_relays(const Args&, const Context& context) {
    if (!context.home) return fail(no_home);
    // The tools' files are read once, and the same rows serve both adoption and the `tools` member
    // of each answer.
    const auto in_tools = tool_relays(*context.home);
    auto saved = saved_relays(*context.home, in_tools);
    auto list = saved.list();
    if (!list) return fail(std::move(list).error());
    Json answer = Json::array();
    for (const auto& relay : *list) answer.push_back(with_tools(relay, in_tools));
    return answer;
}

Answer save_relay(const Args& args, const Context& context) {
    if (!context.home) return fail(no_home);
    // Root and key are checked before the saved list is touched, so bad input changes nothing.
    auto root = engine::relay_root(args.string("baseUrl"));
    if (!root) return fail(std::move(root).error());
    auto key = typed_key(args.string("apiKey"));
    if (!key) return fail(std::move(key).error());
    relays::RelayToSave relay{std::move(*root), std::move(*key), args.optional_string("name"), std::nullopt,
                              args.optional_string("model")};
    // An empty list keeps the models saved before.
    if (!args.strings("models").empty()) relay.models = args.strings("models");
    // Earlier relays are offered for adoption before this one is saved, the same order as when
    // listing.
    const auto in_tools = tool_relays(*context.home);
    auto saved = saved_relays(*context.home, in_tools);
    auto outcome = saved.save(relay);
    if (!outcome) return fail(std::move(outcome).error());
    Json answer = with_tools(outcome->relay, in_tools);
    answer["created"] = outcome->created;
    // The member is present in every successful answer, null when there is nothing to tell.
    answer["key_notice"] = outcome->key_notice ? Json(*outcome->key_notice) : Json(nullptr);
    return answer;
}

Answer rename_relay(const Args& args, const Context& context) {
    if (!context.home) return fail(no_home);
    auto renamed = relays::saved_relays_of(*context.home).rename(args.string("id"), args.string("name"));
    if (!renamed) return fail(std::move(renamed).error());
    // `tools` is matched by root, so the tools' files are read again here just to fill in the
    // answer.
    return with_tools(*renamed, tool_relays(*context.home));
}

Answer remove_relay(const Args& args, const Context& context) {
    if (!context.home) return fail(no_home);
    // The saved relay goes first: if that fails, the tools' files are not touched. The removed
    // record is then what tells `remove_tool_entries` which entries to look for.
    auto removed = relays::saved_relays_of(*context.home).remove(args.string("id"));
    if (!removed) return fail(std::move(removed).error());
    Json answer = relays::to_json(*removed);
    answer["tool_entries"] = remove_tool_entries(*context.home, *removed, context.application.settings());
    return answer;
}

// Checks either a saved relay, named by `id`, or an address and key as typed. With an `id`, the
// `baseUrl` and `apiKey` arguments are ignored and only then is the outcome recorded.
Answer check_relay(const Args& args, const Context& context) {
    const auto& id = args.optional_string("id");
    std::string base_url;
    std::string key;
    std::optional<std::string> model = args.optional_string("model");
    // A blank model counts as not given, so for a saved relay whose model is "m1", an argument of
    // "  " leads to a check with "m1". Any other text is passed on untrimmed.
    if (model && common::utf8::trim(*model).empty()) model.reset();
    if (id) {
        if (!context.home) return fail(no_home);
        auto saved = relays::find_saved_relay(*context.home, *id);
        if (!saved) return fail(std::move(saved).error());
        base_url = saved->relay.root;
        key = std::move(saved->key);
        if (!model && !saved->relay.model.empty()) model = saved->relay.model;
    } else {
        if (!args.optional_string("baseUrl")) return fail("请先填入中转站地址。");
        base_url = *args.optional_string("baseUrl");
        // A missing key becomes "" and is refused by `typed_key` with the same sentence as an
        // empty one.
        auto typed = typed_key(args.optional_string("apiKey").value_or(""));
        if (!typed) return fail(std::move(typed).error());
        key = std::move(*typed);
    }
    auto check = relays::check_relay(base_url, key, model);
    if (!check) return fail(std::move(check).error());
    Json answer = relays::to_json(*check);
    if (id) {
        // A copy is trimmed for the record, so the caller's answer still carries `models` and
        // `relay`. The model ids are handed over separately below.
        Json summary = answer;
        summary.erase("models");
        summary.erase("relay");
        summary["checked_at"] = static_cast<long long>(std::time(nullptr));
        // No value means the check brought back no model list, which stays distinct from a list
        // that came back empty.
        std::optional<std::vector<std::string>> models;
        if (check->models) {
            models.emplace();
            for (const auto& listed : *check->models) models->push_back(listed.id);
        }
        // The check's answer stands even when the list cannot keep it.
        (void)relays::saved_relays_of(*context.home).record_check(*id, models, summary);
        answer["id"] = *id;
    }
    return answer;
}

}  // namespace app::commands
