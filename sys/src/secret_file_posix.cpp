// The fallback for secrets where no keychain answers: one JSON object of
// account -> secret in a file only its owner can open.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <random>

#include <nlohmann/json.hpp>

#include "sys/fd.hpp"
#include "sys/process.hpp"
#include "sys/secret_store.hpp"

namespace sys {
namespace {

namespace fs = std::filesystem;
using Secrets = std::map<std::string, std::string, std::less<>>;

constexpr std::size_t largest_file = 1 << 20;

std::string failure(std::string_view what, const fs::path& path, int error) {
    return std::string(what) + " " + path.string() + ": " + error_text(error);
}

/// Every missing folder on the way, made 0700: what leads to secrets is
/// nobody else's business.
bool make_folders(const fs::path& folder, std::string& why) {
    if (folder.empty()) return true;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return true;
        why = failure("not a folder:", folder, ENOTDIR);
        return false;
    }
    if (folder.has_parent_path() && folder.parent_path() != folder && !make_folders(folder.parent_path(), why)) {
        return false;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = failure("cannot create", folder, errno);
        return false;
    }
    return true;
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

class SecretFile final : public SecretStore {
public:
    explicit SecretFile(fs::path path) : m_path(std::move(path)) {}

    common::Expected<common::Done, std::string> store(std::string_view account, std::string_view secret) override {
        auto secrets = load();
        if (!secrets) return common::fail(std::move(secrets).error());
        (*secrets)[std::string(account)] = std::string(secret);
        return save(*secrets);
    }

    common::Expected<std::optional<std::string>, std::string> read(std::string_view account) override {
        auto secrets = load();
        if (!secrets) return common::fail(std::move(secrets).error());
        const auto found = secrets->find(account);
        if (found == secrets->end()) return std::optional<std::string>();
        return std::optional<std::string>(found->second);
    }

    common::Expected<common::Done, std::string> erase(std::string_view account) override {
        auto secrets = load();
        if (!secrets) return common::fail(std::move(secrets).error());
        const auto found = secrets->find(account);
        if (found == secrets->end()) return common::Done{};
        secrets->erase(found);
        if (secrets->empty()) {
            if (::unlink(m_path.c_str()) != 0 && errno != ENOENT) return common::fail(failure("cannot remove", m_path, errno));
            return common::Done{};
        }
        return save(*secrets);
    }

private:
    common::Expected<Secrets, std::string> load() const {
        Fd fd(::open(m_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd.valid()) {
            if (errno == ENOENT) return Secrets{};
            return common::fail(failure("cannot open", m_path, errno));
        }
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0) return common::fail(failure("cannot read", m_path, errno));
        if (!S_ISREG(info.st_mode)) return common::fail("not a regular file: " + m_path.string());
        if (static_cast<std::uint64_t>(info.st_size) > largest_file) return common::fail("too large: " + m_path.string());
        std::string text;
        char buffer[8192];
        while (text.size() <= largest_file) {
            const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return common::fail(failure("cannot read", m_path, errno));
            if (got == 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        if (text.size() > largest_file) return common::fail("too large: " + m_path.string());
        Secrets secrets;
        if (text.find_first_not_of(" \t\r\n") == std::string::npos) return secrets;
        const auto document = nlohmann::json::parse(text, nullptr, false);
        if (!document.is_object()) return common::fail("not a file of secrets: " + m_path.string());
        for (const auto& [account, secret] : document.items()) {
            if (secret.is_string()) secrets[account] = secret.get<std::string>();
        }
        return secrets;
    }

    common::Expected<common::Done, std::string> save(const Secrets& secrets) const {
        std::string why;
        if (!make_folders(m_path.parent_path(), why)) return common::fail(why);
        nlohmann::json document = nlohmann::json::object();
        for (const auto& [account, secret] : secrets) document[account] = secret;
        const std::string text = document.dump(2) + "\n";

        std::random_device random;
        const fs::path temporary =
            m_path.parent_path() / ("." + m_path.filename().string() + "." + std::to_string(random()) + ".tmp");
        Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid()) return common::fail(failure("cannot create", temporary, errno));
        const bool written = ::fchmod(fd.get(), 0600) == 0 && write_all(fd.get(), text) && ::fsync(fd.get()) == 0;
        const int write_error = errno;
        const bool closed = ::close(fd.release()) == 0;
        if (!written || !closed) {
            ::unlink(temporary.c_str());
            return common::fail(failure("cannot write", temporary, written ? errno : write_error));
        }
        if (::rename(temporary.c_str(), m_path.c_str()) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            return common::fail(failure("cannot replace", m_path, error));
        }
        // The rename itself reaches the disk only with its folder.
        Fd folder(::open(m_path.parent_path().empty() ? "." : m_path.parent_path().c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.valid()) ::fsync(folder.get());
        return common::Done{};
    }

    fs::path m_path;
};

}  // namespace

std::unique_ptr<SecretStore> secret_file(std::filesystem::path path) {
    return std::make_unique<SecretFile>(std::move(path));
}

}  // namespace sys
