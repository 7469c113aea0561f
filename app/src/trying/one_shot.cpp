#include "trying/one_shot.hpp"

#include <algorithm>
#include <cctype>

#include "sys/login_shell.hpp"

namespace app {
namespace {

bool bare_toml_key(const std::string& name) {
    return std::ranges::all_of(name, [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

}  // namespace

OneShot one_shot(engine::Tool tool, const std::string& provider) {
    const std::string prompt = try_prompt;
    switch (tool) {
        case engine::Tool::claude_code:
            return {{"claude", "-p", prompt, "--output-format", "json", "--max-turns", "1", "--no-session-persistence",
                     "--tools", ""},
                    // No retries: a wrong key shows at once; no telemetry or update checks.
                    {{"CLAUDE_CODE_MAX_RETRIES", "0"}, {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"}},
                    {}};
        case engine::Tool::codex: {
            std::vector<std::string> words{"codex", "exec", "--skip-git-repo-check", "--ephemeral", "--json",
                                           "--sandbox", "read-only",
                                           // Its shell snapshot runs in a session of its own and would outlive the try.
                                           "-c", "features.shell_snapshot=false"};
            // The retry settings belong to the provider in use; a name that is
            // not a bare TOML key would need quoting in the key path.
            if (!provider.empty() && bare_toml_key(provider)) {
                for (const char* setting : {"request_max_retries", "stream_max_retries"}) {
                    words.insert(words.end(), {"-c", "model_providers." + provider + "." + setting + "=0"});
                }
            }
            words.push_back(prompt);
            // With nothing to connect to it reconnects as long as it runs.
            return {std::move(words), {}, {"Reconnecting... waiting for network"}};
        }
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
