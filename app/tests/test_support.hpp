#pragma once

// Helpers of the app tests: an application that records what it is asked to
// send, a stand-in login shell and programs that record their arguments; the
// shared scaffolding under its usual names.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/application.hpp"
#include "testsupport/scaffolding.hpp"

namespace test_support {

namespace fs = std::filesystem;

using testsupport::read_file;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::wait_for_file;
using testsupport::write_file;
using testsupport::write_script;

/// Records events and notifications instead of showing them.
class RecordingApplication final : public app::Application {
public:
    [[nodiscard]] const engine::Settings& settings() const override { return m_settings; }
    void emit(std::string_view channel, const app::Json& payload) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back(app::Json{{"channel", channel}, {"payload", payload}});
    }
    void notify(std::string_view title, std::string_view body) override {
        std::lock_guard lock(m_mutex);
        m_notifications.emplace_back(std::string(title) + "|" + std::string(body));
    }
    [[nodiscard]] std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }

    /// The payloads sent so far on "install-log".
    [[nodiscard]] std::vector<app::Json> install_log() const {
        std::lock_guard lock(m_mutex);
        std::vector<app::Json> payloads;
        for (const auto& event : m_events) {
            if (event["channel"] == "install-log") {
                payloads.push_back(event["payload"]);
            }
        }
        return payloads;
    }
    [[nodiscard]] std::vector<std::string> notifications() const {
        std::lock_guard lock(m_mutex);
        return m_notifications;
    }

private:
    engine::Settings m_settings = engine::Settings::defaults();
    mutable std::mutex m_mutex;
    std::vector<app::Json> m_events;
    std::vector<std::string> m_notifications;
};

/// A stand-in login shell: insists on "-lic" and runs the text with sh, so
/// tests see the command's own output and nothing of an interactive shell.
inline fs::path install_fake_login_shell(const fs::path& dir) {
    const fs::path shell = dir / "fake-login-shell";
    write_script(shell, "#!/bin/sh\n[ \"$1\" = -lic ] || { echo \"bad flags: $1\" >&2; exit 99; }\n"
                        "exec /bin/sh -c \"$2\"\n");
    return shell;
}

/// A fake program that records its arguments (NUL-separated) in
/// `record_dir`/`name` and exits; it needs nothing from PATH.
inline void install_recorder(const fs::path& bin, const std::string& name, const fs::path& record_dir) {
    const std::string record = (record_dir / name).string();
    write_script(bin / name, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record + ".tmp' && /bin/mv '" + record +
                                 ".tmp' '" + record + "'\n");
}

/// The arguments a recorder was started with, once it has run.
inline std::vector<std::string> recorded_args(const fs::path& record_dir, const std::string& name) {
    const fs::path record = record_dir / name;
    if (!wait_for_file(record)) {
        return {"<never started>"};
    }
    std::vector<std::string> args;
    const std::string text = read_file(record);
    std::size_t start = 0;
    for (auto end = text.find('\0'); end != std::string::npos; end = text.find('\0', start)) {
        args.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

}  // namespace test_support
