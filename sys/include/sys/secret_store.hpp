#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace sys {

/// One place that keeps secrets by account name. Every failure comes back as
/// an English description that never holds a secret.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    /// Keeps `secret` under `account`, replacing what was kept there.
    [[nodiscard]] virtual common::Expected<common::Done, std::string> store(std::string_view account,
                                                                           std::string_view secret) = 0;
    /// The secret kept under `account`; nothing when none is.
    [[nodiscard]] virtual common::Expected<std::optional<std::string>, std::string> read(std::string_view account) = 0;
    /// Forgets the secret of `account`; one that is not there is fine.
    [[nodiscard]] virtual common::Expected<common::Done, std::string> erase(std::string_view account) = 0;
};

/// The system keychain: the Secret Service over D-Bus (libsecret) on Linux,
/// the login Keychain (Security.framework) on macOS. Entries are marked with
/// `service` and the account, and labelled `label_prefix` + account. Each
/// call waits at most `patience` for the service, a prompt to unlock it
/// included, and fails after that: no bus, no service running, a locked
/// keychain the user does not open, all end in a failure, never a hang.
[[nodiscard]] std::unique_ptr<SecretStore> system_keychain(std::string service, std::string label_prefix,
                                                           std::chrono::milliseconds patience);

/// A JSON file of secrets that only its owner may read or write (0600 in a
/// folder created 0700 when missing), for where no keychain answers. Each
/// change replaces the file in one step (a temporary file, synced, renamed
/// over it); the last secret erased removes the file. Only a regular file is
/// read, never through a link, never blocking, at most 1 MiB; anything else
/// is refused. Callers serialise changes (one writer at a time).
[[nodiscard]] std::unique_ptr<SecretStore> secret_file(std::filesystem::path path);

}  // namespace sys
