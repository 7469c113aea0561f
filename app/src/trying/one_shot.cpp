#include "trying/one_shot.hpp"

#include "sys/login_shell.hpp"

namespace app {

OneShot one_shot(engine::Tool tool) {
    const std::string prompt = try_prompt;
    switch (tool) {
        case engine::Tool::claude_code:
            return {{"claude", "-p", prompt, "--output-format", "json", "--max-turns", "1", "--no-session-persistence",
                     "--tools", ""},
                    // No retries: a wrong key shows at once; no telemetry or update checks.
                    {{"CLAUDE_CODE_MAX_RETRIES", "0"}, {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"}},
                    {}};
        case engine::Tool::codex:
            // The retry settings belong to the provider harbix writes.
            return {{"codex", "exec", "--skip-git-repo-check", "--ephemeral", "--json", "--sandbox", "read-only", "-c",
                     "model_providers.custom.request_max_retries=0", "-c",
                     "model_providers.custom.stream_max_retries=0",
                     // Its shell snapshot runs in a session of its own and would outlive the try.
                     "-c", "features.shell_snapshot=false", prompt},
                    {},
                    // With nothing to connect to it reconnects as long as it runs.
                    {"Reconnecting... waiting for network"}};
        case engine::Tool::openclaw:
            // Model only: no agent, no tools, no session.
            return {{"openclaw", "infer", "model", "run", "--local", "--prompt", prompt, "--json"}, {}, {}};
        case engine::Tool::hermes: break;
    }
    return {{"hermes", "-z", prompt}, {}, {}};
}

std::string one_shot_line(const OneShot& shot, const std::string& folder) {
    std::string line = "cd " + sys::shell_quote(folder) + " && exec";
    for (const auto& word : shot.words) {
        line += " " + sys::shell_quote(word);
    }
    return line;
}

}  // namespace app
