#pragma once

#include <compare>
#include <cstdint>

namespace common {

/// A version as three numbers, compared major first.
struct Semver {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;

    friend auto operator<=>(const Semver&, const Semver&) = default;
};

}  // namespace common
