#pragma once

#include <filesystem>
#include <string>

#include "sys/process.hpp"

namespace testsupport {

/// A real proxy program from the system's packages, listening on
/// 127.0.0.1:port until destruction. Construction throws when the program
/// cannot be started or does not start listening.
class ProxyProcess {
public:
    /// tinyproxy, an HTTP proxy, logging every request into its log file.
    [[nodiscard]] static ProxyProcess tinyproxy(int port);
    /// microsocks, a SOCKS5 proxy whose outgoing connections leave from
    /// `outgoing_address` (so a server can tell them from direct ones).
    [[nodiscard]] static ProxyProcess microsocks(int port, const std::string& outgoing_address = "127.0.0.1");

    ProxyProcess(ProxyProcess&&) = default;
    ProxyProcess& operator=(ProxyProcess&&) = default;
    ~ProxyProcess();

    [[nodiscard]] int port() const { return m_port; }
    /// What the proxy has logged so far (tinyproxy only; empty otherwise).
    [[nodiscard]] std::string log() const;

private:
    ProxyProcess(sys::Child child, int port, std::filesystem::path dir);

    sys::Child m_child;
    int m_port;
    std::filesystem::path m_dir;
};

}  // namespace testsupport
