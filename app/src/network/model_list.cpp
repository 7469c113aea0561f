#include "network/model_list.hpp"

#include <optional>

#include "input_limits.hpp"
#include "engine/relay_address.hpp"
#include "sys/http.hpp"
#include "common/utf8.hpp"

namespace app {

namespace {

const char* const unreadable = "中转站返回的内容看不懂,请确认密钥和地址是否正确。";
const char* const no_list = "没拿到模型列表,请确认密钥是否有效。";
const char* const no_models = "中转站没有返回可用模型,请确认密钥是否有效。";
const char* const no_connection = "连接中转站失败,请检查网络或关掉 VPN 再试。";

/// Picks the models out of the answer as it is read, so that nothing but the
/// models is ever kept, however large the rest of the answer. A member given
/// twice counts as its last value, as in a parsed document.
class ModelListReader {
public:
    bool null() { return scalar(std::nullopt); }
    bool boolean(bool) { return scalar(std::nullopt); }
    bool number_integer(Json::number_integer_t) { return scalar(std::nullopt); }
    bool number_unsigned(Json::number_unsigned_t) { return scalar(std::nullopt); }
    bool number_float(Json::number_float_t, const Json::string_t&) { return scalar(std::nullopt); }
    bool binary(Json::binary_t&) { return scalar(std::nullopt); }
    bool string(Json::string_t& value) { return scalar(std::move(value)); }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t& name) {
        if (m_depth == 1) {
            m_member = std::move(name);
        } else if (m_depth == 3 && m_in_element) {
            m_element_member = std::move(name);
        }
        return true;
    }

    /// Set once the answer was an object whose last `data` is an array.
    [[nodiscard]] bool has_list() const { return m_root_is_object && m_data_is_array; }
    [[nodiscard]] std::vector<ModelOption>& models() { return m_models; }

private:
    /// A new value for the top-level `data` member: what came before is void.
    void new_data(bool is_array) {
        m_data_is_array = is_array;
        m_models.clear();
    }

    /// A value that is not a string counts as nothing.
    void element_value(std::optional<std::string> value) {
        if (m_element_member == "id") {
            m_id = std::move(value);
        } else if (m_element_member == "display_name") {
            m_display_name = std::move(value);
        }
    }

    bool scalar(std::optional<std::string> value) {
        if (m_depth == 1 && m_root_is_object && m_member == "data") {
            new_data(false);
        } else if (m_depth == 3 && m_in_element) {
            element_value(std::move(value));
        }
        return true;
    }

    bool open(bool object) {
        if (m_depth == 0) {
            m_root_is_object = object;
        } else if (m_depth == 1 && m_root_is_object && m_member == "data") {
            new_data(!object);
            m_in_data = !object;
        } else if (m_depth == 2 && m_in_data && object) {
            m_in_element = true;
            m_id.reset();
            m_display_name.reset();
            m_element_member.clear();
        } else if (m_depth == 3 && m_in_element) {
            element_value(std::nullopt);
        }
        ++m_depth;
        return true;
    }

    bool close() {
        --m_depth;
        if (m_depth == 1) {
            m_in_data = false;
        } else if (m_depth == 2 && m_in_element) {
            m_in_element = false;
            if (m_id) {
                if (m_models.size() == limits::model_list_entries) {
                    return false;  // stops the reading: the list is refused
                }
                std::string name = m_display_name ? std::move(*m_display_name) : *m_id;
                m_models.push_back({std::move(*m_id), std::move(name)});
            }
        }
        return true;
    }

    std::size_t m_depth = 0;
    bool m_root_is_object = false;
    bool m_data_is_array = false;
    bool m_in_data = false;
    bool m_in_element = false;
    std::string m_member;
    std::string m_element_member;
    std::optional<std::string> m_id;
    std::optional<std::string> m_display_name;
    std::vector<ModelOption> m_models;
};

}  // namespace

common::Expected<std::vector<ModelOption>, std::string> read_model_list(std::string_view body) {
    // Decoding copies the whole answer; an answer that is valid UTF-8 already
    // (any JSON one is) is read where it lies.
    std::string decoded;
    if (!common::utf8::is_valid(body)) {
        decoded = common::utf8::decode_lossy(body);
        body = decoded;
    }
    ModelListReader reader;
    if (!sax_parse_bounded(body, reader)) {
        return common::fail(unreadable);
    }
    if (!reader.has_list()) {
        return common::fail(no_list);
    }
    if (reader.models().empty()) {
        return common::fail(no_models);
    }
    return std::move(reader.models());
}

common::Expected<std::vector<ModelOption>, std::string> fetch_model_list(std::string_view base_url,
                                                                         std::string_view api_key,
                                                                         std::chrono::milliseconds limit) {
    // What no request can carry is refused before one is made: a NUL would
    // cut the address or the key short.
    if (base_url.find('\0') != std::string_view::npos) {
        return common::fail(no_connection);
    }
    // The relay is asked at its root, whatever form of the address was given;
    // one that names no relay (only http and https are asked) is answered
    // in the words the address field uses.
    auto root = engine::relay_root(base_url);
    if (!root) {
        return common::fail(std::move(root).error());
    }
    if (api_key.find('\0') != std::string_view::npos) {
        return common::fail(no_list);
    }
    sys::HttpRequest request;
    request.url = *root + "/v1/models";
    request.time_limit = limit;
    request.headers.push_back("Authorization: Bearer " + std::string(api_key));
    request.max_body = limits::model_list_bytes;
    // The relay is asked directly, never through a proxy given here; the
    // environment's proxy variables still apply, as they would for curl.
    const auto response = sys::http_get(request);
    if (response.failure && response.failure->kind == sys::HttpFailure::Kind::not_started) {
        return common::fail("无法连接中转站:" + response.failure->description);
    }
    if (response.failure && response.failure->kind == sys::HttpFailure::Kind::too_large) {
        return common::fail(unreadable);
    }
    if (response.failure) {
        return common::fail(no_connection);
    }
    return read_model_list(response.body);
}

Json to_json(const ModelOption& model) { return Json{{"id", model.id}, {"display_name", model.display_name}}; }

Json to_json(ModelOption&& model) {
    Json object = Json::object();
    object["id"] = std::move(model.id);
    object["display_name"] = std::move(model.display_name);
    return object;
}

}  // namespace app
