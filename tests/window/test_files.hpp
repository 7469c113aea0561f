#pragma once

// Files the window tests put in a test's home folder and read back.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace window_test {

/// The window's session bus: none. Without it no keyring is started (or
/// written) for a test, and saved keys go to the owner-only file at once.
inline const std::string no_session_bus = "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/harbix-no-bus";

inline void write_file(const std::filesystem::path& path, const std::string& text, bool executable = false) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
    if (executable) {
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    }
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace window_test
