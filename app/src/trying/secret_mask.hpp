#pragma once

#include <string>
#include <string_view>

namespace app {

/// The text with every word that may be a key replaced by its masked form:
/// words starting "sk-" keep that and their last four characters
/// ("sk-…1234"); other long runs of letters and digits that mix both (20
/// characters or more) keep only their last four ("…1234"). A short
/// "sk-" word is masked whole ("sk-…").
[[nodiscard]] std::string mask_secrets(std::string_view text);

}  // namespace app
