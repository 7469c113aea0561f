#pragma once

#include <filesystem>
#include <optional>

namespace app {

/// The user's home folder as this process was given it (HOME); nothing when
/// it is unset. The only place that reads it: everything else takes the value.
[[nodiscard]] std::optional<std::filesystem::path> home_from_environment();

}  // namespace app
