#include "testsupport/proxy_process.hpp"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "testsupport/local_server.hpp"

namespace testsupport {
namespace {

std::filesystem::path make_temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "harbix-proxy-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder for a proxy");
    }
    return pattern;
}

sys::Child start(const sys::Command& command, int port) {
    auto child = sys::Child::spawn(command);
    if (!child) {
        throw std::runtime_error("cannot start " + command.program + ": " + child.error());
    }
    if (!wait_for_port(port)) {
        throw std::runtime_error(command.program + " did not listen on port " + std::to_string(port));
    }
    return std::move(child).value();
}

}  // namespace

ProxyProcess::ProxyProcess(sys::Child child, int port, std::filesystem::path dir)
    : m_child(std::move(child)), m_port(port), m_dir(std::move(dir)) {}

ProxyProcess::~ProxyProcess() {
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}

ProxyProcess ProxyProcess::tinyproxy(int port) {
    auto dir = make_temp_dir();
    {
        std::ofstream config(dir / "tinyproxy.conf");
        config << "Port " << port << "\n"
               << "Listen 127.0.0.1\n"
               << "Timeout 30\n"
               << "LogFile \"" << (dir / "tinyproxy.log").string() << "\"\n"
               << "LogLevel Connect\n"
               << "MaxClients 50\n"
               << "Allow 127.0.0.1\n";
    }
    // -d keeps it in the foreground, so it stays our child and dies with us.
    sys::Command command{"tinyproxy", {"-d", "-c", (dir / "tinyproxy.conf").string()}, {}, std::nullopt};
    return ProxyProcess(start(command, port), port, std::move(dir));
}

ProxyProcess ProxyProcess::microsocks(int port, const std::string& outgoing_address) {
    sys::Command command{"microsocks", {"-i", "127.0.0.1", "-p", std::to_string(port), "-b", outgoing_address},
                         {}, std::nullopt};
    return ProxyProcess(start(command, port), port, {});
}

std::string ProxyProcess::log() const {
    if (m_dir.empty()) {
        return {};
    }
    std::ifstream file(m_dir / "tinyproxy.log");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace testsupport
