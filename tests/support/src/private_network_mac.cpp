#include "testsupport/private_network.hpp"

namespace testsupport {

std::string enter_private_network() { return "macOS has no network namespaces"; }

}  // namespace testsupport
