/*
 * Answers the network commands: reachability of chosen targets, a connectivity diagnosis, a
 * relay's model list and the notice. Each handler takes what it needs from the arguments or
 * settings, calls the network code and turns the result into JSON. Fetching models or the notice
 * can end in an error answer, while the reachability check reports its results as rows.
 */
#include "commands/handlers.hpp"
#include "commands/published_mirrors.hpp"
#include "network/connectivity.hpp"
#include "network/model_list.hpp"
#include "network/notice.hpp"
#include "network/reachability_check.hpp"

namespace app::commands {

Answer check_network(const Args& args, const Context& context) {
    const auto targets =
        collect_targets(args.strings("ids"), with_published_mirrors(context.application.settings(), context.home));
    Json rows = Json::array();
    for (const auto& row : check_targets(targets, reachability_timeout)) {
        rows.push_back(to_json(row));
    }
    return rows;
}

Answer diagnose_connectivity(const Args& args, const Context&) {
    return connectivity::to_json(connectivity::diagnose(args.string("baseUrl")));
}

// Drops the text it is handed and answers with a diagnosis in the same JSON form as
// `diagnose_connectivity`, so the caller reads one shape either way.
Answer diagnosis_broken_down(std::string_view) { return connectivity::to_json(connectivity::broken_down()); }

Answer fetch_models(const Args& args, const Context&) {
    auto models = fetch_model_list(args.string("baseUrl"), args.string("apiKey"));
    if (!models) {
        return fail(std::move(models).error());
    }
    // The texts move into the answer: a long list is not held twice.
    Json list = Json::array();
    for (auto& model : models.value()) {
        list.push_back(to_json(std::move(model)));
    }
    return list;
}

Answer fetch_notice(const Args&, const Context& context) {
    auto notice = fetch_notice_from(context.application.settings().release_manifest_url);
    if (!notice) {
        return fail(std::move(notice).error());
    }
    return to_json(notice.value());
}

}  // namespace app::commands
