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
using testsupport::mode_of;
using testsupport::read_file;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::write_file;

constexpr auto patience = std::chrono::seconds(60);

TEST(SecretFile, KeepsReadsReplacesAndErasesInAnOwnerOnlyFile) {
    TempDir dir("harbix-secrets");
    const fs::path path = dir.path() / "fresh" / "folder" / "keys.json";
    auto store = sys::secret_file(path);

    ASSERT_TRUE(store->read("a").has_value());
    EXPECT_EQ(*store->read("a"), std::nullopt);
    ASSERT_TRUE(store->store("a", "sk-first")) << store->store("a", "sk-first").error();
    ASSERT_TRUE(store->store("b", "sk-second"));
    ASSERT_TRUE(store->store("a", "sk-third"));
    EXPECT_EQ(*store->read("a"), "sk-third");
    EXPECT_EQ(*store->read("b"), "sk-second");
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mode_of(path.parent_path()), 0700u);
    EXPECT_EQ(mode_of(path.parent_path().parent_path()), 0700u);
    EXPECT_EQ(read_file(path).find("sk-first"), std::string::npos);

    ASSERT_TRUE(store->erase("a"));
    EXPECT_EQ(*store->read("a"), std::nullopt);
    ASSERT_TRUE(store->erase("a"));
    ASSERT_TRUE(store->erase("b"));
    EXPECT_FALSE(fs::exists(path)) << "the last secret erased takes the file with it";
    EXPECT_EQ(testsupport::listing(path.parent_path()), std::vector<std::string>{});
}

TEST(SecretFile, RefusesWhatIsNotItsOwnRegularFileWithoutBlocking) {
    TempDir dir("harbix-secrets");
    const fs::path fifo = dir.path() / "fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(sys::secret_file(fifo)->read("a").has_value());

    const fs::path elsewhere = dir.path() / "elsewhere.json";
    write_file(elsewhere, R"({"a":"sk-elsewhere"})");
    const fs::path link = dir.path() / "link.json";
    fs::create_symlink(elsewhere, link);
    EXPECT_FALSE(sys::secret_file(link)->read("a").has_value());
    EXPECT_FALSE(sys::secret_file(link)->store("a", "sk-new").has_value());
    EXPECT_EQ(read_file(elsewhere), R"({"a":"sk-elsewhere"})");

    const fs::path broken = dir.path() / "broken.json";
    write_file(broken, "[1, 2");
    EXPECT_FALSE(sys::secret_file(broken)->store("a", "sk-new").has_value());
    EXPECT_EQ(read_file(broken), "[1, 2") << "a file it cannot read is left as it was";
}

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
