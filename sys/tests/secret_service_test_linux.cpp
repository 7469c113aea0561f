// The Secret Service through libsecret: no bus, a bus that never answers,
// and (inside tests/support/with_keyring.sh) a real GNOME Keyring.

#include "sys/secret_store.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testsupport/scaffolding.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using testsupport::TempDir;

constexpr auto patience = std::chrono::seconds(60);

TEST(SystemKeychain, WithoutASessionBusFailsInsteadOfWaiting) {
    ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/harbix-no-bus");
    env.set("DISPLAY", std::nullopt);
    auto keychain = sys::system_keychain("harbix-test", "Harbix test: ", patience);
    const auto stored = keychain->store("relay-a", "sk-nowhere");
    ASSERT_FALSE(stored.has_value());
    EXPECT_EQ(stored.error().find("sk-nowhere"), std::string::npos);
    EXPECT_FALSE(keychain->read("relay-a").has_value());
}

TEST(SystemKeychain, ABusThatNeverAnswersIsGivenUpAfterThePatience) {
    // A socket that takes the connection and never says a word.
    TempDir dir("harbix-mute-bus");
    const fs::path socket_path = dir.path() / "bus";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket_path.string());
    env.set("DISPLAY", std::nullopt);
    auto keychain = sys::system_keychain("harbix-test", "Harbix test: ", std::chrono::seconds(2));
    const auto stored = keychain->store("relay-a", "sk-mute");
    ::close(listener);
    ASSERT_FALSE(stored.has_value());
    EXPECT_EQ(stored.error(), "the keychain did not answer within 2 s");
}

// Run by the test "secret_service_live" inside a D-Bus session with a GNOME
// Keyring (tests/support/with_keyring.sh), which sets HARBIX_KEYRING.
TEST(SecretServiceLive, KeepsReadsReplacesAndErasesInTheKeyring) {
    if (std::getenv("HARBIX_KEYRING") == nullptr || std::string(std::getenv("HARBIX_KEYRING")) != "unlocked") {
        GTEST_SKIP() << "runs inside with_keyring.sh unlocked";
    }
    auto keychain = sys::system_keychain("harbix-test", "Harbix test: ", patience);
    auto other = sys::system_keychain("harbix-other", "Harbix test: ", patience);
    ASSERT_TRUE(keychain->store("relay-a", "sk-live-first")) << keychain->store("relay-a", "x").error();
    ASSERT_TRUE(keychain->store("relay-a", "sk-live-second"));
    ASSERT_TRUE(keychain->store("relay-b", "sk-live-b"));
    EXPECT_EQ(*keychain->read("relay-a"), "sk-live-second");
    EXPECT_EQ(*keychain->read("relay-b"), "sk-live-b");
    EXPECT_EQ(*other->read("relay-a"), std::nullopt) << "entries are told apart by service";
    ASSERT_TRUE(keychain->erase("relay-a"));
    EXPECT_EQ(*keychain->read("relay-a"), std::nullopt);
    EXPECT_EQ(*keychain->read("relay-b"), "sk-live-b");
    ASSERT_TRUE(keychain->erase("relay-a"));
}

TEST(SecretServiceLive, ALockedKeyringNobodyOpensIsAFailureNotAHang) {
    if (std::getenv("HARBIX_KEYRING") == nullptr || std::string(std::getenv("HARBIX_KEYRING")) != "locked") {
        GTEST_SKIP() << "runs inside with_keyring.sh locked";
    }
    auto keychain = sys::system_keychain("harbix-test", "Harbix test: ", std::chrono::seconds(20));
    EXPECT_FALSE(keychain->store("relay-a", "sk-locked").has_value());
}

}  // namespace
