#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_relay.hpp"

namespace newcomer {

namespace fs = std::filesystem;

/// The loopback ports the newcomer build of harbix has compiled in.
struct Ports {
    int npm = 0;
    int node = 0;
    int hermes = 0;
    int relay = 0;
    int manifest = 0;
    /// A second relay, started only when given.
    int relay_b = 0;
};

/// The world's two relays: A, the one the newcomer connects first, and B,
/// another with its own key, models and answer.
enum class Relay { a, b };

/// One relay's server, what it accepts and what it got.
struct RelaySite;

/// Named latches the servers can stop at, so a test catches a phase that
/// would otherwise pass too quickly to look at. An unarmed gate lets every
/// request through; an armed one holds its requests until released (or a
/// minute has passed, so a failing test never hangs a server).
class Gates {
public:
    void arm(const std::string& name);
    /// Lets every held request go on and disarms the gate.
    void release(const std::string& name);
    /// Lets the held requests go on and keeps the gate armed for the next ones.
    void let_through(const std::string& name);
    /// Blocks the calling request while `name` is armed.
    void pass(const std::string& name);
    /// True once a request is held at `name`; waits up to `limit`.
    bool wait_held(const std::string& name, std::chrono::seconds limit = std::chrono::seconds(120));
    void release_all();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<std::string> m_armed;
    /// Counts the releases of each gate: a request goes on once its gate was
    /// released after it came, even when the gate was armed again since.
    std::map<std::string, int> m_releases;
    /// The release count each held request came at, per gate.
    std::map<std::string, std::multiset<int>> m_held;
};

/// One HTTP server on a fixed port of 127.0.0.1, serving on its own thread.
class Server {
public:
    Server(const std::string& name, int port);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    httplib::Server& http() { return m_server; }
    /// Starts serving; throws when the port is taken.
    void start();
    /// "http://127.0.0.1:PORT" followed by `path`.
    [[nodiscard]] std::string url(const std::string& path = "") const;
    /// Every request so far, as "METHOD path".
    [[nodiscard]] std::vector<std::string> requests() const;

private:
    std::string m_name;
    int m_port;
    httplib::Server m_server;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

struct WorldOptions {
    /// npm packages the registry answers 404 for, although it has them.
    std::set<std::string> missing_packages;
    /// Replaces the body of the Hermes site's install.sh when not empty.
    std::string hermes_script;
};

/// A newcomer's computer and the internet it sees, all on this machine: a
/// temporary HOME with no Node.js and no tools, and servers on 127.0.0.1 for
/// the npm registry (the published Claude Code and Codex, a stand-in
/// OpenClaw), the Node.js download mirror (with an archive whose
/// node and npm wrap this machine's), the Hermes site (installer, Python
/// index and GitHub proxy roots), model relays and the release manifest.
class World {
public:
    explicit World(const Ports& ports, WorldOptions options = {});
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    /// The key the relay accepts, and its models in order.
    static constexpr const char* relay_key = "sk-qelvo-8d2f61c4a9e7";
    [[nodiscard]] static std::vector<std::pair<std::string, std::string>> relay_models();
    /// Relay B's key and models (id, display name), and what every answer of B says.
    static constexpr const char* relay_b_key = "sk-lanyun-5c0e27b9d4a1";
    [[nodiscard]] static std::vector<std::pair<std::string, std::string>> relay_b_models();
    static constexpr const char* relay_b_says = "relay B at your service";
    /// The notice of the release manifest.
    static constexpr const char* notice_text =
        "春节期间(2月9日至2月17日)中转站线路维护,连接可能短暂中断,请提前安排好使用时间。";

    /// A relay's base address, as a user would copy it: A's under "/api",
    /// B's root with "/v1".
    [[nodiscard]] std::string relay_base(Relay relay = Relay::a) const;
    [[nodiscard]] std::string notice_link() const;

    [[nodiscard]] const fs::path& root() const { return m_root; }
    [[nodiscard]] const fs::path& home() const { return m_home; }
    /// A program that starts `binary` with the world's environment: HOME,
    /// SHELL=/bin/bash, the fake desktop programs first on PATH, no proxy
    /// variables and no desktop bus to find.
    [[nodiscard]] fs::path launcher(const std::string& binary) const;
    /// What the WebDriver process needs besides: no desktop bus to find.
    [[nodiscard]] std::vector<std::string> desktop_environment() const;
    /// `harbix invoke COMMAND ARGS` through the launcher: exit status, standard output and error.
    struct Invoked {
        int code = -1;
        std::string out;
        std::string err;
    };
    [[nodiscard]] Invoked invoke(const std::string& binary, const std::string& command,
                                 const std::string& args = "{}") const;

    /// The Authorization header of every model-list request the relay got.
    [[nodiscard]] std::vector<std::string> relay_authorizations(Relay relay = Relay::a) const;
    /// Every request for an answer the relay got, as "path model status".
    [[nodiscard]] std::vector<std::string> relay_answers(Relay relay = Relay::a) const;
    /// The key each request for an answer carried (bearer or x-api-key), in the same order.
    [[nodiscard]] std::vector<std::string> relay_answer_keys(Relay relay = Relay::a) const;
    /// The links handed to the desktop's opener (xdg-open), in order.
    [[nodiscard]] std::vector<std::string> opened_links() const;
    /// Puts skills and plugins of all kinds under HOME, and configuration
    /// files as the tools leave them after some use.
    void add_tool_folders() const;

    Gates& gates() { return m_gates; }
    Server& npm() { return *m_npm; }
    Server& node() { return *m_node; }
    Server& hermes() { return *m_hermes; }
    Server& relay(Relay relay = Relay::a);
    Server& manifest() { return *m_manifest; }

private:
    /// The home folder, the programs and the fixtures on disk.
    void build();
    /// The packages of `options`, then the servers.
    void start(const WorldOptions& options);
    void build_node_archives();
    void build_packages(const WorldOptions& options);
    void serve_npm();
    void serve_node();
    void serve_hermes(const WorldOptions& options);
    /// The model list, with the key `site` accepts.
    void serve_relay(RelaySite& site);
    /// The tools' requests for an answer, by the key and the relay's channels.
    void serve_relay_answers(RelaySite& site);
    [[nodiscard]] const RelaySite& site(Relay relay) const;
    void serve_manifest();
    void make_programs();

    fs::path m_root;
    fs::path m_home;
    fs::path m_programs;
    Ports m_ports;
    Gates m_gates;
    /// Path on the mirror -> bytes.
    std::map<std::string, std::string> m_node_files;
    /// Package name -> packument; tarball path -> its file.
    std::map<std::string, std::string> m_packuments;
    std::map<std::string, fs::path> m_tarballs;
    /// A, and B when its port is given.
    std::unique_ptr<RelaySite> m_relay_a;
    std::unique_ptr<RelaySite> m_relay_b;
    std::unique_ptr<Server> m_npm;
    std::unique_ptr<Server> m_node;
    std::unique_ptr<Server> m_hermes;
    std::unique_ptr<Server> m_manifest;
};

/// The default Hermes installer: puts `hermes` into ~/.local/bin and that
/// folder on the PATH of bash login shells. `gate` is the address of the
/// gates named "hermes" without the suffix: the installer passes the gate
/// "hermes-install" halfway, and every `hermes --version` "hermes-version".
[[nodiscard]] std::string hermes_installer(const std::string& gate);

}  // namespace newcomer
