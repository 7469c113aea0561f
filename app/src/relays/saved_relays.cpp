/*
 * Keeps the saved relays as one JSON file and passes their keys to RelayKeys, so the list itself
 * records only the place of each key. A change takes the lock, loads the list afresh, edits it in
 * memory and writes it back whole; list and find read without the lock. Keys are stored before the
 * list that names them is written, and remove erases a key only after the list without it is
 * written. Relays are told apart by root when saved and by id afterwards.
 */
#include "relays/saved_relays.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <thread>

#include "common/utf8.hpp"
#include "config_writer/backups.hpp"
#include "config_writer/config_file.hpp"
#include "config_writer/safe_write.hpp"
#include "relays/config_folder.hpp"
#include "sys/fd.hpp"
#include "sys/process.hpp"

namespace app::relays {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t largest_list = 1 << 20;
constexpr std::size_t most_relays = 200;
constexpr std::size_t most_models = 2000;
// Counted in code points, not bytes. The sentence in checked_name spells the number out, so the
// two change together.
constexpr std::size_t longest_name = 64;
// Limits the part of an id made from the host; suffixes come on top, and is_valid_id leaves 8 more
// characters for them.
constexpr std::size_t longest_id = 48;
/// Longer than the keychain's patience: a change waits for another one that
/// is held up by an unlock prompt.
constexpr std::chrono::seconds lock_patience{60};
/// Backups of the list kept beside it; it holds no key, so older ones just go.
const config_writer::Retention list_retention{5, std::chrono::hours(24 * 30)};

/// Provider ids the tools keep for themselves or earlier versions wrote:
/// a relay never takes one, so its entries never clash with theirs.
constexpr std::array<std::string_view, 9> reserved_ids{"custom",   "openai",   "anthropic", "ollama", "lmstudio",
                                                       "oss",      "openrouter", "google",  "gemini"};

const char* const list_unreadable = "读不到已保存的中转站列表:";
const char* const list_unwritable = "保存中转站列表失败:";
const char* const busy = "另一个 Harbix 窗口正在改中转站列表,请稍后再试。";

std::string no_such_relay(std::string_view id) { return "没有这个中转站:" + std::string(id); }

/// One change of the saved relays at a time, across processes, for the
/// whole change (key and list): a lock file in the folder, held by flock,
/// which the kernel drops when its holder dies.
class ChangeLock {
public:
    // The caller keeps the returned object alive until its list is written, since the lock lasts
    // only as long as the descriptor stays open.
    static common::Expected<ChangeLock, std::string> acquire(const fs::path& folder) {
        const fs::path path = folder / ".relays.lock";
        // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
        // O_CLOEXEC keeps the descriptor out of programs started meanwhile, which would otherwise
        // go on holding the lock.
        sys::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid()) return common::fail(list_unwritable + path.string() + ": " + sys::error_text(errno));
        const auto deadline = std::chrono::steady_clock::now() + lock_patience;
        // Tries without blocking and sleeps 50 ms between tries, because a blocking flock could
        // not give up at the deadline.
        while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) break;  // a file system without locks: go on unlocked
            if (std::chrono::steady_clock::now() > deadline) return common::fail(busy);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return ChangeLock(std::move(fd));
    }

private:
    explicit ChangeLock(sys::Fd fd) : m_fd(std::move(fd)) {}
    sys::Fd m_fd;
};

/// Creates Harbix's folder (and any missing parent) owner-only.
common::Expected<common::Done, std::string> make_folder(const fs::path& folder) {
    struct stat info {};
    // stat follows links, so a link to a directory counts as the folder being there. Its
    // permissions are left as they are.
    if (::stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return common::Done{};
        return common::fail(list_unwritable + folder.string() + ": " + sys::error_text(ENOTDIR));
    }
    // Works upwards first: with neither /a nor /a/b there, /a is made and then /a/b. The
    // comparison ends the recursion at the root directory, whose parent path is itself.
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        auto parent = make_folder(folder.parent_path());
        if (!parent) return parent;
    }
    // EEXIST is accepted because another process may create the folder between the stat and this
    // call.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return common::fail(list_unwritable + folder.string() + ": " + sys::error_text(errno));
    }
    return common::Done{};
}

bool is_id_character(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool is_valid_id(std::string_view id) {
    // Up to 48 + 8 = 56 characters. A full-length host part with "-200" behind it has 52 and still
    // passes, so ids made by relay_id_for can be read back.
    return !id.empty() && id.size() <= longest_id + 8 && id.front() != '-' && id.back() != '-' &&
           std::all_of(id.begin(), id.end(), [](char c) { return is_id_character(c) || c == '-'; });
}

std::optional<std::string> text_member(const Json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

/// A relay as the list holds it; nothing for an entry that is not one of ours.
std::optional<SavedRelay> relay_from(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    SavedRelay relay;
    auto id = text_member(entry, "id");
    auto root = text_member(entry, "root");
    // Only id and root are required; each other member falls back to a default when it is missing
    // or of the wrong type.
    if (!id || !is_valid_id(*id) || !root || root->empty()) return std::nullopt;
    relay.id = std::move(*id);
    relay.root = std::move(*root);
    relay.name = text_member(entry, "name").value_or(host_of_root(relay.root));
    relay.model = text_member(entry, "model").value_or("");
    // A missing or unknown place counts as the keychain, so read will look there.
    relay.key_place = key_place_from_name(text_member(entry, "key_in").value_or("")).value_or(KeyPlace::keychain);
    if (const auto models = entry.find("models"); models != entry.end() && models->is_array()) {
        for (const auto& model : *models) {
            if (model.is_string() && relay.models.size() < most_models) relay.models.push_back(model.get<std::string>());
        }
    }
    if (const auto check = entry.find("check"); check != entry.end() && check->is_object()) relay.check = *check;
    return relay;
}

// The member names have to match those relay_from looks up; a name changed on one side alone would
// be lost at the next load.
Json stored_form(const SavedRelay& relay) {
    return Json{{"id", relay.id},       {"name", relay.name},   {"root", relay.root},
                {"models", relay.models}, {"model", relay.model}, {"key_in", key_place_name(relay.key_place)},
                {"check", relay.check}};
}

auto find_by_id(std::vector<SavedRelay>& relays, std::string_view id) {
    return std::find_if(relays.begin(), relays.end(), [&](const SavedRelay& relay) { return relay.id == id; });
}

// Compares the exact text, so callers need to pass roots in one settled spelling for a relay to be
// found again.
auto find_by_root(std::vector<SavedRelay>& relays, std::string_view root) {
    return std::find_if(relays.begin(), relays.end(), [&](const SavedRelay& relay) { return relay.root == root; });
}

/// A name the user typed: trimmed, 1 to `longest_name` characters, none a control character.
common::Expected<std::string, std::string> checked_name(std::string_view typed) {
    // Checked first, since the steps below treat the bytes as UTF-8 text.
    if (!common::utf8::is_valid(typed)) return common::fail("这个名字里有看不懂的字符,请换一个。");
    const std::string name(common::utf8::trim(typed));
    if (name.empty()) return common::fail("请给中转站起个名字。");
    std::size_t characters = 0;
    bool control = false;
    common::utf8::for_each_code_point(name, [&](char32_t c) {
        ++characters;
        // Covers 0x00 to 0x1F, then 0x7F to 0x9F; 0xA0 and above pass.
        control = control || c < 0x20 || (c >= 0x7f && c < 0xa0);
    });
    if (control) return common::fail("这个名字里有看不见的字符,请换一个。");
    // 64 Chinese characters take 192 bytes in UTF-8 and still fit, because code points are
    // counted.
    if (characters > longest_name) return common::fail("名字太长了,请用 64 个字以内。");
    return name;
}

}  // namespace

// Keeps the port and drops user info: u@HOST:80/v1 is cut to u@HOST:80, then HOST:80, and comes
// back as host:80.
std::string host_of_root(std::string_view root) {
    std::string_view rest = root;
    if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
    // The path goes before the search for '@', so an '@' inside the path is not taken for the end
    // of the user info.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    std::string host(rest);
    // Lowers ASCII letters only, whatever the locale. relay_id_for depends on it, because
    // is_id_character refuses capitals.
    std::transform(host.begin(), host.end(), host.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return host;
}

// Builds an id from the host that is free among `saved`: host.a:80 becomes host-a-80, or
// host-a-80-2 when that is taken. Uniqueness holds only against the list passed in, so callers use
// the one loaded under the lock.
std::string relay_id_for(std::string_view root, const std::vector<SavedRelay>& saved) {
    std::string base;
    for (const char c : host_of_root(root)) {
        if (is_id_character(c)) {
            // A run of other characters becomes a single '-', and none is added at the front:
            // "a..b" gives "a-b".
            base += c;
        } else if (!base.empty() && base.back() != '-') {
            base += '-';
        }
    }
    while (!base.empty() && base.back() == '-') base.pop_back();
    if (base.size() > longest_id) {
        // The cut can leave a '-' at the end, which is_valid_id would refuse at the next load, so
        // the end is trimmed again.
        base.resize(longest_id);
        while (!base.empty() && base.back() == '-') base.pop_back();
    }
    // Reached when the host has no ASCII letter or digit at all.
    if (base.empty()) base = "relay";
    // A host named just "openai" gets the id "openai-relay".
    if (std::find(reserved_ids.begin(), reserved_ids.end(), base) != reserved_ids.end()) base += "-relay";
    auto taken = [&](const std::string& id) {
        return std::any_of(saved.begin(), saved.end(), [&](const SavedRelay& relay) { return relay.id == id; });
    };
    std::string id = base;
    // Counting starts at 2, as the plain base stands for the first. The loop ends because the list
    // is finite.
    for (int number = 2; taken(id); ++number) id = base + "-" + std::to_string(number);
    return id;
}

struct SavedRelays::Stored {
    std::vector<SavedRelay> relays;
    // Once true in the file, adopt_earlier_relays_once returns without doing anything.
    bool adopted_earlier = false;
};

SavedRelays::SavedRelays(fs::path folder, RelayKeys keys)
    : m_folder(std::move(folder)), m_list_path(m_folder / "relays.json"), m_keys(std::move(keys)) {}

common::Expected<SavedRelays::Stored, std::string> SavedRelays::load() const {
    auto text = config_writer::read_config_file(m_list_path, largest_list);
    if (!text) return common::fail(list_unreadable + text.error().text());
    Stored stored;
    // No text, or nothing but blanks, is an empty list and not a failure.
    if (!*text || common::utf8::trim(**text).empty()) return stored;
    auto document = parse_bounded(**text);
    // Failing here, instead of going on with an empty list, keeps the next change from overwriting
    // a file that could not be understood.
    if (!document || !document->is_object()) {
        return common::fail(list_unreadable + m_list_path.string() + " 不是 Harbix 的中转站列表");
    }
    if (const auto adopted = document->find("adopted_earlier"); adopted != document->end() && adopted->is_boolean()) {
        stored.adopted_earlier = adopted->get<bool>();
    }
    if (const auto relays = document->find("relays"); relays != document->end() && relays->is_array()) {
        // Unusable entries are passed over without failing the whole load. What is skipped here is
        // also absent from the next write, which starts from this result.
        for (const auto& entry : *relays) {
            auto relay = relay_from(entry);
            // Two entries under one id or root: the first counts.
            if (!relay || stored.relays.size() == most_relays ||
                find_by_id(stored.relays, relay->id) != stored.relays.end() ||
                find_by_root(stored.relays, relay->root) != stored.relays.end()) {
                continue;
            }
            stored.relays.push_back(std::move(*relay));
        }
    }
    return stored;
}

// Replaces the whole list, so `stored` has to come from a load made under the lock still held;
// otherwise another process's change would be lost.
common::Expected<common::Done, std::string> SavedRelays::write(const Stored& stored) const {
    Json relays = Json::array();
    for (const auto& relay : stored.relays) relays.push_back(stored_form(relay));
    const Json document{{"version", 1}, {"adopted_earlier", stored.adopted_earlier}, {"relays", std::move(relays)}};
    auto written = config_writer::safe_write(m_list_path, document.dump(2) + "\n");
    if (!written) return common::fail(list_unwritable + written.error().text());
    // The result is ignored because the list is already saved by now.
    if (*written) (void)config_writer::prune_backups(m_list_path, list_retention, std::chrono::system_clock::now());
    return common::Done{};
}

common::Expected<std::vector<SavedRelay>, std::string> SavedRelays::list() const {
    auto stored = load();
    if (!stored) return common::fail(std::move(stored).error());
    return std::move(stored->relays);
}

// Saving a root that is already listed updates that relay: its id stays, and so do the name,
// models and model when none are given. The key is stored anew each time.
common::Expected<SaveOutcome, std::string> SavedRelays::save(const RelayToSave& given) {
    std::optional<std::string> name;
    if (given.name) {
        auto checked = checked_name(*given.name);
        if (!checked) return common::fail(std::move(checked).error());
        name = std::move(*checked);
    }
    // Has to come before the lock, whose file lives in this folder.
    if (auto made = make_folder(m_folder); !made) return common::fail(std::move(made).error());
    auto lock = ChangeLock::acquire(m_folder);
    if (!lock) return common::fail(std::move(lock).error());
    auto stored = load();
    if (!stored) return common::fail(std::move(stored).error());

    SaveOutcome outcome;
    auto existing = find_by_root(stored->relays, given.root);
    outcome.created = existing == stored->relays.end();
    // The limit stops only new relays; a full list can still have its entries updated.
    if (outcome.created && stored->relays.size() >= most_relays) {
        return common::fail("已经保存了 " + std::to_string(most_relays) + " 个中转站,请先删掉一些。");
    }
    // Works on a copy, so the loaded list stays as it was until the key has been stored.
    SavedRelay relay = outcome.created ? SavedRelay{} : *existing;
    if (outcome.created) {
        relay.id = relay_id_for(given.root, stored->relays);
        relay.root = given.root;
        relay.name = host_of_root(given.root);
    }
    if (name) relay.name = std::move(*name);
    if (given.models) {
        // Keeps the first ones: of 2500 given models, 2000 stay. The minimum also keeps the end
        // iterator within the vector.
        relay.models.assign(given.models->begin(),
                            given.models->begin() + static_cast<std::ptrdiff_t>(std::min(given.models->size(), most_models)));
    }
    if (given.model) relay.model = common::utf8::trim(*given.model);

    // Comes before the write because the list records the place the key went to. If no place takes
    // it, the list file is left untouched.
    auto key = m_keys.store(relay.id, given.key);
    if (!key) return common::fail(std::move(key).error());
    relay.key_place = key->place;
    outcome.key_notice = std::move(key->notice);
    if (outcome.created) {
        // push_back may invalidate `existing`, which is not used again on this path.
        stored->relays.push_back(relay);
    } else {
        *existing = relay;
    }
    auto written = write(*stored);
    if (!written) {
        // A key with no relay in the list would never be found again.
        if (outcome.created) m_keys.erase(relay.id);
        return common::fail(std::move(written).error());
    }
    outcome.relay = std::move(relay);
    return outcome;
}

// Changes only the shown name. The id stays, even if it was made from the host, because the key is
// stored under it.
common::Expected<SavedRelay, std::string> SavedRelays::rename(std::string_view id, std::string_view typed) {
    auto name = checked_name(typed);
    if (!name) return common::fail(std::move(name).error());
    auto lock = ChangeLock::acquire(m_folder);
    if (!lock) return common::fail(std::move(lock).error());
    auto stored = load();
    if (!stored) return common::fail(std::move(stored).error());
    auto relay = find_by_id(stored->relays, id);
    if (relay == stored->relays.end()) return common::fail(no_such_relay(id));
    relay->name = std::move(*name);
    SavedRelay renamed = *relay;
    auto written = write(*stored);
    if (!written) return common::fail(std::move(written).error());
    return renamed;
}

common::Expected<SavedRelay, std::string> SavedRelays::remove(std::string_view id) {
    auto lock = ChangeLock::acquire(m_folder);
    if (!lock) return common::fail(std::move(lock).error());
    auto stored = load();
    if (!stored) return common::fail(std::move(stored).error());
    auto relay = find_by_id(stored->relays, id);
    if (relay == stored->relays.end()) return common::fail(no_such_relay(id));
    // Moved out first, as the erase below shifts the later entries over this slot and the id is
    // still needed for the key.
    SavedRelay removed = std::move(*relay);
    stored->relays.erase(relay);
    auto written = write(*stored);
    if (!written) return common::fail(std::move(written).error());
    // The list no longer names it; a key that could not be erased now is
    // replaced when a relay of that id is saved again.
    m_keys.erase(removed.id);
    return removed;
}

// Reads the key from the place recorded in the list. A relay whose key cannot be read is a
// failure, not a relay with an empty key.
common::Expected<SavedRelayWithKey, std::string> SavedRelays::find(std::string_view id) {
    auto stored = load();
    if (!stored) return common::fail(std::move(stored).error());
    auto relay = find_by_id(stored->relays, id);
    if (relay == stored->relays.end()) return common::fail(no_such_relay(id));
    auto key = m_keys.read(relay->id, relay->key_place);
    if (!key) return common::fail(std::move(key).error());
    return SavedRelayWithKey{std::move(*relay), std::move(*key)};
}

common::Expected<common::Done, std::string> SavedRelays::record_check(
    std::string_view id, const std::optional<std::vector<std::string>>& models, const Json& check) {
    auto lock = ChangeLock::acquire(m_folder);
    if (!lock) return common::fail(std::move(lock).error());
    auto stored = load();
    if (!stored) return common::fail(std::move(stored).error());
    auto relay = find_by_id(stored->relays, id);
    // The relay may have been removed while its check was running; the result is then dropped and
    // nothing is written.
    if (relay == stored->relays.end()) return common::Done{};
    // Without a model list from the check, the models saved earlier stay.
    if (models) {
        relay->models.assign(models->begin(),
                             models->begin() + static_cast<std::ptrdiff_t>(std::min(models->size(), most_models)));
    }
    relay->check = check;
    return write(*stored);
}

// Brings relays set up earlier into the list, at most once per list: the flag is looked at without
// the lock, then again under it.
common::Expected<common::Done, std::string> SavedRelays::adopt_earlier_relays_once(
    const std::vector<EarlierRelay>& earlier) {
    {
        // This first look spares later calls the folder and the lock once the adoption is done.
        auto stored = load();
        if (!stored) return common::fail(std::move(stored).error());
        if (stored->adopted_earlier) return common::Done{};
    }
    if (auto made = make_folder(m_folder); !made) return common::fail(std::move(made).error());
    auto lock = ChangeLock::acquire(m_folder);
    if (!lock) return common::fail(std::move(lock).error());
    auto stored = load();
    if (!stored) return common::fail(std::move(stored).error());
    // Another process may have finished the adoption between the first look and getting the lock.
    if (stored->adopted_earlier) return common::Done{};
    std::vector<std::string> keys_kept;
    for (const auto& relay : earlier) {
        // The list grows inside this loop, so a root that occurs twice in `earlier` is adopted the
        // first time and skipped the second.
        if (relay.key.empty() || find_by_root(stored->relays, relay.root) != stored->relays.end() ||
            stored->relays.size() >= most_relays) {
            continue;
        }
        SavedRelay adopted;
        // Made against the growing list too: two roots on one host get, say, host-a and host-a-2.
        adopted.id = relay_id_for(relay.root, stored->relays);
        adopted.root = relay.root;
        adopted.name = host_of_root(relay.root);
        adopted.model = relay.model;
        if (!relay.model.empty()) adopted.models.push_back(relay.model);
        auto key = m_keys.store(adopted.id, relay.key);
        if (!key) continue;  // not adopted now; the tool's own file still holds it
        adopted.key_place = key->place;
        // Remembered so that a failed write can take back exactly the keys stored by this call.
        keys_kept.push_back(adopted.id);
        stored->relays.push_back(std::move(adopted));
    }
    // Goes into the same write as the relays. It keeps a relay the user removes later from coming
    // back at the next call.
    stored->adopted_earlier = true;
    auto written = write(*stored);
    if (!written) {
        // The flag was not saved either, so a later call starts the adoption again.
        for (const auto& id : keys_kept) m_keys.erase(id);
        return common::fail(std::move(written).error());
    }
    return common::Done{};
}

// Each call builds a new object. Changes through separate objects still exclude one another, since
// each takes flock on a descriptor it opened itself.
SavedRelays saved_relays_of(const fs::path& home) {
    const fs::path folder = config_folder(home);
    return SavedRelays(folder, system_relay_keys(folder));
}

common::Expected<SavedRelayWithKey, std::string> find_saved_relay(const fs::path& home, std::string_view id) {
    return saved_relays_of(home).find(id);
}

// The form for answers, not for the file: the root is called "relay" here and the host is added,
// so relay_from could not read it back. Of the key it gives only the place.
Json to_json(const SavedRelay& relay) {
    return Json{{"id", relay.id},
                {"name", relay.name},
                {"host", host_of_root(relay.root)},
                {"relay", relay.root},
                {"models", relay.models},
                {"model", relay.model},
                {"key_in", key_place_name(relay.key_place)},
                {"check", relay.check}};
}

}  // namespace app::relays
