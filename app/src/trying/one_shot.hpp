#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/tool.hpp"

namespace app {

/// A tool's own non-interactive mode, asked one tiny fixed question: no
/// tools or permissions granted, its retries lowered, no session kept.
struct OneShot {
    /// The command name and its arguments, as typed in a shell.
    std::vector<std::string> words;
    /// Set for the tool's run only; never a key.
    std::vector<std::pair<std::string, std::string>> env;
    /// Words the tool prints when it has failed and will only try again for
    /// ever: the try ends there instead of at its time limit.
    std::vector<std::string> retries_for_ever;
};

/// The question every tool is asked.
inline constexpr const char* try_prompt = "Reply with one word: hi";

/// `provider` names the provider entry of the tool's file in use (Codex's
/// `model_provider`), whose retries are lowered; "" when the file defines
/// none, as a setting for an entry the file lacks would make a broken one.
[[nodiscard]] OneShot one_shot(engine::Tool tool, const std::string& provider = "");

/// The shell command line that runs the one-shot in `folder`.
[[nodiscard]] std::string one_shot_line(const OneShot& shot, const std::string& folder);

}  // namespace app
