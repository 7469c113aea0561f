// Two writers of one file at the same moment, as the window and `harbix
// invoke` can be: one goes after the other, each on the other's result, so
// the file ends as one complete result and every backup is a whole earlier
// version, never empty.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <barrier>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "config_writer/backups.hpp"
#include "config_writer/writers.hpp"
#include "test_support.hpp"

namespace config_writer {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

constexpr int rounds = 1000;

struct Format {
    const char* name;
    const char* file;
    const char* original;
    WriteResult (*write)(const fs::path&, const RelayConfig&);
};

const Format formats[] = {
    {"json", "settings.json", "{\"env\": {\"ANTHROPIC_AUTH_TOKEN\": \"sk-user\"}, \"theme\": \"dark\"}", write_claude_relay},
    {"toml", "config.toml", "# mine\nmodel = \"o3\"\n\n[model_providers.custom]\nbase_url = \"http://old/v1\"\n",
     write_codex_relay},
    {"yaml", "config.yaml", "model:\n  default: old # mine\nterminal:\n  backend: local\n", write_hermes_relay},
    {"json5", "openclaw.json", "// mine\n{agents: {defaults: {model: {fallbacks: ['x']}}},}\n", write_openclaw_relay},
};

const RelayConfig first{"http://127.0.0.1:1", "sk-first", std::string("model-a")};
const RelayConfig second{"http://127.0.0.1:2", "sk-second", std::string("model-b")};

/// The file after writing `one` and then `other` onto the original, one at a time.
std::string in_turn(const Format& format, const RelayConfig& one, const RelayConfig& other, std::string& middle) {
    testing::TempDir scratch;
    const fs::path target = scratch.path() / format.file;
    testing::write_file(target, format.original);
    EXPECT_TRUE(format.write(target, one).has_value());
    middle = read_file(target);
    EXPECT_TRUE(format.write(target, other).has_value());
    return read_file(target);
}

/// tmpfs when there is one: the soak is about order, not the disk's speed.
void use_memory_disk(testing::ScopedEnv& env) {
    std::error_code error;
    if (fs::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0) env.set("TMPDIR", "/dev/shm");
}

TEST(ConcurrentWriters, OneCompleteResultAndWholeBackupsInEveryRound) {
    testing::ScopedEnv env;
    use_memory_disk(env);
    for (const Format& format : formats) {
        std::string after_first;
        std::string after_second;
        const std::string first_then_second = in_turn(format, first, second, after_first);
        const std::string second_then_first = in_turn(format, second, first, after_second);
        ASSERT_NE(first_then_second, second_then_first) << format.name << ": the order must show";

        testing::TempDir dir;
        const fs::path target = dir.path() / format.file;
        for (int round = 0; round < rounds; ++round) {
            for (const auto& backup : list_backups(target, SIZE_MAX)) fs::remove(backup.path);
            testing::write_file(target, format.original);

            std::barrier start(2);
            std::optional<WriteResult> results[2];
            auto run = [&](int index, const RelayConfig& config) {
                start.arrive_and_wait();
                results[index] = format.write(target, config);
            };
            std::thread a(run, 0, std::cref(first));
            std::thread b(run, 1, std::cref(second));
            a.join();
            b.join();

            const std::string now = read_file(target);
            ASSERT_TRUE(now == first_then_second || now == second_then_first)
                << format.name << ", round " << round << ": " << now.size() << " bytes:\n" << now;
            const bool first_won_the_lock = now == first_then_second;
            // With the lock both succeed; each one's backup is what the file held when it wrote.
            for (int index = 0; index < 2; ++index) {
                ASSERT_TRUE(results[index]->has_value())
                    << format.name << ", round " << round << ": " << results[index]->error().text();
                ASSERT_TRUE(results[index]->value().has_value()) << format.name << ", round " << round;
                const bool went_first = (index == 0) == first_won_the_lock;
                const std::string held_before = went_first ? format.original
                                                           : (first_won_the_lock ? after_first : after_second);
                ASSERT_EQ(read_file(*results[index]->value()), held_before) << format.name << ", round " << round;
            }
            ASSERT_EQ(list_backups(target, SIZE_MAX).size(), 2u) << format.name << ", round " << round;
            ASSERT_EQ(testing::mode_of(target), 0600u);
        }
        EXPECT_EQ(testing::listing(dir.path()).size(), 3u) << format.name << ": no temporary file left";
    }
}

}  // namespace
}  // namespace config_writer
