#pragma once

// Where the keys of saved relays live: the system keychain, or, where none
// answers, an owner-only file beside the list. Never in the list itself.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.hpp"
#include "sys/secret_store.hpp"

namespace app::relays {

/// Where one relay's key was put.
enum class KeyPlace { keychain, file };

[[nodiscard]] std::string_view key_place_name(KeyPlace place);
[[nodiscard]] std::optional<KeyPlace> key_place_from_name(std::string_view name);

/// A key just put away.
struct StoredKey {
    KeyPlace place = KeyPlace::keychain;
    /// Set when the keychain did not take it: one sentence for the user
    /// saying where the key went instead, and why.
    std::optional<std::string> notice;
};

class RelayKeys {
public:
    /// `keychain` may be null (no keychain on this system): every key then
    /// goes to `file`, whose path `file_path` names for the user.
    RelayKeys(std::unique_ptr<sys::SecretStore> keychain, std::unique_ptr<sys::SecretStore> file,
              std::filesystem::path file_path);

    /// Puts the key of relay `id` in the keychain, else in the file, and
    /// removes any copy of it from the other place. Fails only when neither
    /// took it, with the sentence the user sees.
    [[nodiscard]] common::Expected<StoredKey, std::string> store(std::string_view id, std::string_view key);

    /// The key of relay `id` from where it was put; a failure sentence when
    /// it cannot be read or is not there.
    [[nodiscard]] common::Expected<std::string, std::string> read(std::string_view id, KeyPlace place);

    /// Removes the key of relay `id` from both places; false when a place
    /// that may hold it could not be asked.
    bool erase(std::string_view id);

private:
    std::unique_ptr<sys::SecretStore> m_keychain;
    std::unique_ptr<sys::SecretStore> m_file;
    std::filesystem::path m_file_path;
};

/// The keys of relays saved in `folder`: the system keychain, and the file
/// "relay-keys.json" there.
[[nodiscard]] RelayKeys system_relay_keys(const std::filesystem::path& folder);

}  // namespace app::relays
