#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "sys/fd.hpp"

namespace testsupport {

/// An HTTP server on 127.0.0.1 that answers 401 only to connections coming
/// from `allowed_source` and hangs up on every other one without a word. A
/// relay that only a proxy with that outgoing address can reach.
class PickyServer {
public:
    explicit PickyServer(std::string allowed_source);
    ~PickyServer();
    PickyServer(const PickyServer&) = delete;
    PickyServer& operator=(const PickyServer&) = delete;

    [[nodiscard]] std::string url(const std::string& path = "") const;
    /// How many requests it has answered.
    [[nodiscard]] int answered() const { return m_answered.load(); }

private:
    void serve();

    std::string m_allowed;
    sys::Fd m_socket;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_answered{0};
    std::thread m_thread;
};

}  // namespace testsupport
