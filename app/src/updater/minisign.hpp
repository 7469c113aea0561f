#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace app::updater {

/// An Ed25519 public key in the minisign format.
struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

/// A minisign signature: over the file's BLAKE2b-512 hash ("ED", what
/// minisign makes by default) or over the file itself ("Ed", the legacy
/// form), plus the trusted comment and the global signature binding that
/// comment to the file's signature.
struct Signature {
    bool prehashed = true;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

/// Reads the update key setting: the two-line public key text (an
/// "untrusted comment:" line, then the key) as one Base64 line. Fails with an
/// English description.
[[nodiscard]] common::Expected<PublicKey, std::string> read_public_key(std::string_view setting);

/// Reads a signature file's text, either as it is (four lines) or Base64
/// encoded as a whole, the way release manifests carry it. Fails with an
/// English description.
[[nodiscard]] common::Expected<Signature, std::string> read_signature(std::string_view text);

/// A key id as minisign prints it: 16 upper-case hexadecimal digits.
[[nodiscard]] std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

/// Checks what can be checked before the archive is fetched: the signature
/// is over the archive's hash (the legacy form would need the whole archive
/// in memory and is refused) and names `key`'s id. Fails with an English
/// description.
[[nodiscard]] common::Expected<common::Done, std::string> check_signer(const PublicKey& key, const Signature& signature);

/// The BLAKE2b-512 hash a prehashed signature covers, fed piece by piece as
/// the archive arrives.
class ArchiveHash {
public:
    ArchiveHash();
    ~ArchiveHash();
    ArchiveHash(const ArchiveHash&) = delete;
    ArchiveHash& operator=(const ArchiveHash&) = delete;
    void add(std::string_view piece);
    /// The hash of everything added; call once.
    [[nodiscard]] std::array<std::uint8_t, 64> finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

/// Checks that the signature was made by `key` over the archive whose hash
/// is `digest`, and over its trusted comment; `check_signer` first. Fails
/// with an English description of the first check that failed.
[[nodiscard]] common::Expected<common::Done, std::string> verify_digest(const PublicKey& key,
                                                                        const Signature& signature,
                                                                        const std::array<std::uint8_t, 64>& digest);

/// `check_signer` and `verify_digest` over a file. Reads only a regular file
/// of at most `max_size` bytes. Fails with an English description of the
/// first check that failed.
[[nodiscard]] common::Expected<common::Done, std::string> verify_file(const PublicKey& key, const Signature& signature,
                                                                      const std::filesystem::path& file,
                                                                      std::uint64_t max_size);

}  // namespace app::updater
