// The Secret Service (GNOME Keyring, KWallet, KeePassXC, ...) through
// libsecret. libsecret's synchronous calls run a main loop of their own on
// the calling thread; each gets a cancellable that a watchdog cancels once
// the patience is spent, so no call outlasts it: not a bus that never
// answers, not an unlock prompt nobody answers.

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "sys/secret_store.hpp"

namespace sys {
namespace {

struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorHandle = std::unique_ptr<GError, ErrorDeleter>;

struct SecretDeleter {
    void operator()(gchar* secret) const { secret_password_free(secret); }
};
using SecretHandle = std::unique_ptr<gchar, SecretDeleter>;

struct ObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};

/// Cancels `cancellable` once `patience` has passed, unless destroyed first.
class Watchdog {
public:
    Watchdog(GCancellable* cancellable, std::chrono::milliseconds patience)
        : m_thread([this, cancellable, patience] {
              std::unique_lock lock(m_mutex);
              if (!m_ended.wait_for(lock, patience, [this] { return m_done; })) {
                  g_cancellable_cancel(cancellable);
              }
          }) {}
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_ended.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::thread m_thread;
};

const SecretSchema* schema() {
    static const SecretSchema value = {
        "com.qelvo.harbix.Secret",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &value;
}

class SecretService final : public SecretStore {
public:
    SecretService(std::string service, std::string label_prefix, std::chrono::milliseconds patience)
        : m_service(std::move(service)), m_label_prefix(std::move(label_prefix)), m_patience(patience) {}

    common::Expected<common::Done, std::string> store(std::string_view account, std::string_view secret) override {
        const std::string name(account);
        const std::string value(secret);
        const std::string label = m_label_prefix + name;
        return run([&](GCancellable* cancellable, GError** error) {
            return secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                              cancellable, error, "service", m_service.c_str(), "account",
                                              name.c_str(), nullptr) != FALSE;
        }, "the keychain did not keep the secret");
    }

    common::Expected<std::optional<std::string>, std::string> read(std::string_view account) override {
        const std::string name(account);
        std::optional<std::string> found;
        auto done = run([&](GCancellable* cancellable, GError** error) {
            SecretHandle secret(secret_password_lookup_sync(schema(), cancellable, error, "service",
                                                            m_service.c_str(), "account", name.c_str(), nullptr));
            if (secret) found = std::string(secret.get());
            return true;
        }, "");
        if (!done) return common::fail(std::move(done).error());
        return found;
    }

    common::Expected<common::Done, std::string> erase(std::string_view account) override {
        const std::string name(account);
        return run([&](GCancellable* cancellable, GError** error) {
            // FALSE without an error: there was nothing to remove.
            secret_password_clear_sync(schema(), cancellable, error, "service", m_service.c_str(), "account",
                                       name.c_str(), nullptr);
            return true;
        }, "");
    }

private:
    /// Runs one call of libsecret within the patience. `call` answers
    /// whether it did its job; false without an error is `refused`.
    template <class Call>
    common::Expected<common::Done, std::string> run(Call call, const char* refused) {
        std::unique_ptr<GCancellable, ObjectDeleter> cancellable(g_cancellable_new());
        GError* raw_error = nullptr;
        bool done = false;
        {
            Watchdog watchdog(cancellable.get(), m_patience);
            done = call(cancellable.get(), &raw_error);
        }
        ErrorHandle error(raw_error);
        if (g_cancellable_is_cancelled(cancellable.get())) {
            return common::fail("the keychain did not answer within " + std::to_string(m_patience.count() / 1000) +
                                " s");
        }
        if (error) return common::fail(std::string(error->message));
        if (!done) return common::fail(refused);
        return common::Done{};
    }

    std::string m_service;
    std::string m_label_prefix;
    std::chrono::milliseconds m_patience;
};

}  // namespace

std::unique_ptr<SecretStore> system_keychain(std::string service, std::string label_prefix,
                                             std::chrono::milliseconds patience) {
    return std::make_unique<SecretService>(std::move(service), std::move(label_prefix), patience);
}

}  // namespace sys
