#include "testsupport/private_network.hpp"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sys/fd.hpp"
#include "sys/process.hpp"

namespace testsupport {

std::string enter_private_network() {
    if (::unshare(CLONE_NEWNET) != 0) {
        return "cannot make a network namespace: " + sys::error_text(errno);
    }
    // A new namespace's loopback starts down.
    sys::Fd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (!socket.valid() || ::ioctl(socket.get(), SIOCGIFFLAGS, &request) != 0) {
        return "cannot read the loopback's flags: " + sys::error_text(errno);
    }
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (::ioctl(socket.get(), SIOCSIFFLAGS, &request) != 0) {
        return "cannot bring the loopback up: " + sys::error_text(errno);
    }
    return {};
}

}  // namespace testsupport
