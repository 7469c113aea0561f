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

// Default settings with the two retention limits replaced: at most `newest` backups are kept, and
// of those only the ones within `days`, apart from the newest.
engine::Settings keeping(unsigned newest, unsigned days) {
    engine::Settings settings = engine::Settings::defaults();
    settings.backup_keep_newest = newest;
    settings.backup_keep_days = days;
    return settings;
}

// Gives each test its own temporary home, so files of one test are not seen by the next; commands
// run through the real dispatcher with that home.
class BackupCommands : public ::testing::Test {
protected:
    Answer call(std::string_view name, const Json& args) { return m_dispatcher.call(name, args); }

    // Uses a fixed relay address, so that two calls differ only in key and model. When the file
    // existed before, a successful answer is the path of the backup taken, as a string.
    Answer apply(const char* id, const char* key, const char* model) {
        return call("apply_relay", {{"id", id}, {"baseUrl", "https://relay.example"}, {"apiKey", key}, {"model", model}});
    }

    // Members are built in this order and the later ones use earlier ones: the path comes from the
    // folder, the application from the stream, the dispatcher from both application and home.
    testsupport::TempDir m_home_dir{"harbix-home"};
    const fs::path m_home = m_home_dir.path();
    std::ostringstream m_events;
    // Wide limits, so that retention removes none of the few recent backups these tests make.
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

        // Creates the file, so there is nothing to back up yet: the list below holds one entry
        // after two applies.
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
        // Neither the start of a key nor its last digits may show, so a shortened key in the
        // answer would fail too.
        const std::string answer = listed->dump();
        EXPECT_EQ(answer.find("sk-"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("1111"), std::string::npos) << answer;
        // Compares the names in the order they are iterated, so both a new field and a changed
        // order fail here.
        std::vector<std::string> keys;
        for (const auto& [key, value] : entry.items()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"path", "time", "size", "summary", "relay", "model", "made_by",
                                                  "removes"}));
        EXPECT_EQ(entry["relay"], "relay.example") << tool.id;
        EXPECT_EQ(entry["model"], "m-1") << tool.id;
        EXPECT_EQ(entry["made_by"], "apply_relay") << tool.id;
        EXPECT_EQ(entry["removes"], Json::array()) << tool.id;

        Answer restored = call("restore_backup", {{"id", tool.id}, {"path", entry["path"]}});
        ASSERT_TRUE(restored.has_value()) << tool.id << ": " << restored.error();
        ASSERT_TRUE(restored->is_string()) << tool.id;
        EXPECT_EQ(read_file(m_home / tool.file), first) << tool.id << ": byte for byte";
        // The file holds the key, so a restore must leave it readable and writable by its owner
        // only.
        EXPECT_EQ(testsupport::mode_of(m_home / tool.file), 0600u) << tool.id;
        // The answer is the path of the backup made of the replaced contents, which is what makes
        // a restore reversible.
        EXPECT_EQ(read_file(restored->get<std::string>()), latest) << tool.id;

        Answer after = call("list_backups", {{"id", tool.id}});
        ASSERT_TRUE(after.has_value() && after->size() == 2) << tool.id;
        EXPECT_EQ((*after)[0]["path"], *restored) << tool.id << ": newest first";
        EXPECT_EQ((*after)[0]["made_by"], "restore_backup") << tool.id;
        EXPECT_EQ((*after)[0]["model"], "m-2") << tool.id;
        // After the restore the older backup equals the current file, so its summary reports no
        // difference.
        EXPECT_EQ((*after)[1]["summary"], "和现在的一样") << tool.id;
    }
}

// The time comes from the number in the backup's name: 1700000000 is 22:13:20 UTC on 14 November
// 2023, which is 06:13:20 on the 15th at +08:00.
TEST_F(BackupCommands, TimeIsLocalWithItsOffset) {
    testsupport::ScopedEnv env;
    env.set("TZ", "Asia/Shanghai");
    ::tzset();
    write_file(m_home / ".codex/config.toml", "model = \"a\"\n");
    write_file(m_home / ".codex/config.toml.bak.1700000000", "model = \"b\"\n");
    Answer listed = call("list_backups", {{"id", "codex"}});
    // Reset before the first assertion: a failing ASSERT leaves the test at once, and the zone
    // would stay set in the C library for later tests.
    env.set("TZ", std::nullopt);
    ::tzset();
    ASSERT_TRUE(listed.has_value() && listed->size() == 1);
    EXPECT_EQ((*listed)[0]["time"], "2023-11-15T06:13:20+08:00");
    EXPECT_EQ((*listed)[0]["summary"], "改了 model");
}

TEST_F(BackupCommands, RefusesAnythingButOneOfTheToolsOwnBackups) {
    write_file(m_home / ".codex/config.toml", "model = \"now\"\n");
    write_file(m_home / ".codex/config.toml.bak.1700000000", "model = \"then\"\n");
    // This file and the next have well-formed backup names but lie in the wrong places, so only
    // the location can be the reason for refusal.
    write_file(m_home / ".claude/settings.json.bak.1700000000", "{}");
    write_file(m_home / "config.toml.bak.1700000000", "model = \"elsewhere\"\n");
    // The link has a valid name in the right folder but leads to a file outside it, so the name
    // alone must not be enough.
    fs::create_symlink(m_home / "config.toml.bak.1700000000", m_home / ".codex/config.toml.bak.1700000001");
    const std::string target = (m_home / ".codex/config.toml").string();
    // One text for the paths that are not a backup of this tool; a well-formed path whose file is
    // gone gets its own text, which asks for a fresh list.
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
    // Taken once, before the loop: every refusal must leave both the file and the folder's names
    // as they were, so no backup of the current file may be made first.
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

    // Without a home folder both commands give the same error, even for a path that belongs to no
    // tool.
    Dispatcher homeless{command_table(), m_app, std::nullopt};
    EXPECT_EQ(homeless.call("list_backups", {{"id", "codex"}}).error(), "找不到用户目录");
    EXPECT_EQ(homeless.call("restore_backup", {{"id", "codex"}, {"path", "/x"}}).error(), "找不到用户目录");
    EXPECT_EQ(call("list_backups", {{"id", "gemini"}}).error(), "未知工具:gemini");
}

// After a write, backups beyond the newest kept, and of those the ones older
// than the days kept but the newest, are removed; the user's own copies stay.
TEST(BackupRetention, ApplyKeepsTheNewestAndRemovesOldOnesOfOursOnly) {
    testsupport::TempDir home{"harbix-home"};
    std::ostringstream events;
    HeadlessApplication application{keeping(3, 30), events};
    Dispatcher dispatcher{command_table(), application, home.path()};
    const fs::path dir = home.path() / ".hermes";
    write_file(dir / "config.yaml", "model:\n  default: old\n");
    for (int index = 1; index <= 5; ++index) {
        write_file(dir / ("config.yaml.bak.170000000" + std::to_string(index)), "old: " + std::to_string(index) + "\n");
    }
    // 29 days back from the real clock, one day inside the limit, so the test does not depend on
    // the date it runs.
    const auto recent = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch() - std::chrono::days(29))
                            .count();
    write_file(dir / ("config.yaml.bak." + std::to_string(recent)), "recent: 1\n");
    // These share the prefix, but their endings are not times a backup of ours would carry, so
    // they neither count among the three nor are removed.
    for (const char* own : {"config.yaml.bak.01", "config.yaml.bak.1", "config.yaml.bak.20250101"}) {
        write_file(dir / own, "not ours\n");
    }
    write_file(dir / "notes.txt", "mine\n");

    // This write adds a seventh backup: 1700000001 to 1700000004 then fall to the limit of three
    // and 1700000005 to the age limit, which leaves the recent one and the new one.
    Answer written = dispatcher.call(
        "apply_relay", {{"id", "hermes"}, {"baseUrl", "https://relay.example"}, {"apiKey", "sk-1"}, {"model", "m"}});
    ASSERT_TRUE(written.has_value() && written->is_string()) << (written ? "" : written.error());
    // The newest three, less the one of 2023: the age limit holds within them.
    std::vector<std::string> expected{"config.yaml", "config.yaml.bak.01", "config.yaml.bak.1",
                                      "config.yaml.bak.20250101", "config.yaml.bak." + std::to_string(recent),
                                      fs::path(written->get<std::string>()).filename().string(), "notes.txt"};
    // The listing is compared in sorted order, where a present-day time starting with 17 comes
    // before 20250101, though it stands after it above.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(testsupport::listing(dir), expected);
}

TEST_F(BackupCommands, ApplyRefusesAReadOnlyFileNamingIt) {
    const fs::path file = m_home / ".codex/config.toml";
    write_file(file, "model = \"mine\"\n");
    // The owner may read but not write. Renaming a new file over this one would still succeed on
    // POSIX, so the mode itself has to be looked at.
    ASSERT_EQ(::chmod(file.c_str(), 0400), 0);
    Answer answer = apply("codex", "sk-1", "m");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "写配置失败:" + file.string() +
                                  " 被设成了只读,Harbix 没有改它。如果想让 Harbix 修改它,请先去掉这个文件的只读设置再试。");
    EXPECT_EQ(read_file(file), "model = \"mine\"\n");
    // The folder holds just the file: neither a backup nor a partly written copy is left behind.
    EXPECT_EQ(testsupport::listing(file.parent_path()), std::vector<std::string>{"config.toml"});
}

// A backup's row says what it holds in the user's words: its relay's host
// (never a key or a password in the address), its model, what made it, and
// which of the user's own servers and plugins putting it back would remove.
TEST_F(BackupCommands, RowsSayWhatABackupHolds) {
    struct Case {
        const char* id;
        const char* file;
        std::string backup;
        std::string current;
        // Host and port only: user, password and path are dropped from the address, which leaves
        // old.example:8443 in the first case.
        const char* relay;
        const char* model;
        // The groups in `current` with entries that `backup` lacks: server b is only in the
        // current file, so mcpServers is named, while an empty plugins group has nothing to lose.
        Json removes;
    };
    // The case with two named providers checks that the relay comes from the one the model section
    // names, not from the first; the last case checks that an unreadable backup is still listed,
    // with empty fields.
    const Case cases[] = {
        {"codex", ".codex/config.toml",
         "model = \"gpt-5\"\nmodel_provider = \"custom\"\n[model_providers.custom]\n"
         "base_url = \"https://user:pw@old.example:8443/v1\"\n",
         "model = \"x\"\n[mcp_servers.github]\ncommand = \"gh\"\n", "old.example:8443", "gpt-5",
         Json::array({"mcp_servers"})},
        {"claude-code", ".claude/settings.json",
         R"({"env": {"ANTHROPIC_BASE_URL": "https://r.example", "ANTHROPIC_AUTH_TOKEN": "sk-secret-9", "ANTHROPIC_MODEL": "opus"}, "mcpServers": {"a": {}}})",
         R"({"mcpServers": {"a": {}, "b": {}}, "enabledPlugins": {"p@m": true}})", "r.example", "opus",
         Json::array({"mcpServers", "enabledPlugins"})},
        {"openclaw", ".openclaw/openclaw.json",
         "{models: {providers: {custom: {baseUrl: 'http://127.0.0.1:3000/v1'}}}, agents: {defaults: {model: "
         "{primary: 'custom/glm-4'}}}}",
         R"({"plugins": {}})", "127.0.0.1:3000", "glm-4", Json::array()},
        {"hermes", ".hermes/config.yaml", "model:\n  base_url: \"https://h.example/anthropic\"\n  default: m1\n",
         "mcp_servers:\n  fs:\n    command: x\n", "h.example", "m1", Json::array({"mcp_servers"})},
        {"hermes", ".hermes/config.yaml",
         "providers:\n  other: {base_url: 'https://wrong.example'}\n  e-example:\n    base_url: https://e.example/v1\n"
         "    api_key: sk-secret-3\nmodel:\n  provider: custom:e-example\n  default: m2\n",
         "model: {}\n", "e.example", "m2", Json::array()},
        {"codex", ".codex/config.toml", "this is not = = toml", "model = \"x\"\n", "", "", Json::array()},
    };
    for (const auto& c : cases) {
        const fs::path file = m_home / c.file;
        write_file(file, c.current);
        // The name has the form of a backup, but nothing recorded what made it, hence the empty
        // `made_by` below.
        write_file(fs::path(file.string() + ".bak.1767225600"), c.backup);
        Answer listed = call("list_backups", {{"id", c.id}});
        ASSERT_TRUE(listed.has_value() && listed->size() == 1) << c.id;
        const Json& row = (*listed)[0];
        EXPECT_EQ(row["relay"], c.relay) << c.id;
        EXPECT_EQ(row["model"], c.model) << c.id;
        EXPECT_EQ(row["made_by"], "") << c.id << ": made by an earlier version";
        EXPECT_EQ(row["removes"], c.removes) << c.id;
        EXPECT_EQ(listed->dump().find("secret"), std::string::npos);
        EXPECT_EQ(listed->dump().find("pw"), std::string::npos);
        // Two tools appear twice in the table; a backup left here would make their next list hold
        // two rows.
        fs::remove(fs::path(file.string() + ".bak.1767225600"));
    }
}

// A backup its tool cannot read is not put back: one sentence, nothing changes.
TEST_F(BackupCommands, RestoreRefusesABackupTheToolCannotRead) {
    const fs::path file = m_home / ".codex/config.toml";
    write_file(file, "model = \"now\"\n");
    const fs::path garbage = m_home / ".codex/config.toml.bak.1767225600";
    write_file(garbage, "\x01\x02 model = = [[[\n");
    // Includes the names of backups, so a copy of the current file made before the contents are
    // checked would show as a difference.
    const auto before = testsupport::listing(file.parent_path());
    Answer answer = call("restore_backup", {{"id", "codex"}, {"path", garbage.string()}});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "恢复失败:这个备份(" + garbage.string() + ")不是能读懂的 TOML 文件,放回去工具也读不了,没有恢复。");
    EXPECT_EQ(read_file(file), "model = \"now\"\n");
    EXPECT_EQ(testsupport::listing(file.parent_path()), before);
}

// Undo puts back, for every tool the last apply changed, the backup taken
// just before it, and says per tool what it did; a tool the apply created
// is said to have had nothing before.
TEST_F(BackupCommands, UndoLastApplyPutsBackEveryToolItChanged) {
    // With no apply recorded, undo fails instead of answering an empty list; the last line of this
    // test expects the same text again.
    EXPECT_EQ(call("undo_last_apply", Json::object()).error(), "还没有可以撤销的一键配好。");
    write_file(m_home / ".codex/config.toml", "model = \"mine\"\n");
    write_file(m_home / ".hermes/config.yaml", "model:\n  default: mine\n");
    ASSERT_TRUE(apply("codex", "sk-a", "m-0").has_value());  // an earlier apply, of another model
    // The state with m-0 is what undo must bring back for this tool, not the user's original file:
    // only the latest apply is undone.
    const std::string codex_before = read_file(m_home / ".codex/config.toml");
    // Three calls with the same key and model count as one apply; undo answers for all three, in
    // this order.
    for (const char* id : {"codex", "hermes", "claude-code"}) ASSERT_TRUE(apply(id, "sk-b", "m-1").has_value()) << id;
    EXPECT_EQ(testsupport::mode_of(m_home / ".qelvo/last-apply.json"), 0600u);
    EXPECT_EQ(testsupport::mode_of(m_home / ".qelvo"), 0700u);
    EXPECT_EQ(read_file(m_home / ".qelvo/last-apply.json").find("sk-"), std::string::npos);

    Answer undone = call("undo_last_apply", Json::object());
    ASSERT_TRUE(undone.has_value()) << undone.error();
    ASSERT_EQ(undone->size(), 3u) << undone->dump();
    EXPECT_EQ((*undone)[0]["id"], "codex");
    EXPECT_EQ((*undone)[0]["ok"], true) << undone->dump();
    EXPECT_EQ((*undone)[1]["id"], "hermes");
    EXPECT_EQ((*undone)[1]["ok"], true) << undone->dump();
    // The apply created this tool's file, so there is no backup to put back and `ok` is false,
    // while the answer as a whole still succeeds.
    EXPECT_EQ((*undone)[2]["id"], "claude-code");
    EXPECT_EQ((*undone)[2]["ok"], false) << "no settings file before: " << undone->dump();
    EXPECT_EQ(read_file(m_home / ".codex/config.toml"), codex_before);
    EXPECT_EQ(read_file(m_home / ".hermes/config.yaml"), "model:\n  default: mine\n");

    // Undo keeps the replaced contents as a backup too, so the undone state with m-1 can still be
    // restored.
    Answer listed = call("list_backups", {{"id", "hermes"}});
    ASSERT_TRUE(listed.has_value() && !listed->empty());
    EXPECT_EQ((*listed)[0]["made_by"], "undo_last_apply");
    EXPECT_EQ((*listed)[0]["model"], "m-1");
    EXPECT_EQ(call("undo_last_apply", Json::object()).error(), "还没有可以撤销的一键配好。") << "undone once only";
}

// The list only reads, and may take a while on a large folder: it never
// waits in the queue of the commands that write or stop an install.
TEST(BackupListing, RunsBesideTheOnTheSpotCommands) {
    // Checks the declared mode rather than timing, so the outcome does not depend on how fast the
    // machine is.
    for (const auto& command : command_table()) {
        if (command.name == "list_backups") {
            EXPECT_EQ(command.mode, RunMode::task);
        }
        if (command.name == "undo_last_apply") {
            EXPECT_EQ(command.mode, RunMode::on_the_spot);
        }
    }
}

}  // namespace
}  // namespace app
