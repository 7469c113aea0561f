#pragma once

// Helpers shared by the app tests: a temporary folder, executable scripts and
// an application that records what it is asked to send.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bridge/application.hpp"

namespace test_support {

namespace fs = std::filesystem;

/// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir() {
        std::random_device random;
        m_path = fs::temp_directory_path() /
                 ("harbix-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        fs::create_directories(m_path);
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

inline void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline void write_script(const fs::path& path, const std::string& text) {
    write_file(path, text);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

/// Waits (generously, for loaded machines) until a file appears.
inline bool wait_for_file(const fs::path& path, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

/// Sets environment variables for one test and restores them afterwards.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }

    /// Sets (or with nothing, unsets) the variable until the end of the test.
    void set(const std::string& name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name.c_str());
        m_saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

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
