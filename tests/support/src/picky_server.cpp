#include "testsupport/picky_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "testsupport/sockets.hpp"

namespace testsupport {

PickyServer::PickyServer(std::string allowed_source)
    : m_allowed(std::move(allowed_source)), m_socket(cloexec_socket(AF_INET, SOCK_STREAM)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!m_socket.valid() || ::bind(m_socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_socket.get(), 64) != 0 ||
        ::getsockname(m_socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::system_error(errno, std::generic_category(), "picky server");
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

PickyServer::~PickyServer() {
    m_stop.store(true);
    m_thread.join();
}

std::string PickyServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void PickyServer::serve() {
    while (!m_stop.load()) {
        pollfd waiting{m_socket.get(), POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0) {
            continue;
        }
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        sys::Fd connection(cloexec_accept(m_socket.get(), reinterpret_cast<sockaddr*>(&peer), &length));
        if (!connection.valid()) {
            continue;
        }
        char source[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, source, sizeof source);
        if (m_allowed != source) {
            continue;  // closing unanswered: the client sees an empty reply
        }
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd readable{connection.get(), POLLIN, 0};
            if (::poll(&readable, 1, 5000) <= 0) {
                break;
            }
            const auto got = ::read(connection.get(), buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            request.append(buffer, static_cast<std::size_t>(got));
        }
        const std::string reply = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        if (::send(connection.get(), reply.data(), reply.size(), no_sigpipe) == static_cast<ssize_t>(reply.size())) {
            m_answered.fetch_add(1);
        }
    }
}

}  // namespace testsupport
