#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tool.hpp"
#include "sys/process.hpp"

namespace app {

/// What a tool's first message came to.
enum class TryKind { works, key, model, unreachable, login, too_old, not_installed, timeout, stopped, other };

/// The kind as the bridge writes it ("works", "too_old", ...).
[[nodiscard]] std::string_view kind_name(TryKind kind);

/// A try's answer: the kind, one sentence for the user saying what to do,
/// and the tool's last meaningful lines (at most `max_detail_bytes`, keys masked).
struct TryResult {
    TryKind kind = TryKind::other;
    std::string text;
    std::string detail;
};

inline constexpr std::size_t max_detail_bytes = 2048;

/// How the tool's one-shot run ended and what it printed (raw bytes).
struct TryRun {
    sys::ExitStatus status;
    std::string out;
    std::string err;
    /// The user stopped it before it ended.
    bool stopped = false;
};

/// Judges a finished run by the tool's own words as well as its exit code:
/// Claude Code may exit 0 with an error result, Hermes may exit 0 after its
/// retries failed, a relay's 5xx "no channel" means the model. `limit` is
/// the time limit the run had, named in the timeout sentence; `keys` are the
/// keys the tool's own file holds, masked in the detail whatever their shape.
[[nodiscard]] TryResult judge_try(engine::Tool tool, const TryRun& run, std::chrono::seconds limit,
                                  const std::vector<std::string>& keys = {});

/// The sentence for a kind; the same for every way of arriving at it.
[[nodiscard]] std::string try_text(engine::Tool tool, TryKind kind, std::chrono::seconds limit);

}  // namespace app
