// list_backups and restore_backup through the real command table, with a
// temporary home folder; retention and read-only files through apply_relay.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>

#include "bridge/dispatcher.hpp"
#include "shell/headless.hpp"
#include "testsupport/scaffolding.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;

using testsupport::read_file;
using testsupport::write_file;

engine::Settings keeping(unsigned newest, unsigned days) {
    engine::Settings settings = engine::Settings::defaults();
    settings.backup_keep_newest = newest;
    settings.backup_keep_days = days;
    return settings;
}

class BackupCommands : public ::testing::Test {
protected:
    Answer call(std::string_view name, const Json& args) { return m_dispatcher.call(name, args); }

    Answer apply(const char* id, const char* key, const char* model) {
        return call("apply_relay", {{"id", id}, {"baseUrl", "https://relay.example"}, {"apiKey", key}, {"model", model}});
    }

    testsupport::TempDir m_home_dir{"harbix-home"};
    const fs::path m_home = m_home_dir.path();
    std::ostringstream m_events;
    HeadlessApplication m_app{keeping(20, 30), m_events};
    Dispatcher m_dispatcher{command_table(), m_app, m_home};
};

struct Tool {
    const char* id;
    const char* file;
    const char* summary;  // the second apply against the first
};

const Tool tools[] = {
    {"claude-code", ".claude/settings.json", "改了 ANTHROPIC_AUTH_TOKEN、ANTHROPIC_MODEL"},
    {"codex", ".codex/config.toml", "改了 model、Authorization"},
    {"openclaw", ".openclaw/openclaw.json", "改了 primary、apiKey、models"},
    {"hermes", ".hermes/config.yaml", "改了 api_key、default"},
};

// Two applies leave one backup; it is listed with its time, size and what
// the file changed since, without a key; restoring it puts its bytes back
// and keeps what was there as the newest backup.
TEST_F(BackupCommands, ListsSummarisesAndRestoresEveryTool) {
    const std::regex iso("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}");
    for (const auto& tool : tools) {
        Answer none = call("list_backups", {{"id", tool.id}});
        ASSERT_TRUE(none.has_value()) << tool.id << ": " << none.error();
        EXPECT_EQ(*none, Json::array()) << tool.id;

        ASSERT_TRUE(apply(tool.id, "sk-first-1111", "m-1").has_value()) << tool.id;
        const std::string first = read_file(m_home / tool.file);
        Answer second = apply(tool.id, "sk-second-2222", "m-2");
        ASSERT_TRUE(second.has_value() && second->is_string()) << tool.id;
        const std::string latest = read_file(m_home / tool.file);

        Answer listed = call("list_backups", {{"id", tool.id}});
        ASSERT_TRUE(listed.has_value()) << tool.id << ": " << listed.error();
        ASSERT_EQ(listed->size(), 1u) << tool.id << ": " << listed->dump();
        const Json& entry = (*listed)[0];
        EXPECT_EQ(entry["path"], *second) << tool.id;
        EXPECT_TRUE(std::regex_match(entry["time"].get<std::string>(), iso)) << entry["time"];
        EXPECT_EQ(entry["size"], first.size()) << tool.id;
        EXPECT_EQ(entry["summary"], tool.summary) << tool.id;
        const std::string answer = listed->dump();
        EXPECT_EQ(answer.find("sk-"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("1111"), std::string::npos) << answer;
        std::vector<std::string> keys;
        for (const auto& [key, value] : entry.items()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"path", "time", "size", "summary"}));

        Answer restored = call("restore_backup", {{"id", tool.id}, {"path", entry["path"]}});
        ASSERT_TRUE(restored.has_value()) << tool.id << ": " << restored.error();
        ASSERT_TRUE(restored->is_string()) << tool.id;
        EXPECT_EQ(read_file(m_home / tool.file), first) << tool.id << ": byte for byte";
        EXPECT_EQ(testsupport::mode_of(m_home / tool.file), 0600u) << tool.id;
        EXPECT_EQ(read_file(restored->get<std::string>()), latest) << tool.id;

        Answer after = call("list_backups", {{"id", tool.id}});
        ASSERT_TRUE(after.has_value() && after->size() == 2) << tool.id;
        EXPECT_EQ((*after)[0]["path"], *restored) << tool.id << ": newest first";
        EXPECT_EQ((*after)[1]["summary"], "和现在的一样") << tool.id;
    }
}

TEST_F(BackupCommands, TimeIsLocalWithItsOffset) {
    testsupport::ScopedEnv env;
    env.set("TZ", "Asia/Shanghai");
    ::tzset();
    write_file(m_home / ".codex/config.toml", "model = \"a\"\n");
    write_file(m_home / ".codex/config.toml.bak.1700000000", "model = \"b\"\n");
    Answer listed = call("list_backups", {{"id", "codex"}});
    env.set("TZ", std::nullopt);
    ::tzset();
    ASSERT_TRUE(listed.has_value() && listed->size() == 1);
    EXPECT_EQ((*listed)[0]["time"], "2023-11-15T06:13:20+08:00");
    EXPECT_EQ((*listed)[0]["summary"], "改了 model");
}

TEST_F(BackupCommands, RefusesAnythingButOneOfTheToolsOwnBackups) {
    write_file(m_home / ".codex/config.toml", "model = \"now\"\n");
    write_file(m_home / ".codex/config.toml.bak.1700000000", "model = \"then\"\n");
    write_file(m_home / ".claude/settings.json.bak.1700000000", "{}");
    write_file(m_home / "config.toml.bak.1700000000", "model = \"elsewhere\"\n");
    fs::create_symlink(m_home / "config.toml.bak.1700000000", m_home / ".codex/config.toml.bak.1700000001");
    const std::string target = (m_home / ".codex/config.toml").string();
    const std::string not_ours = "恢复失败:这不是 Harbix 为 " + target + " 留下的备份,没有恢复。";
    struct Case {
        const char* what;
        Json args;
        std::string error;
    };
    const std::string codex_dir = (m_home / ".codex").string();
    const Case cases[] = {
        {"unknown tool", {{"id", "Codex"}, {"path", codex_dir + "/config.toml.bak.1700000000"}}, "未知工具:Codex"},
        {"another tool's backup", {{"id", "codex"}, {"path", (m_home / ".claude/settings.json.bak.1700000000").string()}}, not_ours},
        {"outside the folder", {{"id", "codex"}, {"path", (m_home / "config.toml.bak.1700000000").string()}}, not_ours},
        {"a way round", {{"id", "codex"}, {"path", codex_dir + "/../.codex/config.toml.bak.1700000000"}}, not_ours},
        {"a link", {{"id", "codex"}, {"path", codex_dir + "/config.toml.bak.1700000001"}}, not_ours},
        {"a NUL inside", {{"id", "codex"}, {"path", codex_dir + std::string("/config.toml.bak.1700000000\0/x", 31)}}, not_ours},
        {"the file itself", {{"id", "codex"}, {"path", target}}, not_ours},
        {"removed", {{"id", "codex"}, {"path", codex_dir + "/config.toml.bak.1700000002"}},
         "恢复失败:这个备份已经不在了(" + codex_dir + "/config.toml.bak.1700000002),没有恢复。请刷新列表再选。"},
        {"no path", {{"id", "codex"}},
         "invalid args `path` for command `restore_backup`: command restore_backup missing required key path"},
    };
    const auto before = testsupport::listing(m_home / ".codex");
    for (const auto& c : cases) {
        Answer answer = call("restore_backup", c.args);
        ASSERT_FALSE(answer.has_value()) << c.what;
        EXPECT_EQ(answer.error(), c.error) << c.what;
        EXPECT_EQ(read_file(m_home / ".codex/config.toml"), "model = \"now\"\n") << c.what;
        EXPECT_EQ(testsupport::listing(m_home / ".codex"), before) << c.what;
    }
    Answer listed = call("list_backups", {{"id", "codex"}});
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->size(), 1u) << "the link is not listed: " << listed->dump();

    Dispatcher homeless{command_table(), m_app, std::nullopt};
    EXPECT_EQ(homeless.call("list_backups", {{"id", "codex"}}).error(), "找不到用户目录");
    EXPECT_EQ(homeless.call("restore_backup", {{"id", "codex"}, {"path", "/x"}}).error(), "找不到用户目录");
    EXPECT_EQ(call("list_backups", {{"id", "gemini"}}).error(), "未知工具:gemini");
}

// After a write, backups beyond the newest kept and older than the days
// kept are removed; other files stay.
TEST(BackupRetention, ApplyKeepsTheNewestAndRemovesOldOnesOfOursOnly) {
    testsupport::TempDir home{"harbix-home"};
    std::ostringstream events;
    HeadlessApplication application{keeping(3, 30), events};
    Dispatcher dispatcher{command_table(), application, home.path()};
    const fs::path dir = home.path() / ".hermes";
    write_file(dir / "config.yaml", "model:\n  default: old\n");
    for (int index = 1; index <= 5; ++index) {
        write_file(dir / ("config.yaml.bak.100000000" + std::to_string(index)), "old: " + std::to_string(index) + "\n");
    }
    const auto recent = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch() - std::chrono::days(29))
                            .count();
    write_file(dir / ("config.yaml.bak." + std::to_string(recent)), "recent: 1\n");
    write_file(dir / "config.yaml.bak.01", "not ours\n");
    write_file(dir / "notes.txt", "mine\n");

    Answer written = dispatcher.call(
        "apply_relay", {{"id", "hermes"}, {"baseUrl", "https://relay.example"}, {"apiKey", "sk-1"}, {"model", "m"}});
    ASSERT_TRUE(written.has_value() && written->is_string()) << (written ? "" : written.error());
    std::vector<std::string> expected{"config.yaml", "config.yaml.bak.01", "config.yaml.bak.1000000005",
                                      "config.yaml.bak." + std::to_string(recent),
                                      fs::path(written->get<std::string>()).filename().string(), "notes.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(testsupport::listing(dir), expected);
}

TEST_F(BackupCommands, ApplyRefusesAReadOnlyFileNamingIt) {
    const fs::path file = m_home / ".codex/config.toml";
    write_file(file, "model = \"mine\"\n");
    ASSERT_EQ(::chmod(file.c_str(), 0400), 0);
    Answer answer = apply("codex", "sk-1", "m");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "写配置失败:" + file.string() +
                                  " 被设成了只读,Harbix 没有改它。如果想让 Harbix 修改它,请先去掉这个文件的只读设置再试。");
    EXPECT_EQ(read_file(file), "model = \"mine\"\n");
    EXPECT_EQ(testsupport::listing(file.parent_path()), std::vector<std::string>{"config.toml"});
}

}  // namespace
}  // namespace app
