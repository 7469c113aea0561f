#include "updater/minisign.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "update_fixture.hpp"

namespace {

using namespace update_test;
using app::updater::read_public_key;
using app::updater::read_signature;
using app::updater::verify_file;

constexpr std::uint64_t limit = 1 << 20;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        result.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return result;
}

/// The signature text with its key id taken from `other` (another signature).
std::string with_key_id_of(const std::string& signature, const std::string& other) {
    auto parts = lines(signature);
    auto bytes = unbase64(parts[1]);
    bytes.replace(2, 8, unbase64(lines(other)[1]).substr(2, 8));
    parts[1] = base64(bytes);
    return parts[0] + "\n" + parts[1] + "\n" + parts[2] + "\n" + parts[3] + "\n";
}

class MinisignTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        s_ours = new SigningKey(SigningKey::make(s_dir->path(), "ours"));
        s_other = new SigningKey(SigningKey::make(s_dir->path(), "other"));
    }
    static void TearDownTestSuite() {
        delete s_other;
        delete s_ours;
        delete s_dir;
    }

    /// Checks `signature` over `content` against our key.
    static common::Expected<common::Done, std::string> check(const std::string& signature,
                                                              const std::string& content = "payload") {
        const auto file = s_dir->path() / "checked";
        write_file(file, content);
        const auto key = read_public_key(s_ours->public_setting);
        EXPECT_TRUE(key) << key.error();
        const auto parsed = read_signature(signature);
        if (!parsed) {
            return common::Unexpected{parsed.error()};
        }
        return verify_file(*key, *parsed, file, limit);
    }

    static std::string signed_by(const SigningKey& key, bool legacy = false) {
        const auto file = s_dir->path() / "signed";
        write_file(file, "payload");
        return key.sign(file, legacy);
    }

    static inline TempDir* s_dir = nullptr;
    static inline SigningKey* s_ours = nullptr;
    static inline SigningKey* s_other = nullptr;
};

TEST_F(MinisignTest, AcceptsPrehashedSignaturesAsTextOrBase64AndRefusesLegacyOnes) {
    // The legacy form signs the file itself, which would have to be held
    // whole in memory to be checked; our releases are always prehashed.
    for (const bool legacy : {false, true}) {
        const auto signature = signed_by(*s_ours, legacy);
        EXPECT_EQ(read_signature(signature)->prehashed, !legacy);
        for (const auto& form : {signature, base64(signature)}) {
            const auto result = check(form);
            if (legacy) {
                ASSERT_FALSE(result);
                EXPECT_EQ(result.error(),
                          "The update signature is in minisign's legacy form, which the updater does not accept; "
                          "releases are signed over the archive's hash (minisign's default).");
            } else {
                EXPECT_TRUE(result) << result.error();
            }
        }
    }
}

TEST_F(MinisignTest, TheHashFedInPiecesIsTheHashOfTheWhole) {
    const auto key = *read_public_key(s_ours->public_setting);
    const auto signature = *read_signature(signed_by(*s_ours));
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
        app::updater::ArchiveHash hash;
        const std::string content = "payload";
        for (std::size_t at = 0; at < content.size(); at += piece) {
            hash.add(std::string_view(content).substr(at, piece));
        }
        const auto result = app::updater::verify_digest(key, signature, hash.finish());
        EXPECT_TRUE(result) << piece << ": " << result.error();
    }
}

TEST_F(MinisignTest, RefusesEverySignatureThatDoesNotHold) {
    const auto good = signed_by(*s_ours);
    const auto parts = lines(good);
    const auto foreign = signed_by(*s_other);
    const std::string ours_id = app::updater::key_id_text(read_public_key(s_ours->public_setting)->key_id);
    const std::string foreign_id = app::updater::key_id_text(read_signature(foreign)->key_id);
    struct Case {
        const char* what;
        std::string signature;
        std::string content;
        std::string error;
    };
    const Case cases[] = {
        {"tampered file", good, "payloaD", "The update archive's signature does not match the updater's public key."},
        {"another key", foreign, "payload",
         "The update was signed with another key (key id " + foreign_id + ") than the updater's (key id " + ours_id +
             ")."},
        {"another key under our key id", with_key_id_of(foreign, good), "payload",
         "The update archive's signature does not match the updater's public key."},
        {"wrong key id", with_key_id_of(good, foreign), "payload",
         "The update was signed with another key (key id " + foreign_id + ") than the updater's (key id " + ours_id +
             ")."},
        {"bad trusted comment", parts[0] + "\n" + parts[1] + "\ntrusted comment: file:other.tar.gz\n" + parts[3] + "\n",
         "payload", "The trusted comment of the update signature is not signed by the updater's key."},
        {"three lines", parts[0] + "\n" + parts[1] + "\n" + parts[2] + "\n", "payload",
         "The update signature is not a minisign signature."},
        {"not base64", "%%%", "payload", "The update signature is not a minisign signature."},
    };
    for (const auto& c : cases) {
        const auto result = check(c.signature, c.content);
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error(), c.error) << c.what;
    }
}

TEST_F(MinisignTest, ReadsOnlyMinisignPublicKeys) {
    EXPECT_TRUE(read_public_key(s_ours->public_setting));
    const auto pub = unbase64(s_ours->public_setting);
    for (const auto& setting : {std::string(""), std::string("not base64!"), base64("just text"),
                                base64(lines(pub)[1] + "\n"), base64(lines(pub)[0] + "\nRWQ=\n")}) {
        const auto key = read_public_key(setting);
        ASSERT_FALSE(key) << setting;
        EXPECT_EQ(key.error(), "The updater public key is not a minisign public key.");
    }
}

TEST_F(MinisignTest, ReadsOnlyRegularFilesWithinTheLimit) {
    const auto key = *read_public_key(s_ours->public_setting);
    const auto signature = *read_signature(signed_by(*s_ours));
    EXPECT_FALSE(verify_file(key, signature, "/dev/zero", limit));
    EXPECT_FALSE(verify_file(key, signature, s_dir->path(), limit));
    const auto big = s_dir->path() / "big";
    write_file(big, std::string(100, 'x'));
    EXPECT_FALSE(verify_file(key, signature, big, 99));
}

}  // namespace
