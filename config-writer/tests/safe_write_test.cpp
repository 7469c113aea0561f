#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>
#include <sstream>

#include "config_writer/relay_config.hpp"
#include "config_writer/safe_write.hpp"
#include "test_support.hpp"

namespace config_writer {
namespace {

using testing::listing;
using testing::read_file;

TEST(RelayConfigTest, WithModelKeepsOnlyTextWithSomethingVisible) {
    RelayConfig base{"u", "k", std::string("old")};
    EXPECT_FALSE(base.with_model(std::string("")).model.has_value());
    EXPECT_FALSE(base.with_model(std::string(" \t\u3000")).model.has_value());
    EXPECT_FALSE(base.with_model(std::nullopt).model.has_value());
    EXPECT_EQ(base.with_model(std::string(" gpt-5 ")).model, " gpt-5 ");
}

TEST(SafeWriteTest, CreatesFolderAndPrivateFileWithoutBackup) {
    testing::TempDir dir;
    const auto target = dir.path() / "a/b/config.json";
    WriteResult result = safe_write(target, "{}");
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(read_file(target), "{}");
    EXPECT_EQ(testing::mode_of(target), 0600u);
    EXPECT_EQ(listing(target.parent_path()), std::vector<std::string>{"config.json"});
}

TEST(SafeWriteTest, BacksUpWithOldBitsAndNeverOverwritesABackup) {
    testing::TempDir dir;
    const auto target = dir.path() / "config.toml";
    testing::write_file(target, "one");
    ::chmod(target.c_str(), 0644);
    testing::write_file(dir.path() / ".config.toml.tmp", "left over");

    WriteResult first = safe_write(target, "two");
    WriteResult second = safe_write(target, "three");  // same second, most likely
    ASSERT_TRUE(first.has_value() && first->has_value());
    ASSERT_TRUE(second.has_value() && second->has_value());
    EXPECT_NE(**first, **second);
    EXPECT_EQ((*first)->filename().string().rfind("config.toml.bak.", 0), 0u);
    EXPECT_EQ(read_file(**first), "one");
    EXPECT_EQ(testing::mode_of(**first), 0644u);
    EXPECT_EQ(read_file(**second), "two");
    EXPECT_EQ(read_file(target), "three");
    EXPECT_EQ(testing::mode_of(target), 0600u);
    EXPECT_EQ(listing(dir.path()).size(), 3u) << "target and two backups; the temporary file was used up";
}

TEST(SafeWriteTest, SymlinkTargetIsReplacedAndItsFileKept) {
    testing::TempDir dir;
    testing::write_file(dir.path() / "real.json", "old");
    std::filesystem::create_symlink(dir.path() / "real.json", dir.path() / "link.json");
    WriteResult result = safe_write(dir.path() / "link.json", "new");
    ASSERT_TRUE(result.has_value() && result->has_value());
    EXPECT_EQ(read_file(**result), "old");
    EXPECT_EQ(read_file(dir.path() / "real.json"), "old");
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "link.json"));
    EXPECT_EQ(read_file(dir.path() / "link.json"), "new");
}

// A temporary name someone left as a link, or holds as a folder: the link
// is not followed (the file it names keeps its bytes), the folder is not
// touched, and the write still lands whole.
TEST(SafeWriteTest, TemporaryNamesTakenByOthersAreNeverFollowed) {
    testing::TempDir dir;
    testing::write_file(dir.path() / "elsewhere", "not yours");
    std::filesystem::create_symlink(dir.path() / "elsewhere", dir.path() / ".config.toml.tmp");
    std::filesystem::create_symlink(dir.path() / "elsewhere", dir.path() / ".config.toml.bak.tmp");
    testing::write_file(dir.path() / "config.toml", "old");
    WriteResult first = safe_write(dir.path() / "config.toml", "key = \"secret\"");
    ASSERT_TRUE(first.has_value() && first->has_value()) << (first ? "" : first.error().text());
    EXPECT_EQ(read_file(dir.path() / "elsewhere"), "not yours");
    EXPECT_EQ(read_file(dir.path() / "config.toml"), "key = \"secret\"");
    EXPECT_EQ(read_file(**first), "old");

    std::filesystem::create_directory(dir.path() / ".config.json.tmp");
    WriteResult second = safe_write(dir.path() / "config.json", "{}");
    ASSERT_TRUE(second.has_value()) << second.error().text();
    EXPECT_EQ(read_file(dir.path() / "config.json"), "{}");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / ".config.json.tmp"));
    EXPECT_EQ(listing(dir.path()),
              (std::vector<std::string>{".config.json.tmp", "config.json", "config.toml",
                                        (*first)->filename().string(), "elsewhere"}));
}

TEST(SafeWriteTest, RefusesToReplaceWhatIsNotARegularFileOrTooMuch) {
    testing::TempDir dir;
    const auto fifo = dir.path() / "config.yaml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    WriteResult result = safe_write(fifo, "a: 1\n");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), "io error: " + fifo.string() + " is a FIFO, not a regular file; it is not replaced");
    WriteResult large = safe_write(dir.path() / "big.json", std::string((16u << 20) + 1, ' '));
    ASSERT_FALSE(large.has_value());
    EXPECT_EQ(large.error().text(), "io error: the new content holds 16777217 bytes, more than the 16777216 bytes a "
                                    "configuration file may have; nothing is written");
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"config.yaml"});
}

TEST(SafeWriteTest, FailureIsAnIoError) {
    testing::TempDir dir;
    testing::write_file(dir.path() / "file", "x");
    WriteResult result = safe_write(dir.path() / "file" / "under.json", "{}");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ConfigError::Kind::Io);
    EXPECT_EQ(result.error().text().rfind("io error: ", 0), 0u);
}

// A child rewrites one file in a loop, reporting each finished write's backup
// on a pipe, and is killed at random moments. After each kill the file holds
// one whole version and every reported backup is there, whole.
TEST(SafeWriteCrashTest, KilledWriterLeavesWholeFileAndEveryBackup) {
    testing::TempDir dir;
    const auto target = dir.path() / "config.json";
    const std::string a(3000, 'a');
    const std::string b(5000, 'b');
    testing::write_file(target, a);
    std::mt19937 random(12345);
    std::vector<std::string> reported;
    for (int round = 0; round < 300; ++round) {
        int channel[2];
        ASSERT_EQ(::pipe(channel), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(channel[0]);
            for (int i = 0;; ++i) {
                WriteResult result = safe_write(target, i % 2 ? a : b);
                if (!result) ::_exit(3);
                const std::string line = (*result)->string() + "\n";
                if (::write(channel[1], line.data(), line.size()) < 0) ::_exit(4);
            }
        }
        ::close(channel[1]);
        ::usleep(static_cast<useconds_t>(random() % 30000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own: " << status;
        std::string lines;
        char buffer[4096];
        for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) lines.append(buffer, got);
        ::close(channel[0]);
        std::istringstream in(lines);
        for (std::string line; std::getline(in, line);) reported.push_back(line);

        const std::string now = read_file(target);
        ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
    }
    ASSERT_FALSE(reported.empty());
    for (const auto& backup : reported) {
        const std::string content = read_file(backup);
        ASSERT_TRUE(content == a || content == b) << backup;
    }
    EXPECT_EQ(std::set<std::string>(reported.begin(), reported.end()).size(), reported.size());
}

}  // namespace
}  // namespace config_writer
