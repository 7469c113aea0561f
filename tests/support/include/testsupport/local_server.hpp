#pragma once

#include <httplib.h>

#include <cstdint>
#include <string>
#include <thread>

#include "sys/fd.hpp"

namespace testsupport {

/// An HTTP server on 127.0.0.1 on a port of its own, serving on a thread of
/// its own from construction until destruction. Add routes through `http()`
/// before the first request.
class LocalServer {
public:
    LocalServer();
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    httplib::Server& http() { return m_server; }
    [[nodiscard]] int port() const { return m_port; }
    /// "http://127.0.0.1:PORT" followed by the path.
    [[nodiscard]] std::string url(const std::string& path = "") const;

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

/// A port on 127.0.0.1 that accepts connections into its backlog but never
/// reads or answers: every request to it runs into its time limit.
class SilentListener {
public:
    /// On the given port, or on a free one when it is 0.
    explicit SilentListener(int port = 0);
    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] std::string url(const std::string& path = "") const;

private:
    sys::Fd m_socket;
    int m_port = 0;
};

/// A port on 127.0.0.1 that nothing listens on right now: connections to it
/// are refused, and a server of the test may take it.
[[nodiscard]] int unused_port();

/// Waits until something accepts connections on 127.0.0.1:port; false when
/// nothing did within the wait.
[[nodiscard]] bool wait_for_port(int port, std::chrono::milliseconds wait = std::chrono::seconds(20));

}  // namespace testsupport
