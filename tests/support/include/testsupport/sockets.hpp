#pragma once

#include <fcntl.h>
#include <sys/socket.h>

namespace testsupport {

/// A socket that no child process inherits. macOS has neither SOCK_CLOEXEC
/// nor accept4(): the flag is set afterwards there, which is enough for a
/// test's own servers.
inline int cloexec_socket(int domain, int type) {
#ifdef SOCK_CLOEXEC
    return ::socket(domain, type | SOCK_CLOEXEC, 0);
#else
    const int fd = ::socket(domain, type, 0);
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
#endif
}

/// accept() whose connection no child process inherits, and whose writes to
/// a peer that has gone fail with EPIPE instead of raising SIGPIPE (send it
/// with `no_sigpipe`); macOS says the latter per socket.
inline int cloexec_accept(int listener, sockaddr* peer, socklen_t* length) {
#ifdef SOCK_CLOEXEC
    return ::accept4(listener, peer, length, SOCK_CLOEXEC);
#else
    const int fd = ::accept(listener, peer, length);
    if (fd >= 0) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &yes, sizeof yes);
    }
    return fd;
#endif
}

#ifdef MSG_NOSIGNAL
inline constexpr int no_sigpipe = MSG_NOSIGNAL;
#else
inline constexpr int no_sigpipe = 0;  // SO_NOSIGPIPE, set by cloexec_accept
#endif

}  // namespace testsupport
