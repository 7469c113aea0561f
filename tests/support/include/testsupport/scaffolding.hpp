#pragma once

// What most tests set up around themselves: a temporary folder, environment
// variables for the length of a test, and files to read and write.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

/// A fresh folder under the system's temporary folder, named after the prefix,
/// this process and a random number; removed with everything in it at the end.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "harbix-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

/// Sets environment variables for one test and restores them all, in reverse
/// order, at the end.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    /// Sets the variable, or with nothing unsets it, until the end.
    void set(const std::string& name, const std::optional<std::string>& value);

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

/// The file's bytes; empty when it cannot be read.
[[nodiscard]] std::string read_file(const std::filesystem::path& path);

/// Writes the bytes, creating the parent folders.
void write_file(const std::filesystem::path& path, const std::string& text);

/// Writes the bytes as a program its owner and group may run.
void write_script(const std::filesystem::path& path, const std::string& text);

/// Waits until the file exists, generously for loaded machines; false when it
/// never appeared.
[[nodiscard]] bool wait_for_file(const std::filesystem::path& path,
                                 std::chrono::seconds limit = std::chrono::seconds(30));

/// The names in a folder, sorted.
[[nodiscard]] std::vector<std::string> listing(const std::filesystem::path& dir);

/// The permission bits of a file (07777).
[[nodiscard]] unsigned mode_of(const std::filesystem::path& path);

}  // namespace testsupport
