#pragma once

#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace engine {

/// The relay's root address, from the address the user gave: white space
/// trimmed, "https://" put in front when no "scheme://" starts it, trailing
/// "/" dropped, then one trailing "/v1", then trailing "/" again. So the
/// address a relay's page shows ("https://r.example/v1") and the bare one
/// give the same root; each tool adds the path it needs. Fails with the
/// sentence the user sees: nothing given, a scheme other than http or https,
/// no host, or white space (or bytes that are not UTF-8) inside.
[[nodiscard]] common::Expected<std::string, std::string> relay_root(std::string_view address);

/// The name a relay's entries get in the tools' files, from its root's host
/// (and port): lower-case letters and digits, every other run of characters
/// one '-', none at either end, at most 63 characters; "relay" when nothing
/// is left. "https://API.Relay.example:8443/x" gives "api-relay-example-8443".
[[nodiscard]] std::string relay_id(std::string_view root);

}  // namespace engine
