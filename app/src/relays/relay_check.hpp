#pragma once

// Whether a relay can serve each tool, asked before a tool is pointed at it:
// the model list, then one minimal streamed request on each API the tools
// speak, timed to the first token, and the balance where the relay tells it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"
#include "engine/tool.hpp"
#include "json.hpp"
#include "network/model_list.hpp"

namespace app::relays {

/// The APIs the tools speak.
enum class Api {
    messages,          ///< Anthropic Messages: Claude Code
    responses,         ///< OpenAI Responses: Codex
    chat_completions,  ///< OpenAI chat completions: OpenClaw, Hermes
};

[[nodiscard]] std::string_view api_name(Api api);

/// The API `tool` speaks to a relay at `root` (Hermes speaks Anthropic's to
/// a root ending in "/anthropic", as its writer sets it up).
[[nodiscard]] Api api_of(engine::Tool tool, std::string_view root);

struct RelayCheckLimits {
    std::chrono::milliseconds model_list{15'000};
    /// Each request until its first token.
    std::chrono::milliseconds first_token{30'000};
    std::chrono::milliseconds balance{10'000};
    /// The whole check; the requests after the model list run side by side.
    std::chrono::milliseconds total{50'000};
};

/// How one request went.
enum class ProbeOutcome { works, no_api, key_refused, no_model, too_slow, unreachable, quota, failed, unreadable };

struct ToolVerdict {
    engine::Tool tool;
    Api api;
    ProbeOutcome outcome = ProbeOutcome::failed;
    /// One sentence for the user: that the relay serves the tool, or why not.
    std::string text;
    /// From sending the request to its first token, when one came.
    std::optional<long long> first_token_ms;
    /// The answer's HTTP status ("000" when none came).
    std::string status = "000";
};

struct Balance {
    double total = 0;
    double used = 0;
    double remaining = 0;
};

struct RelayCheck {
    std::string root;
    /// The model the requests asked for.
    std::string model;
    /// The relay's models; nothing when the list could not be had.
    std::optional<std::vector<ModelOption>> models;
    /// Why the list could not be had; empty when it was.
    std::string models_text;
    std::vector<ToolVerdict> tools;
    std::optional<Balance> balance;
};

/// Checks the relay the user gave as `base_url` with `key`, asking for
/// `model` (the first listed model when none is given). Fails only for what
/// prevents any request (an address that names no relay, an unusable key,
/// no model to ask for), with the sentence the user sees; every other
/// failure is a verdict. Blocking, at most about `limits.total`.
[[nodiscard]] common::Expected<RelayCheck, std::string> check_relay(std::string_view base_url, std::string_view key,
                                                                    const std::optional<std::string>& model,
                                                                    const RelayCheckLimits& limits = {});

/// The answer form: relay, model, models, models_text, tools (id, api, ok,
/// text, first_token_ms), balance. Never a key.
[[nodiscard]] Json to_json(const RelayCheck& check);

}  // namespace app::relays
