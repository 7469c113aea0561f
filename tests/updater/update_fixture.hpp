#pragma once

// What the updater tests share: keys and a certificate authority made with
// the real tools, an HTTPS server on 127.0.0.1, release folders and their
// signed archives, and a byte-exact picture of a folder.

#include <httplib.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "event_sink.hpp"

namespace update_test {

namespace fs = std::filesystem;

/// Keeps every event's payload; any channel but "update-progress" is a fault.
class ProgressRecorder final : public app::EventSink {
public:
    void emit(std::string_view channel, const app::Json& payload) override;
    [[nodiscard]] std::vector<app::Json> payloads() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<app::Json> m_payloads;
};

/// Runs a program to its end; throws with its output when it fails.
std::string run(const std::string& program, const std::vector<std::string>& args);

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& text, fs::perms perms = fs::perms(0644));
std::string base64(const std::string& bytes);
std::string unbase64(const std::string& text);

/// A fresh folder, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

/// A minisign key pair without a password, made by minisign itself.
struct SigningKey {
    fs::path secret;
    /// The two-line public key text, Base64 in one line: the updater's setting.
    std::string public_setting;

    static SigningKey make(const fs::path& dir, const std::string& name);
    /// minisign's signature file for `file`; `legacy` signs the file itself
    /// instead of its hash.
    [[nodiscard]] std::string sign(const fs::path& file, bool legacy = false) const;
};

/// A certificate authority and a certificate for 127.0.0.1 signed by it.
struct TestAuthority {
    fs::path ca_file;
    fs::path server_certificate;
    fs::path server_key;

    static TestAuthority make(const fs::path& dir);
};

/// An HTTPS server on 127.0.0.1 with the authority's certificate, serving
/// on its own thread until destroyed. Add routes before the first request.
class TlsServer {
public:
    /// On the given port, or on a free one when it is 0.
    explicit TlsServer(const TestAuthority& authority, int port = 0);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;
    httplib::Server& http() { return m_server; }
    [[nodiscard]] std::string url(const std::string& path) const;

private:
    httplib::SSLServer m_server;
    int m_port = 0;
    std::thread m_thread;
};

/// Writes a release folder as packaging/ lays it out, whose program is a
/// script printing `version`, with what this platform's copies must hold (a
/// bundle's Contents/ on macOS). Answers its path (`parent`/`name`).
fs::path make_release_folder(const fs::path& parent, const std::string& name, const std::string& version);

/// The program inside the release folder `folder` on this platform.
fs::path program_in(const fs::path& folder);

/// Packs `folder` as a .tar.gz with the folder at its top level.
fs::path pack(const fs::path& folder, const fs::path& archive);

/// Every entry below `folder` with its kind, mode and content (link target
/// for links), for comparing a folder byte for byte before and after.
std::map<std::string, std::string> snapshot(const fs::path& folder);

}  // namespace update_test
