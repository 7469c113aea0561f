// The login Keychain through Security.framework: generic passwords marked
// with the service and the account. The Keychain may hold a call while it
// asks the user to unlock it, and such a call cannot be cancelled; it runs
// on a thread of its own, and the caller stops waiting once the patience is
// spent (the thread then ends on its own, keeping what it shares alive).

#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "sys/secret_store.hpp"

namespace sys {
namespace {

/// Owns one Core Foundation reference.
template <class T>
class CfHandle {
public:
    explicit CfHandle(T value = nullptr) : m_value(value) {}
    CfHandle(CfHandle&& other) noexcept : m_value(other.m_value) { other.m_value = nullptr; }
    CfHandle(const CfHandle&) = delete;
    CfHandle& operator=(const CfHandle&) = delete;
    CfHandle& operator=(CfHandle&&) = delete;
    ~CfHandle() {
        if (m_value != nullptr) CFRelease(m_value);
    }
    [[nodiscard]] T get() const { return m_value; }
    T* out() { return &m_value; }

private:
    T m_value;
};

CfHandle<CFStringRef> cf_text(const std::string& text) {
    return CfHandle<CFStringRef>(
        CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false));
}

std::string status_text(OSStatus status) {
    CfHandle<CFStringRef> message(SecCopyErrorMessageString(status, nullptr));
    if (message.get() != nullptr) {
        char buffer[512];
        if (CFStringGetCString(message.get(), buffer, sizeof buffer, kCFStringEncodingUTF8)) return buffer;
    }
    return "keychain error " + std::to_string(status);
}

/// What one call shares with the thread that makes it.
struct Outcome {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    OSStatus status = errSecSuccess;
    std::optional<std::string> secret;
};

class LoginKeychain final : public SecretStore {
public:
    LoginKeychain(std::string service, std::string label_prefix, std::chrono::milliseconds patience)
        : m_service(std::move(service)), m_label_prefix(std::move(label_prefix)), m_patience(patience) {}

    common::Expected<common::Done, std::string> store(std::string_view account, std::string_view secret) override {
        auto outcome = run([service = m_service, label = m_label_prefix + std::string(account),
                            name = std::string(account), value = std::string(secret)](Outcome& result) {
            auto query = base_query(service, name);
            SecItemDelete(query.get());
            auto cf_label = cf_text(label);
            CfHandle<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(value.data()),
                                                  static_cast<CFIndex>(value.size())));
            CFDictionarySetValue(query.get(), kSecAttrLabel, cf_label.get());
            CFDictionarySetValue(query.get(), kSecValueData, data.get());
            result.status = SecItemAdd(query.get(), nullptr);
        });
        if (!outcome) return common::fail(std::move(outcome).error());
        return common::Done{};
    }

    common::Expected<std::optional<std::string>, std::string> read(std::string_view account) override {
        auto outcome = run([service = m_service, name = std::string(account)](Outcome& result) {
            auto query = base_query(service, name);
            CFDictionarySetValue(query.get(), kSecReturnData, kCFBooleanTrue);
            CFDictionarySetValue(query.get(), kSecMatchLimit, kSecMatchLimitOne);
            CfHandle<CFTypeRef> data;
            result.status = SecItemCopyMatching(query.get(), data.out());
            if (result.status == errSecItemNotFound) {
                result.status = errSecSuccess;
            } else if (result.status == errSecSuccess && data.get() != nullptr &&
                       CFGetTypeID(data.get()) == CFDataGetTypeID()) {
                const auto bytes = static_cast<CFDataRef>(data.get());
                result.secret = std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(bytes)),
                                            static_cast<std::size_t>(CFDataGetLength(bytes)));
            }
        });
        if (!outcome) return common::fail(std::move(outcome).error());
        return std::move(*outcome);
    }

    common::Expected<common::Done, std::string> erase(std::string_view account) override {
        auto outcome = run([service = m_service, name = std::string(account)](Outcome& result) {
            auto query = base_query(service, name);
            result.status = SecItemDelete(query.get());
            if (result.status == errSecItemNotFound) result.status = errSecSuccess;
        });
        if (!outcome) return common::fail(std::move(outcome).error());
        return common::Done{};
    }

private:
    static CfHandle<CFMutableDictionaryRef> base_query(const std::string& service, const std::string& account) {
        CfHandle<CFMutableDictionaryRef> query(CFDictionaryCreateMutable(
            nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        auto cf_service = cf_text(service);
        auto cf_account = cf_text(account);
        CFDictionarySetValue(query.get(), kSecClass, kSecClassGenericPassword);
        CFDictionarySetValue(query.get(), kSecAttrService, cf_service.get());
        CFDictionarySetValue(query.get(), kSecAttrAccount, cf_account.get());
        return query;
    }

    /// Runs `call` on a thread of its own; the secret read, or why not.
    common::Expected<std::optional<std::string>, std::string> run(std::function<void(Outcome&)> call) {
        auto outcome = std::make_shared<Outcome>();
        std::thread([outcome, call = std::move(call)] {
            Outcome result;
            call(result);
            std::lock_guard lock(outcome->mutex);
            outcome->status = result.status;
            outcome->secret = std::move(result.secret);
            outcome->done = true;
            outcome->ended.notify_all();
        }).detach();
        std::unique_lock lock(outcome->mutex);
        if (!outcome->ended.wait_for(lock, m_patience, [&] { return outcome->done; })) {
            return common::fail("the keychain did not answer within " + std::to_string(m_patience.count() / 1000) +
                                " s");
        }
        if (outcome->status != errSecSuccess) return common::fail(status_text(outcome->status));
        return std::move(outcome->secret);
    }

    std::string m_service;
    std::string m_label_prefix;
    std::chrono::milliseconds m_patience;
};

}  // namespace

std::unique_ptr<SecretStore> system_keychain(std::string service, std::string label_prefix,
                                             std::chrono::milliseconds patience) {
    return std::make_unique<LoginKeychain>(std::move(service), std::move(label_prefix), patience);
}

}  // namespace sys
