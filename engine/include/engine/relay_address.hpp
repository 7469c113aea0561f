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

}  // namespace engine
