/*
 * Decodes minisign keys and signatures and verifies an update archive against them using
 * libsodium. `read_public_key` and `read_signature` turn text into fixed-size fields, which
 * `check_signer` compares before any costly work. The archive is hashed piece by piece through
 * `ArchiveHash`, and `verify_digest` then checks one signature over that hash and a second over
 * the trusted comment. `verify_file` runs the whole chain for a file on disk.
 */
#include "updater/minisign.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "sys/fd.hpp"
#include "sys/process.hpp"

namespace app::updater {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";
/// Far more than any real signature file (four short lines).
constexpr std::size_t longest_signature_text = 4096;

bool sodium_ready() {
    // `sodium_init` returns 1 when the library is already initialised, so just negative results
    // are failures. The static keeps the first outcome for the life of the process.
    static const bool ready = ::sodium_init() >= 0;
    return ready;
}

std::optional<std::string> from_base64(std::string_view text) {
    // Room for the largest possible result: 56 characters get 45 bytes, though a 42-byte key fills
    // fewer. The buffer is cut to the real length afterwards.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    // With no ignore set and no end pointer, a stray space or line break anywhere makes the
    // decoding fail instead of ending it early.
    if (::sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                            nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

/// The text's lines without their line ends ("\n" or "\r\n"); a final line
/// end does not start another line.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into `text`, whose storage must outlive them. "a\r\n\nb\n" gives "a", "" and
    // "b": empty lines in the middle count.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        // Without this exit, `npos + 1` would wrap to 0, nothing would be removed and the loop
        // would not end.
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
    // Reads N bytes without a check, so callers verify the decoded length first.
    std::memcpy(to.data(), from.data(), N);
}

common::Unexpected<std::string> not_a_key() {
    return common::Unexpected{std::string("The updater public key is not a minisign public key.")};
}

common::Unexpected<std::string> not_a_signature() {
    return common::Unexpected{std::string("The update signature is not a minisign signature.")};
}

/// Feeds the file to the check in pieces; fails on anything but a regular
/// file of at most `max_size` bytes.
template <class Consume>
common::Expected<common::Done, std::string> read_file(const std::filesystem::path& file, std::uint64_t max_size,
                                                      Consume&& consume) {
    // `O_NOFOLLOW` refuses a link as the last component, and `O_NONBLOCK` keeps the open from
    // hanging on a pipe with no writer. The type and size are then taken from the open descriptor,
    // so they describe the very file that is read.
    sys::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0) {
        return common::Unexpected{"Cannot read the update archive: " + sys::error_text(errno)};
    }
    if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > max_size) {
        return common::Unexpected{std::string("The update archive is not a regular file within the size limit.")};
    }
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        // A signal interrupted the read before any data arrived; nothing was lost, so it is
        // repeated.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return common::Unexpected{"Cannot read the update archive: " + sys::error_text(errno)};
        }
        if (got == 0) {
            return common::Done{};
        }
        consume(buffer.data(), static_cast<std::size_t>(got));
    }
}

}  // namespace

common::Expected<PublicKey, std::string> read_public_key(std::string_view setting) {
    if (!sodium_ready() || setting.size() > longest_signature_text) {
        return not_a_key();
    }
    const auto text = from_base64(setting);
    if (!text) {
        return not_a_key();
    }
    const auto lines = lines_of(*text);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix)) {
        return not_a_key();
    }
    const auto key = from_base64(lines[1]);
    // The 42 bytes are a 2-byte algorithm mark, an 8-byte key id and the 32-byte key, which gives
    // the offsets 2 and 10 below.
    if (!key || key->size() != 42 || key->compare(0, 2, "Ed") != 0) {
        return not_a_key();
    }
    PublicKey result;
    copy_bytes(result.key_id, std::string_view(*key).substr(2, 8));
    copy_bytes(result.key, std::string_view(*key).substr(10, 32));
    return result;
}

common::Expected<Signature, std::string> read_signature(std::string_view text) {
    if (!sodium_ready() || text.size() > longest_signature_text) {
        return not_a_signature();
    }
    // Declared outside the branch because `text`, and later `lines`, may point into it until the
    // function returns.
    std::string decoded;
    // Base64 has no space or colon, so an encoded text cannot be mistaken for the plain form.
    if (!text.starts_with(untrusted_prefix)) {
        auto bytes = from_base64(text);
        if (!bytes) {
            return not_a_signature();
        }
        decoded = std::move(*bytes);
        text = decoded;
    }
    const auto lines = lines_of(text);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix)) {
        return not_a_signature();
    }
    const auto signature = from_base64(lines[1]);
    const auto global = from_base64(lines[3]);
    // 74 bytes are a 2-byte algorithm mark, an 8-byte key id and a 64-byte signature; the global
    // signature is a bare 64 bytes.
    if (!signature || signature->size() != 74 || !global || global->size() != 64) {
        return not_a_signature();
    }
    Signature result;
    const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
    // The legacy form is still parsed here; `check_signer` refuses it with a message that says
    // why.
    if (algorithm == "ED") {
        result.prehashed = true;
    } else if (algorithm == "Ed") {
        result.prehashed = false;
    } else {
        return common::Unexpected{std::string("The update signature uses an algorithm the updater does not know.")};
    }
    copy_bytes(result.key_id, std::string_view(*signature).substr(2, 8));
    copy_bytes(result.signature, std::string_view(*signature).substr(10, 64));
    // The prefix, including its final space, is left out because the global signature covers just
    // the text after it.
    result.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    copy_bytes(result.global_signature, *global);
    return result;
}

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
    // minisign prints the id as a little-endian 64-bit number.
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // Walks from the last byte to the first: an id stored as 01 followed by seven zero bytes
    // prints as "0000000000000001".
    for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) {
        text += digits[*it >> 4];
        text += digits[*it & 0xf];
    }
    return text;
}

common::Expected<common::Done, std::string> check_signer(const PublicKey& key, const Signature& signature) {
    if (!signature.prehashed) {
        return common::Unexpected{std::string(
            "The update signature is in minisign's legacy form, which the updater does not accept; releases are "
            "signed over the archive's hash (minisign's default).")};
    }
    // The id is a label that picks out a wrong key early with a clear message. Proof of the signer
    // comes from the checks in `verify_digest`.
    if (signature.key_id != key.key_id) {
        return common::Unexpected{"The update was signed with another key (key id " + key_id_text(signature.key_id) +
                                  ") than the updater's (key id " + key_id_text(key.key_id) + ")."};
    }
    return common::Done{};
}

// Defined here so that the header does not need libsodium's types.
struct ArchiveHash::State {
    crypto_generichash_state state;
};

ArchiveHash::ArchiveHash() : m_state(std::make_unique<State>()) {
    (void)sodium_ready();
    // A null key of length 0 selects plain, unkeyed hashing. The output length is fixed at this
    // point and must match the one passed in `finish`.
    crypto_generichash_init(&m_state->state, nullptr, 0, crypto_generichash_BYTES_MAX);
}

// Must stay in this file: `unique_ptr` can delete `State` only where the type is complete.
ArchiveHash::~ArchiveHash() = default;

void ArchiveHash::add(std::string_view piece) {
    crypto_generichash_update(&m_state->state, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
}

std::array<std::uint8_t, 64> ArchiveHash::finish() {
    static_assert(crypto_generichash_BYTES_MAX == 64);
    std::array<std::uint8_t, 64> digest{};
    crypto_generichash_final(&m_state->state, digest.data(), digest.size());
    return digest;
}

common::Expected<common::Done, std::string> verify_digest(const PublicKey& key, const Signature& signature,
                                                          const std::array<std::uint8_t, 64>& digest) {
    if (!sodium_ready()) {
        return common::Unexpected{std::string("The signature library could not be initialised.")};
    }
    // Repeated here so that a caller who skipped the early check still cannot get a legacy or
    // foreign signature past this point.
    if (auto signer = check_signer(key, signature); !signer) {
        return signer;
    }
    // The signed message is the 64-byte digest itself, not the archive's bytes.
    if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) != 0) {
        return common::Unexpected{std::string("The update archive's signature does not match the updater's public key.")};
    }
    // The global signature covers the 64 signature bytes followed by the comment, so a
    // 20-character comment makes an 84-byte message. This ties the comment to this signature; one
    // copied from another release fails.
    std::vector<unsigned char> signed_comment(signature.signature.begin(), signature.signature.end());
    signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                    key.key.data()) != 0) {
        return common::Unexpected{std::string("The trusted comment of the update signature is not signed by the updater's key.")};
    }
    return common::Done{};
}

common::Expected<common::Done, std::string> verify_file(const PublicKey& key, const Signature& signature,
                                                        const std::filesystem::path& file, std::uint64_t max_size) {
    // Runs before the file is opened, so a wrong key costs no reading or hashing.
    if (auto signer = check_signer(key, signature); !signer) {
        return signer;
    }
    ArchiveHash hash;
    auto read = read_file(file, max_size, [&](const unsigned char* data, std::size_t length) {
        hash.add(std::string_view(reinterpret_cast<const char*>(data), length));
    });
    if (!read) {
        return common::Unexpected{std::move(read).error()};
    }
    return verify_digest(key, signature, hash.finish());
}

}  // namespace app::updater
