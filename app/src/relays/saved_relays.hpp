#pragma once

// The user's saved relays: a list in Harbix's configuration folder
// ("relays.json", 0600), each relay with a stable id, a name, its root, its
// models and where its key lives. The list never holds a key.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"
#include "json.hpp"
#include "relays/relay_keys.hpp"

namespace app::relays {

struct SavedRelay {
    /// Stable, unique, made from the host: lowercase letters, digits and
    /// "-", so it serves as a provider id in any tool's file.
    std::string id;
    /// The host unless the user renamed it.
    std::string name;
    /// The relay root (`engine::relay_root`).
    std::string root;
    /// The models the relay offered when last asked.
    std::vector<std::string> models;
    /// The model chosen for it; empty when none.
    std::string model;
    KeyPlace key_place = KeyPlace::keychain;
    /// What the last check of it found; null when never checked.
    Json check;
};

struct SavedRelayWithKey {
    SavedRelay relay;
    std::string key;
};

/// What `save` is given: an address already made a root, a key, and what
/// else the user chose (nothing keeps what a saved relay had).
struct RelayToSave {
    std::string root;
    std::string key;
    std::optional<std::string> name;
    std::optional<std::vector<std::string>> models;
    std::optional<std::string> model;
};

struct SaveOutcome {
    SavedRelay relay;
    /// False when a relay of the same root was saved already and was updated.
    bool created = false;
    /// Set when the key could not go to the keychain (see `StoredKey`).
    std::optional<std::string> key_notice;
};

/// A relay a tool's file already points at, from before relays were saved.
struct EarlierRelay {
    std::string root;
    std::string key;
    std::string model;
};

/// The id for a relay at `root`: its host (the port's digits after a "-"
/// when one is given), lowercased, every run of other characters made one
/// "-"; a name a tool keeps for itself gets "-relay"; "-2", "-3", ... when
/// taken.
[[nodiscard]] std::string relay_id_for(std::string_view root, const std::vector<SavedRelay>& saved);

/// The host (and port) of a root, as a saved relay's first name.
[[nodiscard]] std::string host_of_root(std::string_view root);

class SavedRelays {
public:
    SavedRelays(std::filesystem::path folder, RelayKeys keys);

    [[nodiscard]] const std::filesystem::path& list_path() const { return m_list_path; }

    /// The saved relays in the order they were saved; an empty list when
    /// none was. Fails when the list cannot be read.
    [[nodiscard]] common::Expected<std::vector<SavedRelay>, std::string> list() const;

    /// Saves a relay (or updates the one saved with the same root) and puts
    /// its key away.
    [[nodiscard]] common::Expected<SaveOutcome, std::string> save(const RelayToSave& relay);

    /// Gives relay `id` a new name (trimmed; 1 to 64 characters, no control characters).
    [[nodiscard]] common::Expected<SavedRelay, std::string> rename(std::string_view id, std::string_view name);

    /// Takes relay `id` off the list and erases its key; what was removed.
    [[nodiscard]] common::Expected<SavedRelay, std::string> remove(std::string_view id);

    /// Relay `id` with its key read back.
    [[nodiscard]] common::Expected<SavedRelayWithKey, std::string> find(std::string_view id);

    /// Keeps what a check of relay `id` found: its models (when the check
    /// got them) and the summary. A relay removed meanwhile is no failure.
    [[nodiscard]] common::Expected<common::Done, std::string> record_check(
        std::string_view id, const std::optional<std::vector<std::string>>& models, const Json& check);

    /// Once per list: adds each earlier relay whose root is not saved yet,
    /// with its key, and marks the list so that this never happens again.
    [[nodiscard]] common::Expected<common::Done, std::string> adopt_earlier_relays_once(
        const std::vector<EarlierRelay>& earlier);

private:
    struct Stored;
    [[nodiscard]] common::Expected<Stored, std::string> load() const;
    [[nodiscard]] common::Expected<common::Done, std::string> write(const Stored& stored) const;

    std::filesystem::path m_folder;
    std::filesystem::path m_list_path;
    RelayKeys m_keys;
};

/// The saved relays of the user whose home is `home`: the list in
/// `config_folder(home)`, keys in the system keychain or beside the list.
[[nodiscard]] SavedRelays saved_relays_of(const std::filesystem::path& home);

/// Looks up saved relay `id` of the user whose home is `home`, its key read
/// back; fails with the sentence the user sees ("没有这个中转站:" + id when
/// none is saved under it).
[[nodiscard]] common::Expected<SavedRelayWithKey, std::string> find_saved_relay(const std::filesystem::path& home,
                                                                               std::string_view id);

/// The answer form of a saved relay (never a key): id, name, host, relay,
/// models, model, key_in, check.
[[nodiscard]] Json to_json(const SavedRelay& relay);

}  // namespace app::relays
