// The newcomer's run: a person with a fresh home folder and no Node.js opens
// harbix and, clicking and typing only the relay's address and key, installs
// all four tools, connects them to a relay and looks at their skills and
// plugins. The window is the real one (WebKitWebDriver under Xvfb); the
// internet is the servers of World on 127.0.0.1. Every phase of every view
// is photographed at 1000×720 and 880×600 into build/.../newcomer/screenshots.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "session.hpp"
#include "testsupport/private_network.hpp"
#include "testsupport/processes.hpp"
#include "world.hpp"

namespace {

namespace fs = std::filesystem;
using newcomer::Session;
using newcomer::World;
using testsupport::processes_mentioning;
using nlohmann::json;

const newcomer::Ports ports{.npm = HARBIX_NEWCOMER_NPM_PORT,
                            .node = HARBIX_NEWCOMER_NODE_PORT,
                            .hermes = HARBIX_NEWCOMER_HERMES_PORT,
                            .relay = HARBIX_NEWCOMER_RELAY_PORT,
                            .manifest = HARBIX_NEWCOMER_MANIFEST_PORT,
                            .relay_b = HARBIX_NEWCOMER_RELAY_B_PORT};

const fs::path screenshots = ARTIFACT_DIR;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

/// The one backup beside `file` (its name and ".bak." and seconds).
std::vector<fs::path> backups_of(const fs::path& file) {
    std::vector<fs::path> found;
    const std::regex name(std::regex_replace(file.filename().string(), std::regex(R"([.])"), R"(\.)") +
                          R"(\.bak\.[0-9]+)");
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        if (std::regex_match(entry.path().filename().string(), name)) found.push_back(entry.path());
    }
    return found;
}

/// The log panel's text.
const char* const log_text_js = "return document.querySelector('.install-log')?.textContent ?? '';";

/// The width the progress bar's fill is given, in percent.
const char* const bar_percent_js =
    "const fill = document.querySelector('.run-bar-fill'); return fill ? parseFloat(fill.style.width) : null;";

// The log panel shows its last line: scrolled to its end.
const char* const log_at_end =
    "(() => { const p = document.querySelector('.install-log');"
    " return p && p.scrollTop + p.clientHeight >= p.scrollHeight - 2; })()";

class Newcomer : public testing::Test {
protected:
    // The real Claude Code and Codex run here, their installs and their
    // tries: with nothing but this loopback to reach.
    void SetUp() override {
        const auto why = testsupport::enter_private_network();
        if (!why.empty()) GTEST_SKIP() << "the newcomer's run needs a network namespace of its own: " << why;
    }

    /// Into a folder of the test's own.
    static void shoot(Session& session, const std::string& name, const std::string& focus = "",
                      const std::vector<std::pair<int, int>>& at = {Session::sizes.begin(), Session::sizes.end()}) {
        session.shoot(screenshots / testing::UnitTest::GetInstance()->current_test_info()->name(), name, focus, at);
    }

    /// The links opened so far, once there is one (the opener runs on its own time).
    static std::vector<std::string> opened_links(const World& world) {
        for (int i = 0; i < 200 && world.opened_links().empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return world.opened_links();
    }

    /// Waits until the log holds `line` (a whole line).
    static void wait_for_log(Session& session, const std::string& line) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        for (;;) {
            const std::string log = session.js(log_text_js).get<std::string>();
            if (log.find(line) != std::string::npos) return;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the log never showed " << line << "\n" << log;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
};

/// The way back: Codex's file as it was before Harbix connected it, put back
/// from the window. Connect models lists its backup under the tool rows; the
/// Codex card's menu restores it after one confirmation.
/// The models are listed, and the relay they came from is saved: its card
/// above the form is in place, so the form below no longer moves.
void models_fetched(Session& session) {
    session.find_text(".field-hint", "共 3 个可用模型。不确定就用默认的,通常是最好的那个。");
    session.wait_for("document.querySelector('.saved-relay') && !document.querySelector('.saved-relay-saving')");
}

void restore_codex_from_window(Session& session, const World& world,
                               const std::function<void(const std::string&, const std::string&)>& shoot) {
    const fs::path file = world.home() / ".codex/config.toml";
    ASSERT_EQ(backups_of(file).size(), 1u);
    const std::string before = read_file(backups_of(file).at(0));
    const std::string connected = read_file(file);

    session.click_text(".tab", "连接模型");
    session.click_text(".restore-open", "恢复以前的配置", true);
    session.click(".restore-tool[data-restore-tool=codex] .restore-tool-head");
    session.wait_for("document.querySelectorAll('.restore-tool[data-restore-tool=codex] .restore-row').length === 1");
    const auto summary = session.texts(".restore-tool[data-restore-tool=codex] .restore-summary");
    // The row says what the backup holds, in the user's words, and what made it.
    EXPECT_EQ(summary, json::array({"没连中转站(工具自己的登录方式)"}));
    EXPECT_EQ(session.texts(".restore-tool[data-restore-tool=codex] .restore-made-by"), json::array({"· 一键配好之前"}));
    EXPECT_EQ(session.js("return document.body.textContent.includes(arguments[0]);", json::array({World::relay_key})),
              false);
    shoot("restore-connect-list", ".restore-tool[data-restore-tool=codex]");

    session.click_text(".tab", "我的工具");
    session.click(".installed-card[data-tool=codex] .card-menu-button");
    shoot("restore-card-menu", ".card-menu");
    session.click_text(".card-menu-item", "恢复以前的配置");
    session.wait_for("document.querySelectorAll('.restore-card[data-restore-card=codex] .restore-row').length === 1");
    session.click_text(".restore-card .restore-button", "恢复这个");
    session.find_text(".restore-confirm-text", "现在的配置会先另存一份", true);
    EXPECT_EQ(read_file(file), connected) << "nothing restored before the confirmation";
    shoot("restore-confirm", ".restore-confirm");
    session.click_text(".restore-card .restore-yes", "确定恢复");
    session.find_text(".restore-card .restore-outcome.ok", "恢复前的配置也存了一份", true);
    session.wait_for("document.querySelectorAll('.restore-card .restore-row').length === 2");
    // The panel names the product as the user knows it, and offers a try of what was put back.
    EXPECT_EQ(session.texts(".restore-card .restore-hint").at(0).get<std::string>().rfind("Qelvo AI 工具箱 每次改 Codex", 0), 0u);
    EXPECT_EQ(session.texts(".restore-card .restore-try-button"), json::array({"试一下"}));
    shoot("restore-done", ".restore-outcome");

    EXPECT_EQ(read_file(file), before) << "byte for byte";
    EXPECT_EQ(mode_of(file), 0600u);
    const auto backups = backups_of(file);
    ASSERT_EQ(backups.size(), 2u);
    EXPECT_TRUE(read_file(backups[0]) == connected || read_file(backups[1]) == connected)
        << "what the window replaced is kept";
}

/// The four tools' files, in the order of the tool rows.
const std::vector<std::string> tool_files = {".claude/settings.json", ".codex/config.toml", ".openclaw/openclaw.json",
                                             ".hermes/config.yaml"};

/// Another 一键配好 for all four tools, with another model, its tries held
/// at the relay: 停止 ends Codex's at once. Then 撤销上次一键配好 puts each
/// tool's file back as it was before that apply, byte for byte.
void reapply_stop_and_undo(Session& session, const World& world, newcomer::Gates& gates,
                           const std::function<void(const std::string&, const std::string&)>& shoot) {
    const fs::path home = world.home();
    std::vector<std::string> before;
    for (const auto& file : tool_files) before.push_back(read_file(home / file));

    session.click_text(".tab", "连接模型");
    session.click_text(".connect-row", "我有自己的接口", true);
    session.type_into(".custom-address", world.relay_base());
    session.type_into(".key-field", World::relay_key);
    session.click_text("button", "获取模型");
    models_fetched(session);
    session.click_text(".model-select option", "deepseek-v3.2");
    gates.arm("relay-answer");
    session.click_text("button", "一键配好（4 个工具）");
    ASSERT_TRUE(gates.wait_held("relay-answer"));
    session.wait_for("document.querySelectorAll('.connect-tool .try-stop').length === 4");
    EXPECT_EQ(session.texts(".connect-tool .try-stop"), json::array({"停止", "停止", "停止", "停止"}));
    shoot("reapply-trying", ".connect-tool[data-tool=codex]");
    session.click(".connect-tool[data-tool=codex] .try-stop");
    const std::string stopped = "Codex 的试用已经停止,写好的设置没有改动;想再试就点「重试」。";
    session.find_text(".connect-tool[data-tool=codex] .try-status-text", stopped);
    EXPECT_EQ(session.texts(".connect-tool[data-tool=codex] .configured-mark"), json::array({"已写入,试用已停止"}));
    EXPECT_EQ(session.texts(".connect-tool[data-tool=codex] .try-retry"), json::array({"重试"}));
    // Cut short, its last lines explain nothing.
    EXPECT_EQ(session.texts(".connect-tool[data-tool=codex] .try-detail"), json::array());
    // The click stopped the try; it did not untick the tool.
    EXPECT_EQ(session.js("return document.querySelector('.connect-tool[data-tool=codex] input').checked;"), true);
    EXPECT_EQ(session.texts(".connect-tool .try-stop"), json::array({"停止", "停止", "停止"}));
    EXPECT_TRUE(processes_mentioning("codex exec").empty()) << "the stopped try left Codex running";
    EXPECT_NE(read_file(home / ".codex/config.toml").find("model = \"deepseek-v3.2\""), std::string::npos)
        << "a stop undoes no write";
    shoot("reapply-stopped", ".connect-tool[data-tool=codex]");
    gates.release("relay-answer");
    session.wait_for("document.querySelectorAll('.try-status.trying').length === 0", std::chrono::seconds(180));
    shoot("reapply-tried", ".connect-done");
    for (std::size_t i = 0; i < tool_files.size(); ++i) {
        EXPECT_NE(read_file(home / tool_files[i]), before[i]) << tool_files[i] << " was not written again";
    }

    session.click_text(".restore-open", "恢复以前的配置", true);
    session.click_text(".undo-button", "撤销上次一键配好");
    session.find_text(".undo-apply .restore-confirm-text", "确定把上次「一键配好」改过的每个工具", true);
    shoot("undo-confirm", ".undo-apply");
    EXPECT_NE(read_file(home / ".codex/config.toml"), before[1]) << "nothing undone before the confirmation";
    session.click_text(".undo-yes", "确定撤销");
    session.wait_for("document.querySelectorAll('.undo-line').length === 4");
    EXPECT_EQ(session.js("return [...document.querySelectorAll('.undo-line.ok')].map((line) => line.dataset.tool);"),
              json::array({"claude-code", "codex", "openclaw", "hermes"}));
    EXPECT_EQ(session.texts(".undo-try"), json::array({"试一下"}));
    // What the apply wrote is gone: no row says it is written, no box that it works.
    EXPECT_EQ(session.texts(".configured-mark"), json::array());
    EXPECT_EQ(session.texts(".connect-done"), json::array());
    EXPECT_EQ(session.texts(".apply-button"), json::array({"一键配好（4 个工具）"}));
    EXPECT_FALSE(session.shows(World::relay_key));
    shoot("undo-done", ".undo-apply");
    for (std::size_t i = 0; i < tool_files.size(); ++i) {
        EXPECT_EQ(read_file(home / tool_files[i]), before[i]) << tool_files[i] << " is not as it was before the apply";
        EXPECT_EQ(mode_of(home / tool_files[i]), 0600u) << tool_files[i];
    }
}

/// The selector of the saved relay's card still named after `host`.
std::string saved_relay_card(Session& session, const std::string& host) {
    const std::string id =
        session
            .js("return [...document.querySelectorAll('.saved-relay')].find((card) => card.querySelector("
                "'.saved-relay-name').textContent === arguments[0])?.dataset.savedRelay ?? '';",
                json::array({host}))
            .get<std::string>();
    return id.empty() ? std::string() : ".saved-relay[data-saved-relay='" + id + "']";
}

/// Empties the field matching `css` with the keyboard, then types `text`.
void retype(Session& session, const std::string& css, const std::string& text) {
    session.click(css);
    session.window().press("a", true);
    session.window().press("BackSpace");
    session.wait_for("document.querySelector(" + json(css).dump() + ").value === ''");
    session.type_into(css, text);
}

/// The entries of `now` past the first `before.size()`: what came since.
std::vector<std::string> since(const std::vector<std::string>& before, const std::vector<std::string>& now) {
    return {now.begin() + static_cast<std::ptrdiff_t>(std::min(before.size(), now.size())), now.end()};
}

/// Whether `list` holds `entry` at least `times` times.
bool holds(const std::vector<std::string>& list, const std::string& entry, std::ptrdiff_t times = 1) {
    return std::count(list.begin(), list.end(), entry) >= times;
}

/// Points every tool at the relay of `card` with its one button, photographed
/// while the tries wait at that relay (`gate`), and waits until each try
/// answered: four rows in the card, each "能用了".
void switch_all_and_try(Session& session, newcomer::Gates& gates, const std::string& card, const std::string& gate,
                        const std::function<void(const std::string&, const std::string&)>& shoot,
                        const std::string& shot) {
    const std::string rows = "document.querySelectorAll(\"" + card + " .switched-row\")";
    gates.arm(gate);
    session.click(card + " .switch-all");
    ASSERT_TRUE(gates.wait_held(gate));
    session.wait_for(rows + ".length === 4 && document.querySelectorAll(\"" + card +
                     " .switched-row .try-status.trying\").length === 4");
    EXPECT_EQ(session.texts(card + " .switched-name"), json::array({"Claude Code", "Codex", "OpenClaw", "Hermes"}));
    EXPECT_EQ(session.texts(card + " .switched-row .try-status-text"),
              json::array({"正在试用…", "正在试用…", "正在试用…", "正在试用…"}));
    shoot(shot + "-switching", card);
    gates.release(gate);
    session.wait_for("document.querySelectorAll(\"" + card + " .switched-row .try-status.trying\").length === 0",
                     std::chrono::seconds(240));
    EXPECT_EQ(session.texts(card + " .switched-row .try-status-text"),
              json::array({"能用了", "能用了", "能用了", "能用了"}));
    EXPECT_EQ(session.texts(card + " .switched-failed"), json::array());
    // The list read again after the switch: every tool is on this relay now.
    session.wait_for("document.querySelector(\"" + card +
                     " .saved-relay-users\")?.textContent === 'Claude Code、Codex、OpenClaw、Hermes 在用它'");
    shoot(shot + "-tried", card);
}

/// The newcomer keeps a second relay (B: another key, other models, another
/// answer): fetching its models in Connect models saves it as a second card.
/// One click points every tool at B, each then tried through B; another
/// points them all back at A, each answering through A. My tools names the
/// relay each time. Keys stay out of the saved list, the page and the answers.
void switch_between_two_relays(Session& session, World& world,
                               const std::function<void(const std::string&, const std::string&)>& shoot) {
    using newcomer::Relay;
    const std::string host_a = "127.0.0.1:" + std::to_string(ports.relay);
    const std::string host_b = "127.0.0.1:" + std::to_string(ports.relay_b);
    const fs::path list = world.home() / ".config/harbix/relays.json";
    const auto keys_hidden = [&] {
        for (const std::string key : {World::relay_key, World::relay_b_key}) {
            EXPECT_FALSE(session.shows(key)) << key;
            EXPECT_EQ(session.js("return document.documentElement.outerHTML.includes(arguments[0]);", json::array({key})),
                      false)
                << key;
            EXPECT_EQ(read_file(list).find(key), std::string::npos) << "the saved list holds " << key;
        }
    };

    session.click_text(".tab", "连接模型");
    session.click_text(".connect-row", "我有自己的接口", true);
    retype(session, ".custom-address", world.relay_base(Relay::b));
    retype(session, ".key-field", World::relay_b_key);
    session.click_text("button", "获取模型");
    session.find_text(".field-hint", "共 2 个可用模型。不确定就用默认的,通常是最好的那个。");
    session.wait_for("document.querySelectorAll('.saved-relay').length === 2 && "
                     "!document.querySelector('.saved-relay-saving')");
    EXPECT_EQ(session.texts(".model-select option"), json::array({"GLM-4.6", "Kimi K2 Turbo"}));
    EXPECT_EQ(world.relay_authorizations(Relay::b), std::vector<std::string>{"Bearer " + std::string(World::relay_b_key)});
    const std::string card_a = saved_relay_card(session, host_a);
    const std::string card_b = saved_relay_card(session, host_b);
    ASSERT_NE(card_a, "");
    ASSERT_NE(card_b, "");
    // A first, B second, each with its models; the tools still on A after the undo.
    EXPECT_EQ(session.texts(".saved-relay-name"), json::array({host_a, host_b}));
    EXPECT_EQ(session.texts(".saved-relay-facts"), json::array({"3 个模型", "2 个模型"}));
    EXPECT_EQ(session.texts(".saved-relay-users"),
              json::array({"Claude Code、OpenClaw、Hermes 在用它", "还没有工具在用它"}));
    EXPECT_EQ(session.texts(card_b + " .switch-all"), json::array({"所有工具都用它"}));
    // Checked before anything points at it: B serves every tool.
    session.click(card_b + " .check-relay");
    session.wait_for("document.querySelectorAll(\"" + card_b + " .verdict\").length === 4", std::chrono::seconds(180));
    EXPECT_EQ(session.texts(card_b + " .verdict.refused"), json::array());
    for (const auto& line : session.texts(card_b + " .verdict.works")) {
        EXPECT_TRUE(std::regex_match(line.get<std::string>(), std::regex("(Claude Code|Codex|OpenClaw|Hermes):能用 · 首字 .+")))
            << line;
    }
    EXPECT_EQ(mode_of(list), 0600u);
    // No keychain answers on this desktop: the keys wait in a file of their own beside the list.
    EXPECT_EQ(mode_of(list.parent_path() / "relay-keys.json"), 0600u);
    keys_hidden();
    shoot("relays-two-cards", ".saved-relays");

    // Every tool to B with one click, each tried there.
    const auto a_before = world.relay_answers(Relay::a);
    const auto b_before = world.relay_answers(Relay::b);
    const auto b_keys_before = world.relay_answer_keys(Relay::b);
    switch_all_and_try(session, world.gates(), card_b, "relay-b-answer", shoot, "relays-to-b");
    if (testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(session.texts(card_a + " .saved-relay-users"), json::array({"还没有工具在用它"}));
    EXPECT_EQ(since(a_before, world.relay_answers(Relay::a)), std::vector<std::string>{}) << "A answered after the switch to B";
    // Claude Code asked B in Anthropic's API, Codex in Responses, OpenClaw and
    // Hermes in chat completions: each with B's first model and B's key.
    const auto b_answers = since(b_before, world.relay_answers(Relay::b));
    EXPECT_TRUE(holds(b_answers, "/v1/messages glm-4.6 200")) << testing::PrintToString(b_answers);
    EXPECT_TRUE(holds(b_answers, "/v1/responses glm-4.6 200")) << testing::PrintToString(b_answers);
    EXPECT_TRUE(holds(b_answers, "/v1/chat/completions glm-4.6 200", 2)) << testing::PrintToString(b_answers);
    for (const auto& key : since(b_keys_before, world.relay_answer_keys(Relay::b))) EXPECT_EQ(key, World::relay_b_key);
    // What the tools' files name, as the view reads them again.
    session.wait_for("[...document.querySelectorAll('.connect-current-line')].filter((line) => "
                     "line.textContent.endsWith(' · http://" + host_b + "')).length === 4");
    keys_hidden();
    // The real Claude Code, asked again from the command line, says B's answer; the key stays out.
    const auto claude_b = world.invoke(HARBIX_NEWCOMER_BINARY, "try_tool", R"({"id":"claude-code"})");
    EXPECT_NE(claude_b.out.find(World::relay_b_says), std::string::npos) << claude_b.out << claude_b.err;
    EXPECT_EQ(claude_b.out.find(World::relay_b_key), std::string::npos);

    session.click_text(".tab", "我的工具");
    session.wait_for("document.querySelectorAll('.card-relay').length === 4");
    EXPECT_EQ(session.texts(".card-relay"), json::array({"中转站:" + host_b, "中转站:" + host_b, "中转站:" + host_b,
                                                         "中转站:" + host_b}));
    shoot("relays-home-on-b", ".installed-card[data-tool=codex]");

    // And all back to A the same way: A answers again, B no more.
    session.click_text(".tab", "连接模型");
    session.wait_for("document.querySelectorAll('.saved-relay').length === 2");
    const auto a_back = world.relay_answers(Relay::a);
    const auto b_back = world.relay_answers(Relay::b);
    const auto a_keys_back = world.relay_answer_keys(Relay::a);
    switch_all_and_try(session, world.gates(), card_a, "relay-answer", shoot, "relays-to-a");
    if (testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(session.texts(card_b + " .saved-relay-users"), json::array({"还没有工具在用它"}));
    EXPECT_EQ(since(b_back, world.relay_answers(Relay::b)), std::vector<std::string>{}) << "B answered after the switch to A";
    const auto a_answers = since(a_back, world.relay_answers(Relay::a));
    EXPECT_TRUE(holds(a_answers, "/api/v1/messages claude-sonnet-4-5 200")) << testing::PrintToString(a_answers);
    EXPECT_TRUE(holds(a_answers, "/api/v1/responses claude-sonnet-4-5 200")) << testing::PrintToString(a_answers);
    EXPECT_TRUE(holds(a_answers, "/api/v1/chat/completions claude-sonnet-4-5 200", 2)) << testing::PrintToString(a_answers);
    for (const auto& key : since(a_keys_back, world.relay_answer_keys(Relay::a))) EXPECT_EQ(key, World::relay_key);
    session.wait_for("[...document.querySelectorAll('.connect-current-line')].filter((line) => "
                     "line.textContent.endsWith(' · http://" + host_a + "/api')).length === 4");
    keys_hidden();
    const auto claude_a = world.invoke(HARBIX_NEWCOMER_BINARY, "try_tool", R"({"id":"claude-code"})");
    EXPECT_NE(claude_a.out.find(realtools::FakeRelay::answer), std::string::npos) << claude_a.out << claude_a.err;
    EXPECT_EQ(claude_a.out.find(World::relay_key), std::string::npos);

    session.click_text(".tab", "我的工具");
    session.wait_for("document.querySelectorAll('.card-relay').length === 4");
    EXPECT_EQ(session.texts(".card-relay"), json::array({"中转站:" + host_a, "中转站:" + host_a, "中转站:" + host_a,
                                                         "中转站:" + host_a}));
    shoot("relays-home-on-a", ".installed-card[data-tool=codex]");
}

TEST_F(Newcomer, NewcomerRun) {
    World world(ports);
    const std::string key = World::relay_key;
    // This machine's Node.js (if any) must be too old, so the plans start by
    // installing the private one.
    const auto node = world.invoke(HARBIX_NEWCOMER_BINARY, "get_install_plan", R"({"id":"codex"})");
    ASSERT_EQ(node.code, 0) << node.out << node.err;
    ASSERT_NE(node.out.find("准备运行环境(Node)"), std::string::npos)
        << "this machine's Node.js is new enough that no private one is planned";

    Session session(world.launcher(HARBIX_NEWCOMER_BINARY), HARBIX_NEWCOMER_BINARY, world.desktop_environment());
    // A page that reloads loses this mark: the test checks that none happens.
    session.js("window.__newcomerPage = 'first';");

    // 1. The maker's notice, with its button.
    session.find_text(".notice-strip", World::notice_text, true);
    EXPECT_EQ(session.texts(".notice-strip .strip-button"), json::array({"查看"}));
    EXPECT_EQ(session.js("return document.querySelector('.notice-strip .strip-close')?.getAttribute('aria-label');"),
              "关闭公告");
    // 2. My tools: nothing installed yet.
    session.wait_for("document.querySelectorAll('.add-card').length === 4");
    EXPECT_EQ(session.texts(".section-label"), json::array({"还没安装 · 点一下去添加"}));
    EXPECT_EQ(session.texts(".add-card .card-name"), json::array({"Claude Code", "Codex", "OpenClaw", "Hermes"}));
    shoot(session, "home-newcomer");
    session.click_text(".notice-strip button", "查看");
    EXPECT_EQ(opened_links(world), std::vector<std::string>{world.notice_link()});

    // Add tools: every tool ticked.
    session.click_text("button", "开始安装第一个工具");
    session.wait_for("document.querySelector('[data-view=install]')");
    EXPECT_EQ(session.texts(".tab.current"), json::array({"添加工具"}));
    EXPECT_EQ(session.js("return [...document.querySelectorAll('.pick-check')].map((box) => box.checked);"),
              json::array({true, true, true, true}));
    session.find_text("button", "下一步:检查网络（已选 4 个）");
    shoot(session, "install-pick");
    // The desktop client's prompt opens and closes without touching the ticks.
    session.click(".pick-row[data-tool=claude-code] .pick-gui-link");
    session.find_text("*", "获取 Claude Code 图形界面版");
    shoot(session, "install-download-prompt");
    session.click_text("button", "先不用");
    session.wait_for("!document.body.innerText.includes('图形界面版由官方提供')");
    session.find_text("button", "下一步:检查网络（已选 4 个）");

    // 3. The network check, then the plans. The check is held at the Hermes
    // site for a photograph, one size at a time: its probe gives up after
    // four seconds. In between, "返回" leads back with every tool still ticked.
    world.gates().arm("hermes-site");
    for (const auto& size : Session::sizes) {
        session.click_text("button", "下一步:检查网络（已选 4 个）");
        session.find_text("*", "正在检查网络连接…");
        ASSERT_TRUE(world.gates().wait_held("hermes-site"));
        shoot(session, "install-checking", "", {size});
        world.gates().let_through("hermes-site");
        session.find_text("*", "网络正常,可以安装");
        if (size != Session::sizes.back()) {
            session.click_text("button", "返回");
            EXPECT_EQ(session.js("return [...document.querySelectorAll('.pick-check')].map((box) => box.checked);"),
                      json::array({true, true, true, true}));
        }
    }
    world.gates().release("hermes-site");
    EXPECT_EQ(session.texts(".add-network-label"),
              json::array({"软件下载源(淘宝镜像)", "运行环境下载源(淘宝镜像)", "Python 组件源(清华)", "Hermes 安装源"}));
    for (const auto& reach : session.texts(".add-reach")) {
        EXPECT_TRUE(std::regex_match(reach.get<std::string>(), std::regex("正常 · [0-9]+ms"))) << reach;
    }
    const std::string page = session.js("return document.querySelector('[data-view=install]').innerText;");
    for (const char* step : {"准备运行环境(Node)", "安装 Claude Code", "安装 Codex", "安装 OpenClaw", "安装 Hermes"}) {
        EXPECT_NE(page.find(step), std::string::npos) << step;
    }
    // Every notice once, though all four plans carry the first and two carry the second.
    const auto count = [&](const std::string& text) {
        std::size_t n = 0;
        for (auto at = page.find(text); at != std::string::npos; at = page.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("准备运行环境(Node)"), 3u);
    EXPECT_EQ(count("安装时请关闭 VPN / 加速器。"), 1u);
    // Without any Node.js, one text for Claude Code and Codex and OpenClaw's own; with the
    // machine's older one visible on the PATH, each tool's notice names it.
    const std::size_t missing = count("你的电脑还没有运行环境(Node),我们会先从国内镜像帮你自动装好,免管理员、免梯子。") +
                                count("你的电脑还没有运行环境(Node),我们会先帮你装好,免管理员、免梯子。");
    const std::size_t too_old = count("来说太旧了,我们会先从国内镜像另装一个新的,原来的不动,免管理员、免梯子。");
    EXPECT_TRUE((missing == 2 && too_old == 0) || (missing == 0 && too_old == 3)) << page;
    shoot(session, "install-plan");
    shoot(session, "install-plan-end", ".add-start");

    // The run: held while the Node.js archive downloads, and again in the
    // middle of the Hermes installer, to see the bar and the log move.
    world.gates().arm("node-archive");
    world.gates().arm("hermes-install");
    world.gates().arm("hermes-version");
    session.click_text("button", "开始安装");
    ASSERT_TRUE(world.gates().wait_held("node-archive"));
    wait_for_log(session, "qelvo: downloading Node from China mirror (" + world.node().url(std::string("/dist/v") + HARBIX_NEWCOMER_NODE_VERSION + "/"));
    EXPECT_TRUE(session.shows("正在安装 Claude Code（第 1/4 个）")) << session.js("return document.body.innerText;");
    EXPECT_TRUE(session.shows("当前进行:准备运行环境(Node)"));
    EXPECT_EQ(session.js(bar_percent_js), 0);
    session.wait_for(log_at_end, std::chrono::seconds(10));
    shoot(session, "install-running-node", ".install-log");
    world.gates().release("node-archive");

    ASSERT_TRUE(world.gates().wait_held("hermes-install"));
    wait_for_log(session, "→ Installing Hermes Agent into " + world.home().string() + "/.hermes/hermes-agent");
    EXPECT_TRUE(session.shows("正在安装 Hermes（第 4/4 个）"));
    EXPECT_TRUE(session.shows("当前进行:安装 Hermes"));
    EXPECT_EQ(session.js(bar_percent_js), 75);
    session.wait_for(log_at_end, std::chrono::seconds(10));
    shoot(session, "install-running-hermes", ".install-log");
    const std::string log = session.js(log_text_js);
    // Claude Code and Codex each come with their platform's package; the stand-in OpenClaw alone.
    for (const char* line : {"▶ 准备运行环境(Node)", "qelvo: Node ready at ", "▶ 安装 Claude Code", "added 2 packages",
                             "added 1 package", "  ✓ 完成", "▶ 安装 Codex",
                             "found usable Node v" HARBIX_NEWCOMER_NODE_VERSION ", skip install.", "▶ 安装 OpenClaw",
                             "▶ 安装 Hermes",
                             "qelvo: the installer's GitHub clones go through the China proxy, for this install only."}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    // The proxy holds for the installer alone, never in the user's own git settings.
    EXPECT_FALSE(fs::exists(world.home() / ".gitconfig"));
    EXPECT_EQ(log.find("✗"), std::string::npos) << log;
    // The published native builds came from the world's registry.
    const auto npm_requests = world.npm().requests();
    for (const char* tarball : {"GET /@anthropic-ai/claude-code-linux-x64/-/claude-code-linux-x64-2.1.348.tgz",
                                "GET /@openai/codex/-/codex-0.177.3-linux-x64.tgz"}) {
        EXPECT_NE(std::find(npm_requests.begin(), npm_requests.end(), tarball), npm_requests.end()) << tarball;
    }
    world.gates().release("hermes-install");

    // The installer's own check runs `hermes --version` once; the refresh
    // after the run is held there, to photograph the end of the run.
    ASSERT_TRUE(world.gates().wait_held("hermes-version"));
    world.gates().let_through("hermes-version");
    session.find_text("*", "全部装好了!正在带你回到「我的工具」…");
    ASSERT_TRUE(world.gates().wait_held("hermes-version"));
    session.wait_for(log_at_end, std::chrono::seconds(10));
    shoot(session, "install-done");
    world.gates().release("hermes-version");

    // My tools again, with every tool and its version, in the same page.
    session.wait_for("document.querySelectorAll('.installed-card').length === 4");
    EXPECT_EQ(session.js("return window.__newcomerPage;"), "first");
    EXPECT_EQ(session.texts(".tab.current"), json::array({"我的工具"}));
    EXPECT_EQ(session.texts(".installed-card .card-name"), json::array({"Claude Code", "Codex", "OpenClaw", "Hermes"}));
    // Claude Code answers with its native binary, which only its postinstall puts in place.
    EXPECT_EQ(session.texts(".installed-card .card-version"), json::array({"v2.1.348", "v0.177.3", "v2026.1.29", "v0.8.0"}));
    EXPECT_EQ(session.texts(".add-card"), json::array());
    // Installed, not connected yet: each card says so and leads to Connect models.
    session.wait_for("document.querySelectorAll('.unconnected-chip').length === 4");
    EXPECT_EQ(session.texts(".unconnected-chip"), json::array({"还没连上模型", "还没连上模型", "还没连上模型", "还没连上模型"}));
    EXPECT_EQ(session.texts(".card-connect"), json::array({"去连接", "去连接", "去连接", "去连接"}));
    shoot(session, "home-installed");

    // The tools have been used a while: skills, plugins and their own settings.
    world.add_tool_folders();

    // 4. Connect models through a relay of one's own.
    session.click_text(".tab", "连接模型");
    session.find_text(".section-label", "第一步 · 选择中转服务");
    shoot(session, "relay-start");
    session.click_text(".connect-row", "我有自己的接口", true);
    session.type_into(".custom-address", "  " + world.relay_base() + "///  ");
    session.type_into(".key-field", "sk-not-the-right-key");
    shoot(session, "relay-filled", ".custom-address");
    world.gates().arm("relay");
    session.click_text("button", "获取模型");
    ASSERT_TRUE(world.gates().wait_held("relay"));
    session.find_text("button", "正在获取…");
    shoot(session, "relay-fetching", ".key-row");
    world.gates().release("relay");
    session.find_text(".connect-error", "没拿到模型列表,请确认密钥是否有效。", true);
    EXPECT_EQ(session.texts(".connect-error button"), json::array({"进群找人帮忙"}));
    shoot(session, "relay-error", ".connect-error");
    // The right key, pasted with a blank on either side.
    session.click(".key-field");
    session.window().press("a", true);
    session.window().press("BackSpace");
    session.type_into(".key-field", " " + key + " ");
    session.click_text("button", "获取模型");
    models_fetched(session);
    EXPECT_EQ(session.texts(".model-select option"), json::array({"Claude Sonnet 4.5", "GPT-5 Codex", "deepseek-v3.2"}));
    EXPECT_EQ(session.js("return document.querySelector('.model-select').value;"), "claude-sonnet-4-5");
    // The address changed after the models came: nothing can be written
    // until the models are fetched again from the address now in the field.
    session.click(".custom-address");
    session.window().press("a", true);
    session.window().press("BackSpace");
    session.type_into(".custom-address", world.relay_base() + "/elsewhere");
    session.wait_for("document.querySelector('[data-status=idle]') && !document.querySelector('.apply-button')");
    EXPECT_EQ(session.texts(".model-select"), json::array());
    shoot(session, "relay-address-changed", ".key-row");
    session.click(".custom-address");
    session.window().press("a", true);
    session.window().press("BackSpace");
    session.type_into(".custom-address", world.relay_base());
    EXPECT_EQ(session.texts(".apply-button"), json::array());
    session.click_text("button", "获取模型");
    models_fetched(session);
    session.click_text(".model-select option", "GPT-5 Codex");
    EXPECT_EQ(session.js("return document.querySelector('.model-select').value;"), "gpt-5-codex");
    EXPECT_EQ(session.js("return [...document.querySelectorAll('.connect-tool input')].map((box) => box.checked);"),
              json::array({true, true, true, true}));
    shoot(session, "relay-models", ".model-select");
    // Each tool is then tried at once through the relay, held there for a photograph.
    world.gates().arm("relay-answer");
    session.click_text("button", "一键配好（4 个工具）");
    ASSERT_TRUE(world.gates().wait_held("relay-answer"));
    session.find_text(".connect-done-title", "设置已经写好,正在试用每个工具…");
    EXPECT_EQ(session.texts(".configured-mark"),
              json::array({"已写入,正在试用", "已写入,正在试用", "已写入,正在试用", "已写入,正在试用"}));
    EXPECT_EQ(session.texts(".try-status-text"), json::array({"正在试用…", "正在试用…", "正在试用…", "正在试用…"}));
    shoot(session, "relay-trying", ".connect-tool[data-tool=openclaw]");
    world.gates().release("relay-answer");
    // The relay has GPT-5 Codex for OpenAI clients only: Claude Code is told
    // to pick another model, the three others answer.
    session.wait_for("document.querySelectorAll('.try-status.trying').length === 0", std::chrono::seconds(180));
    // GPT-5 Codex is in the relay's own list: the relay cannot serve it to Claude Code.
    const std::string no_channel =
        "这个中转站列出了 gpt-5-codex,却没法把它提供给 Claude Code(没有给这个工具用的通道)。请在第三步换一个模型,再点「一键配好」。";
    EXPECT_EQ(session.texts(".try-status-text"), json::array({no_channel, "能用了", "能用了", "能用了"}));
    EXPECT_EQ(session.texts(".configured-mark"), json::array({"已写入,试用没通过", "已配好", "已配好", "已配好"}));
    EXPECT_EQ(session.texts(".connect-tool .try-change"), json::array({"换模型"}));
    EXPECT_EQ(session.texts(".connect-tool .try-retry"), json::array());
    EXPECT_EQ(session.texts(".connect-done-title"), json::array({"配好了!Codex、OpenClaw、Hermes 现在就能用上你选的模型。"}));
    EXPECT_EQ(session.texts(".connect-done-step-text"), json::array({no_channel}));
    EXPECT_EQ(session.texts(".connect-done .next-step"), json::array({"回到第三步换模型"}));
    const auto answers = world.relay_answers();
    for (const char* answer : {"/api/v1/messages gpt-5-codex 503", "/api/v1/responses gpt-5-codex 200",
                               "/api/v1/chat/completions gpt-5-codex 200"}) {
        EXPECT_NE(std::find(answers.begin(), answers.end(), answer), answers.end()) << answer;
    }
    // The key never shows in the page, the tools' own lines included.
    EXPECT_FALSE(session.shows(key));
    shoot(session, "relay-tried", ".connect-done");
    shoot(session, "relay-tried-rows", ".connect-tool[data-tool=claude-code]");
    session.click_text(".connect-done .next-step", "回到第三步换模型");
    session.wait_for("document.activeElement === document.querySelector('.model-select')");
    // My tools: each connected card has 试一下, which asks the tool again in place.
    session.click_text(".tab", "我的工具");
    session.wait_for("document.querySelectorAll('.card-try-button').length === 4");
    EXPECT_EQ(session.js("return [...document.querySelectorAll('.card-try-button')].map((b) => "
                         "b.closest('.installed-card').dataset.tool);"),
              json::array({"claude-code", "codex", "openclaw", "hermes"}));
    world.gates().arm("relay-answer");
    session.click(".installed-card[data-tool=codex] .card-try-button");
    ASSERT_TRUE(world.gates().wait_held("relay-answer"));
    // While it waits on the relay, the card offers 停止.
    session.find_text(".installed-card[data-tool=codex] .try-stop", "停止");
    shoot(session, "home-trying", ".installed-card[data-tool=codex]");
    world.gates().release("relay-answer");
    session.find_text(".installed-card[data-tool=codex] .try-status-text", "能用了");
    shoot(session, "home-tried", ".installed-card[data-tool=codex]");
    // The relay saw the address without its blanks and slashes, the key without its blanks.
    EXPECT_EQ(world.relay_authorizations(),
              (std::vector<std::string>{"Bearer sk-not-the-right-key", "Bearer " + key, "Bearer " + key}));
    // The key stays in the view: not in the address, not in the page's storage.
    EXPECT_EQ(session.js("return location.href.includes(arguments[0]) || localStorage.length > 0 || "
                         "sessionStorage.length > 0 || document.cookie !== '';",
                         json::array({key})),
              false);

    // Each tool's own file holds the relay, the key and the model by its format's rules.
    const std::string base = world.relay_base();
    const fs::path home = world.home();
    EXPECT_EQ(read_file(home / ".claude/settings.json"),
              "{\n  \"env\": {\n    \"ANTHROPIC_AUTH_TOKEN\": \"" + key + "\",\n    \"ANTHROPIC_BASE_URL\": \"" + base +
                  "\",\n    \"ANTHROPIC_MODEL\": \"gpt-5-codex\",\n    \"DISABLE_TELEMETRY\": \"1\"\n  },\n"
                  "  \"permissions\": {\n    \"allow\": [\n      \"Bash(npm test)\"\n    ]\n  }\n}");
    EXPECT_EQ(read_file(home / ".codex/config.toml"),
              "# Codex settings\napproval_policy = \"on-request\"\nmodel_provider = \"custom\"\nmodel = \"gpt-5-codex\"\n\n"
              "[mcp_servers.docs]\ncommand = \"mcp-docs\"\n\n[mcp_servers.sentry]\ncommand = \"mcp-sentry\"\n\n"
              "[model_providers.custom]\nname = \"velnor\"\nbase_url = \"" + base +
                  "/v1\"\nwire_api = \"responses\"\nhttp_headers = { Authorization = \"Bearer " + key + "\" }\n");
    // Hermes' YAML keeps its comments, its order and the other keys' values.
    EXPECT_EQ(read_file(home / ".hermes/config.yaml"),
              "# Hermes settings\nmodel:\n  default: gpt-5-codex\n  provider: custom\n  base_url: " + base +
                  "/v1\n  api_mode: chat_completions\n  api_key: " + key + "\nterminal:\n  backend: local\n");
    // OpenClaw gets a provider offering the model, and that model as its agents' default;
    // its JSON5 comes back as plain JSON.
    EXPECT_EQ(read_file(home / ".openclaw/openclaw.json"),
              "{\n  \"agents\": {\n    \"defaults\": {\n      \"model\": {\n        \"primary\": \"custom/gpt-5-codex\"\n"
              "      },\n      \"workspace\": \"~/openclaw\"\n    }\n  },\n"
              "  \"gateway\": {\n    \"mode\": \"local\",\n    \"port\": 18789\n  },\n  \"models\": {\n    \"providers\": {\n"
              "      \"custom\": {\n        \"api\": \"openai-completions\",\n        \"apiKey\": \"" + key +
                  "\",\n        \"baseUrl\": \"" + base + "/v1\",\n        \"models\": [\n          {\n"
                  "            \"id\": \"gpt-5-codex\",\n            \"name\": \"gpt-5-codex\"\n          }\n        ]\n"
                  "      }\n    }\n  }\n}");
    for (const char* file : {".claude/settings.json", ".codex/config.toml", ".hermes/config.yaml", ".openclaw/openclaw.json"}) {
        EXPECT_EQ(mode_of(home / file), 0600u) << file;
        EXPECT_EQ(backups_of(home / file).size(), 1u) << file;
    }
    EXPECT_EQ(read_file(backups_of(home / ".openclaw/openclaw.json").at(0)).substr(0, 20), "// OpenClaw settings");

    // Claude Code's own try names the model: its button leads to Connect
    // models on its relay, at the key (never read back from its file), then
    // the model; another model makes it answer.
    session.click_text(".tab", "我的工具");
    session.click(".installed-card[data-tool=claude-code] .card-try-button");
    session.find_text(".installed-card[data-tool=claude-code] .next-step", "去「连接模型」换模型");
    EXPECT_EQ(session.texts(".installed-card[data-tool=claude-code] .try-retry"), json::array());
    shoot(session, "home-claude-verdict", ".installed-card[data-tool=claude-code]");
    session.click(".installed-card[data-tool=claude-code] .next-step");
    session.wait_for("document.activeElement === document.querySelector('.key-field')");
    EXPECT_EQ(session.js("return document.querySelector('.custom-address').value;"), base);
    EXPECT_EQ(session.js("return document.querySelector('.key-field').value;"), "");
    session.find_text(".resume-note", "Claude Code 现在连的是 " + base + ",它说用不了现在的模型。", true);
    shoot(session, "relay-verdict-resumed", ".key-row");
    session.type_into(".key-field", key);
    session.click_text("button", "获取模型");
    session.wait_for("document.activeElement === document.querySelector('.model-select')");
    EXPECT_EQ(session.js("return [...document.querySelectorAll('.connect-tool input')].filter((box) => box.checked)"
                         ".map((box) => box.closest('.connect-tool').dataset.tool);"),
              json::array({"claude-code"}));
    session.click_text(".model-select option", "Claude Sonnet 4.5");
    session.click_text("button", "一键配好（1 个工具）");
    session.find_text(".connect-tool[data-tool=claude-code] .try-status-text", "能用了");
    EXPECT_EQ(session.texts(".configured-mark"), json::array({"已配好"}));
    shoot(session, "relay-verdict-mended", ".connect-done");
    EXPECT_NE(read_file(home / ".claude/settings.json").find("\"ANTHROPIC_MODEL\": \"claude-sonnet-4-5\""), std::string::npos);

    // 5. Capability center: each tool's skills and plugins, counted.
    session.click_text(".tab", "能力中心");
    session.wait_for("document.querySelector('.capability-body')");
    EXPECT_EQ(session.texts(".capability-tab .count-badge"), json::array({"4", "3", "0", "2"}));
    const auto section = [&](const std::string& kind) {
        return session.js("const s = document.querySelector(`.capability-section[data-kind='${arguments[0]}']`);"
                          "return s ? [s.querySelector('.capability-count').textContent,"
                          " ...[...s.querySelectorAll('.capability-item-name')].map((e) => e.textContent).sort()] : null;",
                          json::array({kind}));
    };
    EXPECT_EQ(section("skill"), json::array({"2 项", "code-review", "pdf-tools"}));
    EXPECT_EQ(section("mcp"), json::array({"2 项", "filesystem", "postgres"}));
    shoot(session, "resources-claude-code");
    session.click(".capability-tab[data-tool=codex]");
    EXPECT_EQ(section("skill"), json::array({"1 项", "translate"}));
    EXPECT_EQ(section("mcp"), json::array({"2 项", "docs", "sentry"}));
    shoot(session, "resources-codex");
    session.click(".capability-tab[data-tool=openclaw]");
    session.find_text(".capability-empty", "OpenClaw 还没有技能或插件", true);
    EXPECT_EQ(section("skill"), nullptr);
    shoot(session, "resources-openclaw-empty");
    session.click(".capability-tab[data-tool=hermes]");
    EXPECT_EQ(section("skill"), json::array({"2 项", "summarize", "web-search"}));
    EXPECT_EQ(section("mcp"), json::array({"0 项"}));
    EXPECT_EQ(session.texts(".capability-none"), json::array({"暂无"}));
    shoot(session, "resources-hermes");

    // 6. The way back.
    restore_codex_from_window(session, world, [&](const std::string& name, const std::string& focus) {
        shoot(session, name, focus);
    });
    if (HasFatalFailure()) return;
    reapply_stop_and_undo(session, world, world.gates(), [&](const std::string& name, const std::string& focus) {
        shoot(session, name, focus);
    });
    if (HasFatalFailure()) return;

    // 7. A second relay, and one click to switch between them.
    switch_between_two_relays(session, world, [&](const std::string& name, const std::string& focus) {
        shoot(session, name, focus);
    });
}

TEST_F(Newcomer, FailingInstall) {
    // The registry has never heard of OpenClaw.
    World world(ports, {.missing_packages = {"openclaw"}, .hermes_script = ""});
    Session session(world.launcher(HARBIX_NEWCOMER_BINARY), HARBIX_NEWCOMER_BINARY, world.desktop_environment());
    session.wait_for("document.querySelectorAll('.add-card').length === 4");
    session.click_text(".tab", "添加工具");
    for (const std::string other : {"claude-code", "codex", "hermes"}) {
        session.click(".pick-row[data-tool=" + other + "] .pick-check");
    }
    session.click_text("button", "下一步:检查网络（已选 1 个）");
    session.click_text("button", "开始安装");
    session.find_text(".run-failed", "OpenClaw 没装成功", true);
    const std::string log = session.js(log_text_js);
    EXPECT_NE(log.find("▶ 安装 OpenClaw"), std::string::npos) << log;
    EXPECT_NE(log.find("404"), std::string::npos) << log;
    EXPECT_NE(log.find("  ✗ 这一步没成功"), std::string::npos) << log;
    // The box says in Chinese what the mostly English log says.
    session.find_text(".run-cause", "看日志,多半是:下载源上找不到要装的版本(404)", true);
    session.wait_for(log_at_end, std::chrono::seconds(10));
    shoot(session, "install-failed");
    shoot(session, "install-failed-log", ".install-log");
    session.click_text(".run-failed button", "进群找人帮忙");
    EXPECT_EQ(opened_links(world), std::vector<std::string>{GROUP_CHAT_URL});
    // Nothing changed on My tools: the run did not refresh it.
    session.click_text(".tab", "我的工具");
    session.wait_for("document.querySelectorAll('.add-card').length === 4");
}

/// The entries of the private Node.js folder: none but a complete Node.js.
std::vector<std::string> node_folder_entries(const World& world) {
    std::vector<std::string> names;
    const fs::path base = world.home() / ".qelvo-node";
    if (fs::exists(base)) {
        for (const auto& entry : fs::directory_iterator(base)) names.push_back(entry.path().filename());
    }
    return names;
}

TEST_F(Newcomer, StalledInstallStopAndRetry) {
    World world(ports);
    Session session(world.launcher(HARBIX_NEWCOMER_BINARY), HARBIX_NEWCOMER_BINARY, world.desktop_environment());
    session.wait_for("document.querySelectorAll('.add-card').length === 4");
    session.click_text(".tab", "添加工具");
    for (const std::string other : {"codex", "openclaw", "hermes"}) {
        session.click(".pick-row[data-tool=" + other + "] .pick-check");
    }
    session.click_text("button", "下一步:检查网络（已选 1 个）");
    session.find_text("button", "开始安装");
    const std::string mirror = world.node().url("/dist/");

    // 1. The Node.js mirror answers, then sends nothing: after the stall
    // limit the step ends by itself and says so.
    world.gates().arm("node-archive");
    session.click_text("button", "开始安装");
    ASSERT_TRUE(world.gates().wait_held("node-archive"));
    wait_for_log(session, "qelvo: downloading Node from China mirror (" + mirror);
    EXPECT_EQ(session.texts(".run-stop"), json::array({"停止安装"}));
    shoot(session, "install-stalling", ".install-log");
    session.find_text(".run-failed-head", "Claude Code 没装成功");
    wait_for_log(session, "  ✗ 下载卡住了:已经 30 秒没有任何进展,这一步已停止。");
    EXPECT_TRUE(session.shows("下载卡住了:很久没有任何进展,已经自动停下。"));
    EXPECT_EQ(session.texts(".run-retry"), json::array({"重试"}));
    session.wait_for(log_at_end, std::chrono::seconds(10));
    shoot(session, "install-stalled");
    EXPECT_EQ(node_folder_entries(world), std::vector<std::string>{}) << "no half Node.js";
    EXPECT_EQ(processes_mentioning(mirror), std::vector<std::string>{});

    // 2. 重试, and the user stops it while it downloads.
    world.gates().let_through("node-archive");
    session.click_text(".run-retry", "重试");
    ASSERT_TRUE(world.gates().wait_held("node-archive"));
    session.click_text(".run-stop", "停止安装");
    session.find_text(".run-failed-head", "已停止安装");
    EXPECT_TRUE(session.shows("已按你的要求停止,没有装上。"));
    wait_for_log(session, "  ✗ 已按你的要求停止安装。");
    shoot(session, "install-stopped");
    EXPECT_EQ(node_folder_entries(world), std::vector<std::string>{}) << "no half Node.js";
    EXPECT_EQ(processes_mentioning(mirror), std::vector<std::string>{});

    // 3. 重试 with the mirror working again: Claude Code installs.
    world.gates().release("node-archive");
    session.click_text(".run-retry", "重试");
    session.find_text("*", "全部装好了!正在带你回到「我的工具」…");
    session.wait_for("document.querySelectorAll('.installed-card').length === 1");
    EXPECT_EQ(session.texts(".installed-card .card-name"), json::array({"Claude Code"}));
    shoot(session, "home-after-retry");
}

}  // namespace
