#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "json.hpp"
#include "common/expected.hpp"

namespace app {

/// One model a relay offers.
struct ModelOption {
    std::string id;
    /// The relay's display name, or a copy of `id` when it gives none.
    std::string display_name;

    friend bool operator==(const ModelOption&, const ModelOption&) = default;
};

/// The limit of the model-list request.
inline constexpr std::chrono::seconds model_list_limit{15};

/// Asks the relay whose address the user gave as `base_url` for its models:
/// its root (`engine::relay_root`) followed by "/v1/models", with `api_key`
/// as bearer key, the key travelling only inside this process. Fails with the
/// sentence the user sees, judged in this order: an address holding a NUL
/// (as a failed connection), an address that names no relay (the root's own
/// sentence, nothing asked), a key holding a NUL (as a refused key), the
/// client could not start, no completed transfer, not JSON or longer than
/// `limits::model_list_bytes` or more than `limits::model_list_entries`
/// models, no `data` array, no usable element. Blocking.
[[nodiscard]] common::Expected<std::vector<ModelOption>, std::string> fetch_model_list(
    std::string_view base_url, std::string_view api_key, std::chrono::milliseconds limit = model_list_limit);

/// Reads a model-list answer: each element of `data` that is an object with a
/// string `id`, in order, duplicates kept; nothing else of the answer is
/// kept while it is read. Fails as `fetch_model_list` does from "not JSON" on.
[[nodiscard]] common::Expected<std::vector<ModelOption>, std::string> read_model_list(std::string_view body);

/// {"id", "display_name"}.
[[nodiscard]] Json to_json(const ModelOption& model);
/// The same, taking the texts over instead of copying them.
[[nodiscard]] Json to_json(ModelOption&& model);

}  // namespace app
