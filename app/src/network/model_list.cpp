#include "network/model_list.hpp"

#include "sys/http.hpp"
#include "common/utf8.hpp"

namespace app {

common::Expected<std::vector<ModelOption>, std::string> read_model_list(std::string_view body) {
    const Json answer = Json::parse(common::utf8::decode_lossy(body), nullptr, /*allow_exceptions=*/false);
    if (answer.is_discarded()) {
        return common::fail("中转站返回的内容看不懂,请确认密钥和地址是否正确。");
    }
    if (!answer.is_object() || !answer.contains("data") || !answer["data"].is_array()) {
        return common::fail("没拿到模型列表,请确认密钥是否有效。");
    }
    std::vector<ModelOption> models;
    for (const auto& element : answer["data"]) {
        if (!element.is_object() || !element.contains("id") || !element["id"].is_string()) {
            continue;
        }
        ModelOption model{element["id"].get<std::string>(), {}};
        const auto name = element.find("display_name");
        model.display_name = name != element.end() && name->is_string() ? name->get<std::string>() : model.id;
        models.push_back(std::move(model));
    }
    if (models.empty()) {
        return common::fail("中转站没有返回可用模型,请确认密钥是否有效。");
    }
    return models;
}

common::Expected<std::vector<ModelOption>, std::string> fetch_model_list(std::string_view base_url,
                                                                         std::string_view api_key,
                                                                         std::chrono::milliseconds limit) {
    while (!base_url.empty() && base_url.back() == '/') {
        base_url.remove_suffix(1);
    }
    sys::HttpRequest request;
    request.url = std::string(base_url) + "/v1/models";
    request.time_limit = limit;
    request.headers.push_back("Authorization: Bearer " + std::string(api_key));
    // The relay is asked directly, never through a proxy given here; the
    // environment's proxy variables still apply, as they would for curl.
    const auto response = sys::http_get(request);
    if (response.failure && response.failure->kind == sys::HttpFailure::Kind::not_started) {
        return common::fail("无法连接中转站:" + response.failure->description);
    }
    if (response.failure) {
        return common::fail("连接中转站失败,请检查网络或关掉 VPN 再试。");
    }
    return read_model_list(response.body);
}

Json to_json(const ModelOption& model) { return Json{{"id", model.id}, {"display_name", model.display_name}}; }

}  // namespace app
