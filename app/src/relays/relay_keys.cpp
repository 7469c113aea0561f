/*
 * Keeps each relay's key in one of two secret stores, trying the keychain first and falling back
 * to the file. store reports which place took the key; the caller has to remember it and hand it
 * back to read, which looks in that place alone. Erasing goes to both.
 */
#include "relays/relay_keys.hpp"

#include <chrono>

namespace app::relays {
namespace {

/// Long enough to type a password into the keychain's unlock prompt.
constexpr std::chrono::seconds keychain_patience{30};

}  // namespace

std::string_view key_place_name(KeyPlace place) { return place == KeyPlace::file ? "file" : "keychain"; }

// An unknown name gives nothing, so the caller picks the default.
std::optional<KeyPlace> key_place_from_name(std::string_view name) {
    if (name == "keychain") return KeyPlace::keychain;
    if (name == "file") return KeyPlace::file;
    return std::nullopt;
}

RelayKeys::RelayKeys(std::unique_ptr<sys::SecretStore> keychain, std::unique_ptr<sys::SecretStore> file,
                     std::filesystem::path file_path)
    : m_keychain(std::move(keychain)), m_file(std::move(file)), m_file_path(std::move(file_path)) {}

common::Expected<StoredKey, std::string> RelayKeys::store(std::string_view id, std::string_view key) {
    std::string why = "这台电脑没有系统钥匙串";
    if (m_keychain) {
        auto kept = m_keychain->store(id, key);
        if (kept) {
            // One copy only: an earlier fallback copy goes.
            (void)m_file->erase(id);
            return StoredKey{KeyPlace::keychain, std::nullopt};
        }
        // Used by both endings below: the failure sentence, or the notice that goes with a key
        // kept in the file.
        why = "系统钥匙串没有接收密钥:" + kept.error();
    }
    auto kept = m_file->store(id, key);
    if (!kept) return common::fail("保存密钥失败:" + why + ";也写不进文件:" + kept.error());
    // The keychain refused the new key but may still hold an older one under this id.
    if (m_keychain) (void)m_keychain->erase(id);
    return StoredKey{KeyPlace::file,
                     why + "。密钥改存在只有你自己能读的文件里:" + m_file_path.string()};
}

common::Expected<std::string, std::string> RelayKeys::read(std::string_view id, KeyPlace place) {
    if (place == KeyPlace::keychain && !m_keychain) return common::fail("读不到这个中转站的密钥:这台电脑没有系统钥匙串");
    auto& store = place == KeyPlace::keychain ? *m_keychain : *m_file;
    auto key = store.read(id);
    if (!key) return common::fail("读不到这个中转站的密钥:" + key.error());
    // The store answered, but holds no entry for this id.
    if (!*key) return common::fail("找不到这个中转站的密钥,请重新填入密钥再保存一次。");
    return std::move(**key);
}

bool RelayKeys::erase(std::string_view id) {
    bool erased = static_cast<bool>(m_file->erase(id));
    // The erase stands left of && so that it runs even when the file's erase failed.
    if (m_keychain) erased = static_cast<bool>(m_keychain->erase(id)) && erased;
    return erased;
}

RelayKeys system_relay_keys(const std::filesystem::path& folder) {
    const auto file_path = folder / "relay-keys.json";
    return RelayKeys(sys::system_keychain("harbix", "Harbix 中转站密钥:", keychain_patience), sys::secret_file(file_path),
                     file_path);
}

}  // namespace app::relays
