#include "world.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <stdexcept>

#include "sys/process.hpp"

namespace newcomer {
namespace {

using Json = nlohmann::ordered_json;

// Set by the build. The archive names, the paths they are served on and the checksum list are all
// made from it, so they agree with each other.
constexpr const char* node_version = HARBIX_NEWCOMER_NODE_VERSION;

// Creates missing parent folders and replaces an existing file. Binary mode keeps the bytes
// exactly as given.
void write_file(const fs::path& path, const std::string& text, bool executable = false) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    if (executable) {
        // Replaces the whole mode with 0750: everything for the owner, read and execute for the
        // group, nothing for others. The stream above was a temporary, closed at the end of its
        // statement, so the content is complete by now.
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }
}

// A file that cannot be opened reads as "". opened_links() relies on this: its file does not exist
// until the first link is opened.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Single quotes for the shell around any text.
std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        // Nothing can be escaped inside single quotes, so a quote closes the text, adds an escaped
        // quote and opens the text again: it's becomes 'it'\''s'.
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Runs `command`, whose first entry is the program, and returns its standard output. The vector
// must not be empty, as front() needs an entry. The arguments go to the program as they are, with
// no shell to split or expand them.
std::string run(std::vector<std::string> command) {
    const std::string program = command.front();
    command.erase(command.begin());
    auto result = sys::run_captured(sys::Command{
        .program = program, .args = std::move(command), .env = {}, .time_limit = std::chrono::seconds(60)});
    // Two kinds of failure end here: no result at all, explained by result.error(), and a program
    // that ran but did not succeed, explained by its standard error.
    if (!result || !result->status.success()) {
        throw std::runtime_error(program + " failed while building the fixtures: " +
                                 (result ? result->err : result.error()));
    }
    return std::move(result)->out;
}

// sha256sum prints the digest, then the file name; 256 bits in hexadecimal are 64 characters, so
// the cut leaves just the digest.
std::string sha256(const fs::path& file) { return run({"sha256sum", file.string()}).substr(0, 64); }

/// "sha512-" and the file's SHA-512 in base64, as npm writes an integrity.
std::string integrity_of(const fs::path& file) {
    // The first argument after the script of `sh -c` becomes $0, so the path reaches openssl as
    // one quoted word and is never parsed as shell code. -w0 keeps the base64 on one line with no
    // newline at its end, so the result compares directly with a package-lock's string.
    return "sha512-" + run({"sh", "-c", "openssl dgst -sha512 -binary \"$0\" | base64 -w0", file.string()});
}

const char* const index_page = "<!doctype html><title>index</title><p>ok</p>";

/// An npm package whose only file is a command printing its version line:
/// OpenClaw stands in for itself, as its real dependencies weigh 650 MB.
struct Package {
    std::string name;
    std::string version;
    // The command's name in the manifest's "bin" map, where it points to cli.js.
    std::string bin;
    // What cli.js prints for any first argument but `infer`. It is separate from `version`, which
    // goes into package.json and the tarball's name.
    std::string version_line;
};

/// The stand-in's command: its version line, except for `infer model run`,
/// which sends the prompt to the model and relay of its settings the way
/// OpenClaw does, and prints what it prints.
const char* const openclaw_one_shot = R"JS(const args = process.argv.slice(2);
if (args[0] !== 'infer') {
  console.log(versionLine);
  process.exit(0);
}
const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');
const fail = (reason) => {
  console.log(JSON.stringify({ ok: false }, null, 2));
  console.error(`[openclaw] Reason: ${reason}`);
  process.exit(1);
};
let config = {};
try {
  config = JSON.parse(fs.readFileSync(path.join(os.homedir(), '.openclaw', 'openclaw.json'), 'utf8'));
} catch {
  fail('no settings: run `openclaw onboard` first');
}
const [provider, ...rest] = String(config.agents?.defaults?.model?.primary ?? '').split('/');
const model = rest.join('/');
const settings = config.models?.providers?.[provider];
if (!settings?.baseUrl) fail('no model configured: run `openclaw configure`');
const prompt = args[args.indexOf('--prompt') + 1] ?? '';
fetch(settings.baseUrl.replace(/\/+$/, '') + '/chat/completions', {
  method: 'POST',
  headers: { 'content-type': 'application/json', authorization: `Bearer ${settings.apiKey}` },
  body: JSON.stringify({ model, messages: [{ role: 'user', content: prompt }] }),
})
  .then(async (response) => {
    const body = await response.json().catch(() => ({}));
    const text = body.choices?.[0]?.message?.content;
    if (!response.ok || !text) {
      fail(`No text output returned for provider "${provider}" model "${model}": ${response.status} ${body.error?.message ?? ''}`);
    }
    console.log(JSON.stringify({ ok: true, outputs: [{ text }] }, null, 2));
  })
  .catch((error) => fail(`fetch failed: ${error.cause?.code ?? error.message}`));
)JS";

// Built on the first call and shared afterwards. build_packages() packs every entry with the same
// script behind its own version line.
const std::vector<Package>& stand_ins() {
    static const std::vector<Package> list{
        {"openclaw", "2026.1.29", "openclaw", "2026.1.29"},
    };
    return list;
}

/// The integrity the package-lock of the real tools pins for `name` at
/// `version` (an alias's entry names its real package), or "".
std::string locked_integrity(const Json& lock, const std::string& name, const std::string& version) {
    const std::string folder = "node_modules/";
    for (const auto& [key, entry] : lock.at("packages").items()) {
        // The last "node_modules/" decides, so a nested "node_modules/a/node_modules/@x/b" yields
        // "@x/b". The project's own entry has the key "" and is passed over.
        const auto at = key.rfind(folder);
        if (at == std::string::npos) continue;
        const std::string locked_name =
            entry.contains("name") ? entry.at("name").get<std::string>() : key.substr(at + folder.size());
        // Name and version must both match, as a lock can hold several versions of one package at
        // different depths.
        if (locked_name == name && entry.value("version", "") == version) return entry.value("integrity", "");
    }
    // "" never equals a computed "sha512-…" value, so a package the lock does not know fails the
    // comparison in build_packages().
    return "";
}

/// The published tarballs of the real Claude Code and Codex, packed by the
/// build from npm's cache (pack_real_tarballs.cmake).
std::vector<fs::path> real_tarballs() {
    std::vector<fs::path> files;
    std::error_code error;
    // With the error code, a missing folder gives an empty loop instead of a filesystem exception,
    // and the clearer message below is thrown.
    for (const auto& entry : fs::directory_iterator(REAL_TARBALLS_DIR, error)) {
        if (entry.path().extension() == ".tgz") files.push_back(entry.path());
    }
    if (files.empty()) {
        throw std::runtime_error("no published tarballs in " REAL_TARBALLS_DIR
                                 ": build the target newcomer_real_tarballs");
    }
    // A directory is listed in no particular order. Sorting gives each run the same one, which
    // matters because the last release published for a name becomes its "latest".
    std::sort(files.begin(), files.end());
    return files;
}

/// Streams `file` in pieces: a tarball of 150 MB is never copied whole.
void send_file(httplib::Response& response, const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    // httplib calls the content provider after this function has returned, so the lambda must own
    // the stream. A shared pointer also keeps the lambda copyable, which std::function requires
    // and a stream itself is not.
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    // Checked before the provider is set, while the status can still be changed; `size` means
    // nothing if reading it failed.
    if (error || !*in) {
        response.status = 500;
        return;
    }
    response.set_content_provider(
        size, "application/octet-stream", [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // httplib calls again with a higher offset until `size` bytes are written. A file of
            // 150000 bytes goes out as 65536, 65536 and 18928 bytes.
            std::array<char, 1 << 16> buffer{};
            in->seekg(static_cast<std::streamoff>(offset));
            in->read(buffer.data(), static_cast<std::streamsize>(std::min(length, buffer.size())));
            const auto got = in->gcount();
            // Returning false ends the transfer: either the file gave no more bytes, or the client
            // is gone and the sink refused them.
            return got > 0 && sink.write(buffer.data(), static_cast<std::size_t>(got));
        });
}

}  // namespace

// Only requests that reach the gate from now on are held; one that has already passed is not
// called back.
void Gates::arm(const std::string& name) {
    const std::lock_guard lock(m_mutex);
    m_armed.insert(name);
}

// Opens the gate for good: the requests held now go on, and later ones do not stop until it is
// armed again.
void Gates::release(const std::string& name) {
    {
        const std::lock_guard lock(m_mutex);
        m_armed.erase(name);
        // Waiting requests watch this count, not whether the gate is armed. So a gate armed again
        // before a waiter has woken still lets that waiter go.
        ++m_releases[name];
    }
    // All gates share one condition variable, and both pass() and wait_held() sleep on it, so
    // waking a single thread could wake the wrong one.
    m_changed.notify_all();
}

// Frees the requests held now but leaves the gate armed. With the count going from 0 to 1, a
// request that came at 0 goes on, while the next one comes at 1 and is held until 2.
void Gates::let_through(const std::string& name) {
    {
        const std::lock_guard lock(m_mutex);
        ++m_releases[name];
    }
    m_changed.notify_all();
}

void Gates::release_all() {
    {
        const std::lock_guard lock(m_mutex);
        // Armed gates are enough: a gate stops being armed only by a release that also raises its
        // count, so its requests are already free.
        for (const auto& name : m_armed) ++m_releases[name];
        m_armed.clear();
    }
    m_changed.notify_all();
}

// Called by the servers' handlers, whose thread sleeps here while the client waits for its answer.
// A gate that is not armed costs only the lock.
void Gates::pass(const std::string& name) {
    std::unique_lock lock(m_mutex);
    if (!m_armed.contains(name)) return;
    // The count at arrival: this request is free as soon as the count differs from it.
    const int releases = m_releases[name];
    // Several requests may be held at the same count. Keeping the iterator lets each one remove
    // exactly its own entry later.
    const auto held = m_held[name].insert(releases);
    // Tells wait_held() that a request has arrived.
    m_changed.notify_all();
    // The lock is given up while waiting, so other threads can release the gate. After 60 seconds
    // the request goes on as if released, so a gate left armed cannot hold a server thread
    // forever.
    m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_releases[name] != releases; });
    m_held[name].erase(held);
}

// True once a request is held at the gate, false if none is within `limit`. A request freed by
// let_through() may keep its entry until its thread wakes, but under the old count: held at 2 with
// the count now 3, it does not match and is not taken for a new arrival.
bool Gates::wait_held(const std::string& name, std::chrono::seconds limit) {
    std::unique_lock lock(m_mutex);
    // Held now: came since the last release.
    return m_changed.wait_for(lock, limit, [&] { return m_held[name].contains(m_releases[name]); });
}

Server::Server(const std::string& name, int port) : m_name(name), m_port(port) {
    // The port is fixed: connections of the last run still waiting out their
    // close must not keep this one from binding it.
    m_server.set_socket_options([](socket_t socket) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // httplib logs a request when its response is done, so one still held at a gate is not in
    // requests() yet. The calls come from the server's worker threads, hence the lock.
    m_server.set_logger([this](const httplib::Request& request, const httplib::Response&) {
        const std::lock_guard lock(m_mutex);
        m_requests.push_back(request.method + " " + request.path);
    });
}

Server::~Server() {
    // stop() makes listen_after_bind() return, which ends the thread joined below.
    m_server.stop();
    // Not joinable when start() was never called or could not bind. Destroying a thread that is
    // still joinable would end the whole process.
    if (m_thread.joinable()) m_thread.join();
}

// Binds on the caller's thread, so that a port in use throws here instead of being lost on the
// server's thread. Handlers must be registered before this call.
void Server::start() {
    if (!m_server.bind_to_port("127.0.0.1", m_port)) {
        throw std::runtime_error("the " + m_name + " cannot bind 127.0.0.1:" + std::to_string(m_port));
    }
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // stop() only reaches a server that is already running.
    while (!m_server.is_running()) std::this_thread::yield();
}

// `path` is appended as it is and so has to begin with a slash.
std::string Server::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

// Returns a copy made under the lock, as worker threads may append while the caller reads.
std::vector<std::string> Server::requests() const {
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

// One relay: its settings, the backend that writes its answers, its server and a record of what
// was asked. The settings are filled in before the server starts and only read afterwards. The
// handlers keep a reference to the site, so it lives on the heap and must not move.
struct RelaySite {
    /// The gate its model list passes; its answers pass this name with "-answer".
    std::string gate;
    /// Where the relay's root is on its server: "" or a path such as "/api".
    std::string prefix;
    // The bare key, without "Bearer ".
    std::string key;
    // Pairs of id and display name, in the order they are listed. An empty name is left out of the
    // answer.
    std::vector<std::pair<std::string, std::string>> models;
    /// False where the relay lists `model` but has no channel for it on `path` (under the root).
    std::function<bool(const std::string& path, const std::string& model)> has_channel;
    /// Answers each API in its own form; the relay hands it what it serves.
    /// Declared before the server, which is stopped first.
    std::unique_ptr<realtools::FakeRelay> answers;
    std::unique_ptr<Server> server;
    // Guards the three lists below; mutable so that World's const readers can lock it.
    mutable std::mutex mutex;
    // The Authorization header of every request for the model list, noted before the key is
    // checked, so wrong keys are here too; "" where there was no header.
    std::vector<std::string> authorizations;
    // One line for each POST, refused or not: path, model and status, such as "/api/v1/messages
    // gpt-5-codex 503".
    std::vector<std::string> answered;
    // The bare key sent with the POST at the same index of `answered`.
    std::vector<std::string> keys;
};

// Returns the installer with `gate`, a URL, written into it twice. The installed command asks for
// gate + "-version" whenever it runs without -z, and the installer asks for gate + "-install"
// once, after linking the command but before touching the profile. Because of `set -e`, a refused
// install request ends the script with the profile unchanged. The quoted 'EOF' leaves $HOME and $1
// to be expanded when the command runs, not while it is installed.
std::string hermes_installer(const std::string& gate) {
    // Written like the official installer's shell script: it says what it
    // does, installs into HOME and adds its folder to the profile of the
    // user's shell (zsh's, else the one bash reads).
    return R"SH(#!/bin/bash
set -e
echo "⚕ Hermes Agent installer"
echo "→ Checking requirements…"
command -v curl >/dev/null && echo "  ✓ curl"
echo "→ Installing Hermes Agent into $HOME/.hermes/hermes-agent"
mkdir -p "$HOME/.hermes/hermes-agent" "$HOME/.local/bin"
cat > "$HOME/.hermes/hermes-agent/hermes" <<'EOF'
#!/bin/sh
if [ "$1" = -z ]; then
  # One message through the relay of its settings; the key goes to curl on
  # standard input, never on its command line.
  value() { sed -n "s/^  $1: //p" "$HOME/.hermes/config.yaml" | head -n 1; }
  answer=$(printf 'header = "Authorization: Bearer %s"\n' "$(value api_key)" |
    curl -sS --max-time 60 -K - -H 'Content-Type: application/json' -w '\n%{http_code}' \
      -d "{\"model\":\"$(value default)\",\"messages\":[{\"role\":\"user\",\"content\":\"hi\"}]}" \
      "$(value base_url)/chat/completions") || { echo "API call failed: $answer" >&2; exit 1; }
  status=$(printf '%s\n' "$answer" | tail -n 1)
  body=$(printf '%s\n' "$answer" | sed '$d')
  if [ "$status" != 200 ]; then echo "API call failed: HTTP $status: $body" >&2; exit 1; fi
  printf '%s\n' "$body" | sed -n 's/.*"content":"\([^"]*\)".*/\1/p'
  exit 0
fi
curl -fsS --max-time 60 ")SH" + gate + R"SH(-version" >/dev/null 2>&1
echo "Hermes Agent v0.8.0 (2026.1.20)"
EOF
chmod +x "$HOME/.hermes/hermes-agent/hermes"
ln -sf "$HOME/.hermes/hermes-agent/hermes" "$HOME/.local/bin/hermes"
curl -fsS ")SH" + gate + R"SH(-install" >/dev/null
profile=""
case "$SHELL" in
  */zsh) profile="$HOME/.zshrc" ;;
  *) for f in .bash_profile .bash_login .profile; do
       if [ -e "$HOME/$f" ]; then profile="$HOME/$f"; break; fi
     done ;;
esac
profile="${profile:-$HOME/.profile}"
if ! grep -qF '.local/bin' "$profile" 2>/dev/null; then
  printf '\n# Hermes Agent\nexport PATH="$HOME/.local/bin:$PATH"\n' >> "$profile"
  echo "→ Added ~/.local/bin to PATH in $profile"
fi
echo "✓ Hermes Agent installed. Open a new terminal and run: hermes"
)SH";
}

World::World(const Ports& ports, WorldOptions options) : m_ports(ports) {
    std::random_device random;
    // The process id keeps test runs going at the same time apart, the random number several
    // worlds of one process.
    m_root = fs::temp_directory_path() /
             ("harbix-newcomer-" + std::to_string(::getpid()) + "-" + std::to_string(random() % 100000));
    fs::remove_all(m_root);
    try {
        build();
        start(options);
    } catch (...) {
        // No destructor runs for a world that never was: its folder goes here.
        std::error_code ignored;
        // The error code keeps a failed removal from throwing and so hiding the exception that is
        // passed on below.
        fs::remove_all(m_root, ignored);
        throw;
    }
}

// Makes what needs no server. The paths are set first because make_programs() writes below them.
// The home stays empty unless a test calls add_tool_folders().
void World::build() {
    m_home = m_root / "home";
    m_programs = m_root / "programs";
    fs::create_directories(m_home);
    make_programs();
    build_node_archives();
}

// Packs the packages, creates the servers, registers their handlers and only then starts them. An
// exception on the way, such as a port in use, goes to the constructor, which removes the folder.
void World::start(const WorldOptions& options) {
    build_packages(options);
    m_npm = std::make_unique<Server>("npm registry", m_ports.npm);
    m_node = std::make_unique<Server>("Node.js mirror", m_ports.node);
    m_hermes = std::make_unique<Server>("Hermes site", m_ports.hermes);
    m_manifest = std::make_unique<Server>("release manifest", m_ports.manifest);
    const auto relay_site = [](std::string gate, std::string prefix, std::string key,
                               std::vector<std::pair<std::string, std::string>> models, int port) {
        auto site = std::make_unique<RelaySite>();
        // The server takes its name from `gate` and so has to be made before the next line moves
        // that string away.
        site->server = std::make_unique<Server>(gate, port);
        site->gate = std::move(gate);
        site->prefix = std::move(prefix);
        site->key = std::move(key);
        site->models = std::move(models);
        // By default a channel exists for every model on every path; relay A narrows this below.
        site->has_channel = [](const std::string&, const std::string&) { return true; };
        return site;
    };
    m_relay_a = relay_site("relay", "/api", relay_key, relay_models(), m_ports.relay);
    m_relay_a->answers = std::make_unique<realtools::FakeRelay>();
    // A carries GPT-5 Codex for OpenAI clients only: asked for it in
    // Anthropic's API, it has no channel, as a relay without such a channel answers.
    m_relay_a->has_channel = [](const std::string& path, const std::string& model) {
        return !(path == "/v1/messages" && model == "gpt-5-codex");
    };
    // Port 0 means a world without relay B: m_relay_b stays null and site() throws when asked for
    // it.
    if (m_ports.relay_b != 0) {
        m_relay_b = relay_site("relay-b", "", relay_b_key, relay_b_models(), m_ports.relay_b);
        m_relay_b->answers = std::make_unique<realtools::FakeRelay>(realtools::RelayState::answers, relay_b_says,
                                                                    relay_b_models().front().first);
    }
    serve_npm();
    serve_node();
    serve_hermes(options);
    serve_manifest();
    std::vector<Server*> servers{m_npm.get(), m_node.get(), m_hermes.get(), m_manifest.get()};
    // The second entry is null in a world without relay B.
    for (RelaySite* site : {m_relay_a.get(), m_relay_b.get()}) {
        if (site == nullptr) continue;
        serve_relay(*site);
        serve_relay_answers(*site);
        servers.push_back(site->server.get());
    }
    // Last on purpose: from here on worker threads read the handlers, the file maps and the
    // relays' settings without a lock.
    for (Server* server : servers) server->start();
}

World::~World() {
    // Held requests end first, so the servers can stop.
    m_gates.release_all();
    // Each reset stops a server and joins its thread. The folder goes after all of them, since
    // tarballs are streamed from it.
    m_npm.reset();
    m_node.reset();
    m_hermes.reset();
    m_relay_a.reset();
    m_relay_b.reset();
    m_manifest.reset();
    std::error_code ignored;
    // The error code keeps this from throwing, which in a destructor would end the process.
    fs::remove_all(m_root, ignored);
}

std::vector<std::pair<std::string, std::string>> World::relay_models() {
    // The third has no display name: the relay leaves it out, and the id shows.
    return {{"claude-sonnet-4-5", "Claude Sonnet 4.5"}, {"gpt-5-codex", "GPT-5 Codex"}, {"deepseek-v3.2", ""}};
}

// The order matters: start() gives the first id to the backend that writes B's answers.
std::vector<std::pair<std::string, std::string>> World::relay_b_models() {
    return {{"glm-4.6", "GLM-4.6"}, {"kimi-k2-turbo", "Kimi K2 Turbo"}};
}

// The two bases differ in form. Both relays serve their API under "/v1" below their root, but A's
// base stops at the root "/api" while B's already includes "/v1". The model lists are therefore at
// "/api/v1/models" and "/v1/models".
std::string World::relay_base(Relay relay) const {
    return relay == Relay::a ? "http://127.0.0.1:" + std::to_string(m_ports.relay) + "/api"
                             : "http://127.0.0.1:" + std::to_string(m_ports.relay_b) + "/v1";
}

// The accessors for one relay all come through here, so asking for a relay B that was never set up
// gives a clear error instead of a null pointer.
const RelaySite& World::site(Relay relay) const {
    const RelaySite* site = relay == Relay::a ? m_relay_a.get() : m_relay_b.get();
    if (site == nullptr) throw std::logic_error("this world has no relay B: give it a port");
    return *site;
}

Server& World::relay(Relay relay) { return *site(relay).server; }

// Needs no handler of its own: the manifest server answers every path but "/harbix/latest.json"
// with the index page.
std::string World::notice_link() const {
    return "http://127.0.0.1:" + std::to_string(m_ports.manifest) + "/notice/spring-festival";
}

// launcher() puts this folder first in PATH, so this xdg-open is found before the desktop's own.
// It appends one line for each call, which opened_links() reads back, and opens nothing.
void World::make_programs() {
    // The desktop's link opener records what it was asked to open.
    write_file(m_programs / "xdg-open",
               "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + shell_quoted((m_root / "opened-links").string()) + "\n", true);
}

// Writes a script that runs `binary` in the world's environment and returns its path. The script
// is named after the binary's file name and reused once it exists, so binaries used in one world
// need different file names.
fs::path World::launcher(const std::string& binary) const {
    const fs::path path = m_root / ("run-" + fs::path(binary).filename().string());
    if (fs::exists(path)) return path;
    const char* inherited = std::getenv("PATH");
    // exec leaves no shell in between: the program takes over the process, so its exit status and
    // signals are those the caller sees.
    std::string script = "#!/bin/sh\nexec env";
    // Nothing of whoever runs the tests may steer npm, curl or the shells.
    for (const char* name :
         {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy",
          "npm_config_registry", "npm_config_prefix", "NPM_CONFIG_PREFIX", "npm_config_userconfig",
          "NPM_CONFIG_USERCONFIG", "NODE_OPTIONS", "BASH_ENV", "ENV", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
          "XDG_CACHE_HOME", "XDG_STATE_HOME", "CURL_HOME"}) {
        // env reads its options before the NAME=value pairs, so these removals have to come ahead
        // of the assignments below.
        script += " -u " + std::string(name);
    }
    // zsh is the login shell, as on every Mac.
    const std::string zsh = fs::exists("/bin/zsh") ? "/bin/zsh" : "/usr/bin/zsh";
    script += " HOME=" + shell_quoted(m_home.string()) + " SHELL=" + shell_quoted(zsh);
    // The world's programs come first so that they win over installed ones of the same name; the
    // inherited PATH still supplies the rest.
    script += " PATH=" + shell_quoted(m_programs.string() + ":" + (inherited != nullptr ? inherited : "/usr/bin:/bin"));
    // No session bus: nothing may start one that outlives the test.
    script += " DBUS_SESSION_BUS_ADDRESS=" + shell_quoted("unix:path=" + (m_root / "no-bus").string()) + " NO_AT_BRIDGE=1";
    // "$@" hands on the launcher's own arguments unchanged, whether `--automation` or the `invoke`
    // call below.
    script += " " + shell_quoted(binary) + " \"$@\"\n";
    write_file(path, script, true);
    return path;
}

// The same bus settings as in launcher(), for a process started without it, in the form Session's
// constructor takes. They are not quoted, as no shell reads them.
std::vector<std::string> World::desktop_environment() const {
    return {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (m_root / "no-bus").string(), "NO_AT_BRIDGE=1"};
}

// Runs one `invoke` command and reports how it ended instead of throwing, so a test can look at
// failures as well. When there is no result at all, the code is -1 and `err` holds the reason.
World::Invoked World::invoke(const std::string& binary, const std::string& command, const std::string& args) const {
    auto result = sys::run_captured(sys::Command{.program = launcher(binary).string(),
                                                 .args = {"invoke", command, args},
                                                 .env = {},
                                                 .time_limit = std::chrono::seconds(300)});
    if (!result) return {.code = -1, .out = "", .err = result.error()};
    return {.code = result->status.code, .out = result->out, .err = result->err};
}

// A copy made under the relay's lock, as its server may be appending at the same time.
std::vector<std::string> World::relay_authorizations(Relay relay) const {
    const RelaySite& got = site(relay);
    const std::lock_guard lock(got.mutex);
    return got.authorizations;
}

std::vector<std::string> World::relay_answers(Relay relay) const {
    const RelaySite& got = site(relay);
    const std::lock_guard lock(got.mutex);
    return got.answered;
}

// Entry i belongs to entry i of relay_answers(). The two lists come from separate calls, so
// compare them when no request is under way, or one may be longer.
std::vector<std::string> World::relay_answer_keys(Relay relay) const {
    const RelaySite& got = site(relay);
    const std::lock_guard lock(got.mutex);
    return got.keys;
}

// One link per line, in the order they were opened; empty when none was.
std::vector<std::string> World::opened_links() const {
    std::vector<std::string> links;
    std::istringstream lines(read_file(m_root / "opened-links"));
    for (std::string line; std::getline(lines, line);) links.push_back(line);
    return links;
}

// Loads the archives into memory and writes the checksum list for them. The list also names a
// win-x64 zip that is not served, so a reader has to pick its line by file name and not by
// position.
void World::build_node_archives() {
    // The archives the build packed, and pinned in this test's harbix.
    std::string sums = std::string(64, 'a') + "  node-v" + node_version + "-win-x64.zip\n";
    for (const char* arch : {"x64", "arm64"}) {
        const std::string name = std::string("node-v") + node_version + "-linux-" + arch + ".tar.gz";
        const fs::path archive = fs::path(HARBIX_NEWCOMER_NODE_RELEASE) / name;
        if (!fs::is_regular_file(archive)) {
            throw std::runtime_error(archive.string() + " is missing: configure the build again");
        }
        // The key is the whole request path, as serve_node() looks files up by exact match.
        m_node_files[std::string("/dist/v") + node_version + "/" + name] = read_file(archive);
        // Digest, two spaces, name: the format sha256sum itself writes and checks.
        sums += sha256(archive) + "  " + name + "\n";
    }
    m_node_files[std::string("/dist/v") + node_version + "/SHASUMS256.txt"] = sums;
}

// Fills m_tarballs, from request path to file, and m_packuments, from package name to the JSON
// text npm reads. The documents are gathered as JSON first, because several versions of a package
// share one.
void World::build_packages(const WorldOptions& options) {
    const fs::path build = m_root / "npm-build";
    const std::string registry = "http://127.0.0.1:" + std::to_string(m_ports.npm);
    std::map<std::string, Json> packuments;
    // Files a version as the registry does: its package.json with the dist
    // of its tarball.
    const auto publish = [&](Json manifest, const fs::path& tgz, const std::string& integrity) {
        const std::string name = manifest.at("name");
        // The registry's path repeats the name without its scope: "@scope/tool" 1.2.3 is at
        // "/@scope/tool/-/tool-1.2.3.tgz". For a name without a slash, find() gives npos, and npos
        // + 1 wraps to 0, so substr() keeps the whole name.
        const std::string version = manifest.at("version");
        const std::string tarball_path =
            "/" + name + "/-/" + name.substr(name.find('/') + 1) + "-" + version + ".tgz";
        m_tarballs[tarball_path] = tgz;
        // A missing package gets no packument. serve_npm() asks for one before it sends a tarball,
        // so both requests end in 404 although the file is known.
        if (options.missing_packages.contains(name)) return;
        manifest["_id"] = name + "@" + version;
        // The dist is what npm downloads by and checks against. sha1sum prints 40 hexadecimal
        // digits before the file name.
        manifest["dist"] = {{"tarball", registry + tarball_path},
                            {"shasum", run({"sha1sum", tgz.string()}).substr(0, 40)},
                            {"integrity", integrity}};
        const Json scripts = manifest.value("scripts", Json::object());
        if (scripts.contains("preinstall") || scripts.contains("install") || scripts.contains("postinstall")) {
            manifest["hasInstallScript"] = true;
        }
        // Created on the first version of a name and extended by later ones. "latest" goes to the
        // last version published without a hyphen, whatever its number, so the order of the calls
        // decides.
        Json& packument = packuments[name];
        packument["name"] = name;
        // A platform build such as 0.177.3-linux-x64 is no release of its own.
        if (version.find('-') == std::string::npos) packument["dist-tags"]["latest"] = version;
        packument["versions"][version] = std::move(manifest);
    };
    for (const auto& package : stand_ins()) {
        const std::string base = package.name.substr(package.name.find('/') + 1);
        const fs::path folder = build / base / "package";
        const Json manifest{{"name", package.name}, {"version", package.version}, {"bin", {{package.bin, "cli.js"}}}};
        write_file(folder / "package.json", manifest.dump());
        // dump() turns the version line into a quoted and escaped JavaScript string. It is defined
        // first because the script that follows reads versionLine.
        write_file(folder / "cli.js", "#!/usr/bin/env node\nconst versionLine = " + Json(package.version_line).dump() +
                                          ";\n" + openclaw_one_shot);
        const fs::path tgz = build / (base + "-" + package.version + ".tgz");
        // npm tarballs keep their files under one top folder, here "package", so tar starts from
        // its parent.
        run({"tar", "-czf", tgz.string(), "-C", folder.parent_path().string(), "package"});
        // Computed from the finished file: the archive holds file times, so its bytes differ from
        // run to run.
        publish(manifest, tgz, integrity_of(tgz));
    }
    // The real ones, byte for byte as published: each must match the lock.
    const Json lock = Json::parse(read_file(REAL_TOOLS_LOCK));
    for (const auto& tgz : real_tarballs()) {
        // Its package.json, taken out of it when it was packed.
        const Json manifest = Json::parse(read_file(tgz.string() + ".json"));
        const std::string integrity = integrity_of(tgz);
        const std::string locked = locked_integrity(lock, manifest.at("name"), manifest.at("version"));
        // Also true when the lock has no such package and version, as `locked` is then "".
        if (integrity != locked) {
            throw std::runtime_error(tgz.string() + " is not the published tarball: its integrity " + integrity +
                                     " is not the package-lock's \"" + locked + "\"");
        }
        publish(manifest, tgz, integrity);
    }
    // Turned into text once, so that handlers only look up a string.
    for (const auto& [name, packument] : packuments) m_packuments[name] = packument.dump();
}

// One handler takes every GET and decides by path: the root, a packument, a tarball, or 404 in
// JSON.
void World::serve_npm() {
    // npm may stop reading for a while when unpacking a large tarball.
    m_npm->http().set_write_timeout(60, 0);
    m_npm->http().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/") {
            response.set_content(R"({"db_name":"registry"})", "application/json");
            return;
        }
        // npm asks for a scoped name with its slash escaped.
        std::string name = request.path.substr(1);
        // "@scope%2ftool" becomes "@scope/tool", the form used as key in m_packuments. An escape
        // is three characters long, and its hexadecimal digit may come in either case.
        for (const char* escaped : {"%2f", "%2F"}) {
            if (const auto at = name.find(escaped); at != std::string::npos) name.replace(at, 3, "/");
        }
        // A packument is found by name, a tarball by its full path. For
        // "/openclaw/-/openclaw-2026.1.29.tgz" the part before "/-/" is "openclaw", which must
        // have a packument too, or the tarball counts as missing.
        if (const auto packument = m_packuments.find(name); packument != m_packuments.end()) {
            response.set_content(packument->second, "application/json");
        } else if (const auto tarball = m_tarballs.find(request.path);
                   tarball != m_tarballs.end() && m_packuments.contains(name.substr(0, name.find("/-/")))) {
            send_file(response, tarball->second);
        } else {
            response.status = 404;
            response.set_content(R"({"error":"Not found"})", "application/json");
        }
    });
}

void World::serve_node() {
    m_node->http().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/dist" || request.path == "/dist/") {
            response.set_content(index_page, "text/html");
            return;
        }
        const auto file = m_node_files.find(request.path);
        if (file == m_node_files.end()) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        // Held only once the file is known to exist and before anything is sent, so the client
        // sees a download that does not begin. The checksum list is never held.
        if (request.path.ends_with(".tar.gz")) m_gates.pass("node-archive");
        response.set_content(file->second, "application/octet-stream");
    });
}

// Serves the script from the options, or else the default installer, whose gate URL points back to
// this same server.
void World::serve_hermes(const WorldOptions& options) {
    const std::string script =
        options.hermes_script.empty()
            ? hermes_installer("http://127.0.0.1:" + std::to_string(m_ports.hermes) + "/gate/hermes")
            : options.hermes_script;
    // The script is captured by value, because handlers run long after this function has returned.
    m_hermes->http().Get(".*", [this, script](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/install.sh") {
            response.set_content(script, "text/x-shellscript");
        } else if (request.path.starts_with("/gate/")) {
            // "/gate/" is 6 characters, so "/gate/hermes-install" passes the gate
            // "hermes-install". The answer comes only after that, which keeps the installer's
            // curl, and with it the installer, waiting.
            m_gates.pass(request.path.substr(6));
            response.set_content("ok\n", "text/plain");
        } else if (request.path == "/") {
            // The reachability check stops here for a moment when asked to.
            m_gates.pass("hermes-site");
            response.set_content(index_page, "text/html");
        } else if (request.path == "/pypi/simple" || request.path == "/pypi/simple/" || request.path == "/ghproxy") {
            response.set_content(index_page, "text/html");
        } else {
            response.status = 404;
            response.set_content("not found", "text/plain");
        }
    });
}

void World::serve_relay(RelaySite& site) {
    site.server->http().Get(".*", [this, &site](const httplib::Request& request, httplib::Response& response) {
        // With the prefix "/api" the list is at "/api/v1/models", and both "/" and "/api" answer
        // 200 with a page. Anything else gets the same page with 404, so a wrong base address
        // yields HTML instead of JSON.
        if (request.path != site.prefix + "/v1/models") {
            response.status = request.path == "/" || request.path == site.prefix ? 200 : 404;
            response.set_content(index_page, "text/html");
            return;
        }
        {
            // This lock ends before the gate below. Held across it, relay_authorizations() would
            // block for as long as the request is held.
            const std::lock_guard lock(site.mutex);
            site.authorizations.push_back(request.get_header_value("Authorization"));
        }
        m_gates.pass(site.gate);
        if (request.get_header_value("Authorization") != "Bearer " + site.key) {
            response.status = 401;
            // The raw string needs its own delimiter, j, because the message contains )" and would
            // otherwise end there.
            response.set_content(
                R"j({"error":{"message":"无效的令牌 (request id: 2026012008000001)","type":"new_api_error"}})j",
                "application/json");
            return;
        }
        Json data = Json::array();
        for (const auto& [id, name] : site.models) {
            Json model{{"id", id}, {"object", "model"}, {"owned_by", "qelvo"}};
            // Left out rather than sent empty, so the reader has to fall back to the id.
            if (!name.empty()) model["display_name"] = name;
            data.push_back(model);
        }
        response.set_content(Json{{"object", "list"}, {"data", data}}.dump(), "application/json");
    });
}

namespace {

/// The paths the tools ask for an answer on, under the relay's root.
bool answer_path(const std::string& path) {
    // Expects the path with the relay's prefix already taken off.
    return path == "/v1/messages" || path == "/v1/responses" || path == "/v1/chat/completions";
}

}  // namespace

// Answers every POST in three steps: it checks path, key and channel, fetches the answer from the
// site's backend, and records the outcome. The first check that fails decides the status: 404, 401
// or 503.
void World::serve_relay_answers(RelaySite& site) {
    site.server->http().Post(".*", [this, &site](const httplib::Request& request, httplib::Response& response) {
        // With `false` a body that is not JSON gives a discarded value instead of an exception.
        // That is no object, so the model becomes "" and the request is still answered and
        // recorded.
        const Json body = Json::parse(request.body, nullptr, false);
        const std::string model = body.is_object() && body.contains("model") && body.at("model").is_string()
                                      ? body.at("model").get<std::string>()
                                      : std::string();
        const std::string authorization = request.get_header_value("Authorization");
        // "Bearer " is 7 characters. Clients of Anthropic's API may send the bare key as x-api-key
        // instead, so that header is read when there is no bearer key.
        const std::string key = authorization.starts_with("Bearer ") ? authorization.substr(7)
                                                                     : request.get_header_value("x-api-key");
        const auto refuse = [&](int status, const std::string& message, const char* code) {
            response.status = status;
            response.set_content(
                Json{{"error", {{"message", message}, {"type", "new_api_error"}, {"code", code}}}}.dump(),
                "application/json");
        };
        const bool under_root = request.path.starts_with(site.prefix);
        // On relay A "/api/v1/messages" becomes "/v1/messages", while "/v1/messages" without the
        // prefix is refused with 404. Relay B's prefix is "", which every path starts with, so
        // nothing is cut.
        const std::string path = under_root ? request.path.substr(site.prefix.size()) : request.path;
        const bool answering = under_root && answer_path(path);
        // Passed before the key is checked, so requests that will be refused are held as well.
        if (answering) m_gates.pass(site.gate + "-answer");
        if (!answering) {
            refuse(404, "Invalid URL (POST " + request.path + ")", "not_found");
        } else if (key != site.key) {
            refuse(401, "无效的令牌 (request id: 2026012008000002)", "invalid_api_key");
        } else if (!site.has_channel(path, model)) {
            // On relay A this is the answer to "gpt-5-codex" on "/v1/messages"; the same model on
            // "/v1/responses" goes through.
            refuse(503, "当前分组 default 下对于模型 " + model + " 无可用渠道 (request id: 2026012008000003)",
                   "model_not_found");
        } else {
            // The answer in the API's own form, streamed or not as asked.
            httplib::Client answers(site.answers->root());
            answers.set_read_timeout(30, 0);
            const auto answered = answers.Post(path, request.body, "application/json");
            // No response at all, because the connection failed or nothing came within 30 seconds;
            // an error status from the backend is passed on below instead.
            if (!answered) {
                refuse(502, "upstream gave no answer", "bad_gateway");
            } else {
                response.status = answered->status;
                // The client has collected the whole body by now, so a streamed answer goes out in
                // one piece. Its content type is kept, which tells the tool how to read it.
                response.set_content(answered->body, answered->get_header_value("Content-Type"));
            }
        }
        // Recorded last, when the status is settled, so a request held at the gate is not listed
        // yet. Adding to both lists under one lock keeps their indexes in step.
        const std::lock_guard lock(site.mutex);
        site.answered.push_back(request.path + " " + model + " " + std::to_string(response.status));
        site.keys.push_back(key);
    });
}

void World::serve_manifest() {
    m_manifest->http().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/harbix/latest.json") {
            // The version is the one this build carries, so the manifest offers nothing newer,
            // while its notice is active.
            const Json manifest = {
                {"version", HARBIX_VERSION_TEXT},
                {"notes", ""},
                {"pub_date", "2026-01-20T08:00:00Z"},
                {"platforms", Json::object()},
                {"notice", {{"active", true}, {"level", "warn"}, {"text", notice_text}, {"link", notice_link()}}},
            };
            response.set_content(manifest.dump(), "application/json");
        } else {
            response.set_content(index_page, "text/html");
        }
    });
}

// Fills the home with settings of several tools, as if they had been in use before. It writes
// files only, replacing any of the same name.
void World::add_tool_folders() const {
    const auto skill = [&](const fs::path& folder, const std::string& name) {
        write_file(m_home / folder / name / "SKILL.md", "---\nname: " + name + "\n---\n");
    };
    skill(".claude/skills", "pdf-tools");
    skill(".claude/skills", "code-review");
    // Of the five entries in .claude/skills only two are skills with a SKILL.md; these two folders
    // and the plain file below are there to be passed over.
    fs::create_directories(m_home / ".claude/skills/.cache");
    fs::create_directories(m_home / ".claude/skills/_drafts");
    write_file(m_home / ".claude/skills/notes.md", "not a skill\n");
    write_file(m_home / ".mcp.json", R"({"mcpServers":{"filesystem":{"command":"mcp-filesystem"}}})");
    // "postgres" is at the top level, while "project-only" belongs to a single project. Together
    // with "filesystem" above, two servers apply outside any project.
    write_file(m_home / ".claude.json",
               R"({"numStartups":3,"mcpServers":{"postgres":{"command":"mcp-postgres"}},)"
               R"("projects":{"/home/me/app":{"mcpServers":{"project-only":{}}}}})");
    write_file(m_home / ".claude/settings.json",
               "{\n  \"permissions\": {\"allow\": [\"Bash(npm test)\"]},\n  \"env\": {\"DISABLE_TELEMETRY\": \"1\"}\n}\n");
    skill(".codex/skills", "translate");
    write_file(m_home / ".codex/config.toml",
               "# Codex settings\napproval_policy = \"on-request\"\n\n[mcp_servers.docs]\ncommand = \"mcp-docs\"\n\n"
               "[mcp_servers.sentry]\ncommand = \"mcp-sentry\"\n");
    skill(".hermes/skills", "web-search");
    skill(".hermes/skills", "summarize");
    // The installed hermes command finds its values with sed on lines indented by exactly two
    // spaces, so here it would read "anthropic/claude-opus-4" as the default model.
    write_file(m_home / ".hermes/config.yaml",
               "# Hermes settings\nmodel:\n  default: anthropic/claude-opus-4\n  provider: openrouter\n"
               "terminal:\n  backend: local\n");
    // Comments, bare keys, single quotes and trailing commas are not strict JSON. The openclaw
    // command above reads this file with JSON.parse, so it reports that there are no settings
    // until the file is written anew as plain JSON.
    write_file(m_home / ".openclaw/openclaw.json",
               "// OpenClaw settings\n{\n  gateway: { port: 18789, mode: 'local', },\n"
               "  agents: { defaults: { workspace: '~/openclaw' } },\n}\n");
}

}  // namespace newcomer
