#include "sys/secret_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "testsupport/scaffolding.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::mode_of;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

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

}  // namespace
