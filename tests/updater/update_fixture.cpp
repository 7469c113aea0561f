#include "update_fixture.hpp"

#include <sodium.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "sys/process.hpp"
#include "updater/install_site.hpp"

namespace update_test {

void ProgressRecorder::emit(std::string_view channel, const app::Json& payload) {
    if (channel != "update-progress") {
        throw std::logic_error("event on " + std::string(channel));
    }
    std::lock_guard lock(m_mutex);
    m_payloads.push_back(payload);
}

std::vector<app::Json> ProgressRecorder::payloads() const {
    std::lock_guard lock(m_mutex);
    return m_payloads;
}

void ProgressRecorder::clear() {
    std::lock_guard lock(m_mutex);
    m_payloads.clear();
}

std::string run(const std::string& program, const std::vector<std::string>& args) {
    auto result = sys::run_captured(sys::Command{program, args, {}, std::chrono::seconds(60)});
    if (!result || !result->status.success()) {
        throw std::runtime_error(program + " failed: " + (result ? result->err + result->out : result.error()));
    }
    return result->out;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void write_file(const fs::path& path, const std::string& text, fs::perms perms) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, perms);
}

std::string base64(const std::string& bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating zero
    return text;
}

std::string unbase64(const std::string& text) {
    std::string bytes(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        throw std::runtime_error("not base64: " + text);
    }
    bytes.resize(length);
    return bytes;
}

TempDir::TempDir() {
    std::random_device random;
    m_path = fs::temp_directory_path() / ("harbix-update-test-" + std::to_string(::getpid()) + "-" +
                                          std::to_string(random()));
    fs::create_directories(m_path);
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

SigningKey SigningKey::make(const fs::path& dir, const std::string& name) {
    SigningKey key;
    key.secret = dir / (name + ".key");
    const auto pub = dir / (name + ".pub");
    run(MINISIGN_PROGRAM, {"-G", "-W", "-q", "-p", pub.string(), "-s", key.secret.string()});
    key.public_setting = base64(read_file(pub));
    return key;
}

std::string SigningKey::sign(const fs::path& file, bool legacy) const {
    const auto signature = fs::path(file.string() + ".minisig");
    std::vector<std::string> args{"-S", "-q", "-s", secret.string(), "-m", file.string(), "-x", signature.string(),
                                  "-t", "file:" + file.filename().string()};
    if (legacy) {
        args.insert(args.begin() + 1, "-l");
    }
    run(MINISIGN_PROGRAM, args);
    return read_file(signature);
}

TestAuthority TestAuthority::make(const fs::path& dir) {
    TestAuthority authority{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
    const auto ca_key = (dir / "ca.key").string();
    const auto request = (dir / "server.csr").string();
    const auto extensions = dir / "server.ext";
    write_file(extensions, "subjectAltName=IP:127.0.0.1\n");
    run(OPENSSL_PROGRAM, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                          "-keyout", ca_key, "-out", authority.ca_file.string(), "-days", "2", "-subj",
                          "/CN=Harbix updater test authority"});
    run(OPENSSL_PROGRAM, {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                          authority.server_key.string(), "-out", request, "-subj", "/CN=127.0.0.1"});
    run(OPENSSL_PROGRAM, {"x509", "-req", "-in", request, "-CA", authority.ca_file.string(), "-CAkey", ca_key,
                          "-CAcreateserial", "-out", authority.server_certificate.string(), "-days", "2", "-extfile",
                          extensions.string()});
    return authority;
}

TlsServer::TlsServer(const TestAuthority& authority, int port)
    : m_server(authority.server_certificate.c_str(), authority.server_key.c_str()) {
    if (!m_server.is_valid()) {
        throw std::runtime_error("the test certificate does not load");
    }
    m_port = port == 0 ? m_server.bind_to_any_port("127.0.0.1") : (m_server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (m_port <= 0) {
        throw std::runtime_error("cannot bind a test server on 127.0.0.1");
    }
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) {
        std::this_thread::yield();
    }
}

TlsServer::~TlsServer() {
    m_server.stop();
    m_thread.join();
}

std::string TlsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(m_port) + path;
}

fs::path program_in(const fs::path& folder) { return folder / app::updater::install_layout().program; }

fs::path make_release_folder(const fs::path& parent, const std::string& name, const std::string& version) {
    const auto folder = parent / name;
    write_file(program_in(folder), "#!/bin/sh\n[ \"$1\" = --version ] && echo " + version + "\n", fs::perms(0755));
    write_file(folder / "resources" / "README", "bundled resources of " + version + "\n");
    write_file(folder / "icons" / "32x32.png", "icon " + version);
    write_file(folder / "harbix.desktop", "[Desktop Entry]\nName=Qelvo AI 工具箱\n");
    write_file(folder / "install.sh", "#!/bin/sh\n", fs::perms(0755));
    // What else this platform's layout requires (macOS: Contents/Info.plist, Contents/Resources/).
    for (const auto& entry : app::updater::install_layout().required) {
        if (entry.ends_with('/')) {
            fs::create_directories(folder / entry);
        } else if (!fs::exists(folder / entry)) {
            write_file(folder / entry, entry + " of " + version + "\n");
        }
    }
    return folder;
}

fs::path pack(const fs::path& folder, const fs::path& archive) {
    run("tar", {"-czf", archive.string(), "-C", folder.parent_path().string(), folder.filename().string()});
    return archive;
}

std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    entries["."] = std::to_string(static_cast<int>(fs::status(folder).permissions()));
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto status = entry.symlink_status();
        std::string description = std::to_string(static_cast<int>(status.permissions())) + " ";
        if (fs::is_symlink(status)) {
            description += "link " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_directory(status)) {
            description += "folder";
        } else {
            description += "file " + read_file(entry.path());
        }
        entries[fs::relative(entry.path(), folder).string()] = description;
    }
    return entries;
}

}  // namespace update_test
