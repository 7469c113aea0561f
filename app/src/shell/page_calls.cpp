#include "shell/page_calls.hpp"

#include <utility>

#include "json.hpp"
#include "shell/app_scheme.hpp"

namespace app {

std::string reply_text(const Answer& answer) {
    const Json reply =
        answer ? Json{{"ok", true}, {"value", answer.value()}} : Json{{"ok", false}, {"error", answer.error()}};
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::shared_ptr<PageCalls> PageCalls::create(Dispatcher& dispatcher, PostToUi post_to_ui) {
    return std::shared_ptr<PageCalls>(new PageCalls(dispatcher, std::move(post_to_ui)));
}

PageCalls::PageCalls(Dispatcher& dispatcher, PostToUi post_to_ui)
    : m_dispatcher(dispatcher), m_post_to_ui(std::move(post_to_ui)) {}

std::optional<std::string> PageCalls::take(const std::optional<std::string>& name,
                                           const std::optional<std::string>& args, Reply reply) {
    constexpr const char* not_json = "the call's arguments are not JSON";
    if (!name || !args) return not_json;
    auto arguments = parse_bounded(*args);
    if (!arguments && arguments.error().kind == JsonFault::Kind::syntax) return not_json;

    const std::uint64_t call = m_next_call++;
    m_owed.emplace(call, std::move(reply));
    Dispatcher::Reply answer_page = [weak = weak_from_this(), post = m_post_to_ui, call](Answer answer) {
        post([weak, call, text = reply_text(answer)] {
            if (const auto owner = weak.lock()) owner->answer(call, text);
        });
    };
    if (!arguments) {
        // Nested too deep to read: the command's own argument error.
        m_dispatcher.dispatch_too_deep(*name, arguments.error(), std::move(answer_page));
    } else if (!m_early_calls || !m_early_calls->take(*name, arguments.value(), answer_page)) {
        m_dispatcher.dispatch(*name, arguments.value(), std::move(answer_page));
    }
    return std::nullopt;
}

void PageCalls::answer(std::uint64_t call, const std::string& text) {
    const auto owed = m_owed.find(call);
    if (owed == m_owed.end()) return;  // asked by a page that is gone
    const Reply reply = std::move(owed->second);
    m_owed.erase(owed);
    reply(text);
}

void PageCalls::page_committed(std::string_view url) {
    m_owed.clear();
    if (url.starts_with(app_origin) && m_app_pages++ > 0 && m_early_calls) {
        m_early_calls->drop();
    }
}

void PageCalls::begin_early_calls(const std::vector<EarlyCalls::Call>& calls) {
    m_early_calls = std::make_unique<EarlyCalls>(m_dispatcher, calls);
}

}  // namespace app
