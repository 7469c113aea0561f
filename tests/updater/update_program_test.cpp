// The program itself (`harbix invoke check_update` / `do_update`, built to
// read its manifest from this test's https server on 127.0.0.1 and to trust
// this test's update key) against hostile and unlucky releases: each is
// refused with a clear text, the installed copy stays byte for byte as it
// was, nothing is left beside it, and a refused big download stays small in
// memory.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fcntl.h>

#include "update_fixture.hpp"
#include "updater/updater.hpp"

// POSIX leaves this declaration to the program; no header is bound to supply it. run_measured
// reads it to build the child's environment.
extern char** environ;

namespace {

using namespace update_test;
using app::Json;

/// How a run of the program ended, with its peak memory.
struct ProgramRun {
    // Stays -1 when the process was ended by a signal, so a crash cannot pass for the exit code 1
    // that a refusal gives.
    int code = -1;
    std::string out;
    std::string err;
    // In KiB, to be compared with most_rss_kib.
    long peak_rss_kib = 0;
};

/// Runs `program` with `args` and `env` on top of ours (proxies and HOME
/// cleared), its output in files, and takes its peak RSS (peak_rss_runner.cpp
/// says why it runs it).
ProgramRun run_measured(const fs::path& program, const std::vector<std::string>& args, const fs::path& dir,
                 const std::vector<std::string>& env) {
    // These strings own the text that envp points into. The vector must therefore be complete
    // before envp is filled and must outlive the spawn; an entry added later could move the
    // strings and leave dangling pointers.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto name = text.substr(0, text.find('='));
        std::string lower = name;
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // A proxy from the caller's shell could take the requests meant for 127.0.0.1. The name is
        // compared in lower case, so both `https_proxy` and `HTTPS_PROXY` go. HOME goes too, so
        // that the one passed in `env` is not a second entry of the same name.
        if (lower.ends_with("_proxy") || name == "HOME") continue;
        environment.push_back(text);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    // posix_spawn finds the end of both arrays by a null pointer; neither carries a length.
    envp.push_back(nullptr);
    const auto report = dir / "run.rss";
    // The runner is the process started: argv[0] is the runner, argv[1] the file for its report,
    // argv[2] the program to measure, and the program's own arguments follow.
    std::vector<std::string> argv_text{PEAK_RSS_RUNNER, report.string(), program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Output goes to files and not to pipes, so nothing has to be drained while the program runs.
    // With pipes, a program that filled one would block, and the waitpid below would not return.
    const auto out = dir / "result.out";
    const auto err = dir / "result.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // O_TRUNC matters because tests call this several times with the same folder: without it, a
    // shorter answer would keep the tail of the one before.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int started = posix_spawn(&pid, PEAK_RSS_RUNNER, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself and does not report through errno, hence the
    // test against 0.
    if (started != 0) throw std::runtime_error("cannot start " + program.string());
    int status = 0;
    // A signal that arrives during the wait makes waitpid fail with EINTR; the child is still
    // running then, so the wait is simply repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ProgramRun result;
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(out);
    result.err = read_file(err);
    // std::stol throws when the report holds no number, so a run without a measurement fails the
    // test and does not count as 0 KiB.
    result.peak_rss_kib = std::stol(read_file(report));
    return result;
}

/// The answer line `harbix invoke` prints for an error text.
std::string error_line(const std::string& text) { return Json(text).dump() + "\n"; }

/// The error text a run answered, or its output when it answered no text.
std::string error_of(const ProgramRun& result) {
    // With exceptions switched off, output that is no JSON gives a discarded value. It is not a
    // string, so the raw output comes back and shows up in the failure message.
    const auto answer = Json::parse(result.out, nullptr, false);
    return answer.is_string() ? answer.get<std::string>() : result.out;
}

// Each test gets its own installed copy and server, while the keys and the running version are
// shared by the suite. The usual course is publish(), then invoke(), which starts the installed
// copy as a separate process, then checks on its answer, on the archive request count and on the
// folder through expect_untouched().
class UpdateProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_world = new TempDir;
        // This key is not made here: the program was built to trust the one in UPDATE_WORLD, so a
        // fresh key would be refused as foreign. s_other below is such a fresh key.
        s_key = new SigningKey{fs::path(UPDATE_WORLD) / "release.key",
                               read_file(fs::path(UPDATE_WORLD) / "release.pub.b64")};
        s_other = new SigningKey(SigningKey::make(s_world->path(), "other"));
        s_running = run(HARBIX_LOCAL_UPDATE_BINARY, {"--version"});
        // Drops the newline that ends the `--version` output, as make_release_folder wants the
        // bare version.
        s_running.pop_back();
    }
    static void TearDownTestSuite() {
        // s_world goes last because the secret file of s_other lies in that folder. Deleting s_key
        // frees the object alone; its files in UPDATE_WORLD stay.
        delete s_other;
        delete s_key;
        delete s_world;
    }

    void SetUp() override {
        const fs::path world = UPDATE_WORLD;
        // The port is fixed because the program has the manifest address built in. The window test
        // serves on the same port, so the two must not run at the same time.
        m_server = std::make_unique<TlsServer>(
            TestAuthority{world / "ca.pem", world / "server.pem", world / "server.key"}, HARBIX_UPDATE_TEST_PORT);
        m_server->http().Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
            // Handlers run on the server's threads while publish() runs on the test's, so both
            // take this lock before they touch the manifest or the archive.
            std::lock_guard lock(m_mutex);
            res.set_content(m_manifest, "application/json");
        });
        m_server->http().Get("/harbix.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
            // Counted outside the lock; the counter is atomic, and the tests read it without
            // locking.
            ++m_archive_requests;
            std::lock_guard lock(m_mutex);
            res.set_content(m_archive, "application/gzip");
        });
        // 300 MB that arrive in pieces and are never held whole on either side.
        m_server->http().Get("/big.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
            ++m_archive_requests;
            // The provider runs after this handler has returned, so it shares ownership of the
            // block. One block of 64 KiB is sent again and again: 300 MiB are 4800 such pieces.
            auto block = std::make_shared<std::string>(1 << 16, '\x5a');
            res.set_content_provider(big_size, "application/gzip",
                                     [block](size_t offset, size_t length, httplib::DataSink& sink) {
                                         // `length` is what remains to be sent, so the smaller of
                                         // the two keeps the last piece from running past the
                                         // announced size.
                                         const auto n = std::min<size_t>(length, block->size());
                                         (void)offset;
                                         // A failed write, as when the client hangs up, returns
                                         // false and ends the transfer.
                                         return sink.write(block->data(), n);
                                     });
        });
        // The installed copy: a release folder around a copy of the program.
        m_installed = make_release_folder(m_dir.path() / "apps", "Harbix", s_running);
        // make_release_folder has already put a script in this place, so the copy must be allowed
        // to overwrite it. The snapshot comes after this, or it would record the script and not
        // the program.
        fs::copy_file(HARBIX_LOCAL_UPDATE_BINARY, program_in(m_installed), fs::copy_options::overwrite_existing);
        m_before = snapshot(m_installed);
        // HOME lies outside `apps`, so whatever the program writes there does not count as
        // something left beside the installed copy.
        fs::create_directories(m_dir.path() / "home");
    }

    // `signature` is the plain text of the signature file; it is encoded here. `archive` can stay
    // empty when the test uses /big.tar.gz or expects no archive request.
    void publish(const std::string& version, const std::string& url, const std::string& signature,
                 std::string archive = "") {
        // The doubled braces matter: a list of pairs that start with a string becomes a JSON
        // object. With one pair fewer, "platforms" would turn into an array of a name and an
        // object.
        Json manifest{{"version", version},
                      {"platforms", {{*app::updater::this_target(), {{"url", url}, {"signature", base64(signature)}}}}}};
        std::lock_guard lock(m_mutex);
        m_manifest = manifest.dump();
        m_archive = std::move(archive);
    }

    /// A signed release archive built by `fill`, which gets the release folder.
    struct Signed {
        // The bytes of the .tar.gz, not its path.
        std::string archive;
        std::string signature;
    };
    // `fill` runs before packing and signing, so whatever it changes is covered by a valid
    // signature. A release that is hostile by its content thus gets past the signature check and
    // has to be caught by what comes after.
    Signed release_archive(const std::function<void(const fs::path&)>& fill) {
        // The work folder lies beside `apps`, not in it, so expect_untouched() does not see it.
        // The counter gives each archive of one test a folder of its own.
        const auto work = m_dir.path() / ("release-" + std::to_string(++m_releases));
        const auto folder = make_release_folder(work, "harbix-" + newer + "-linux", newer);
        fill(folder);
        const auto archive = pack(folder, work / "harbix.tar.gz");
        return {read_file(archive), s_key->sign(archive)};
    }

    /// A signature made by `key` over something else than what it is sent with.
    std::string forged(const SigningKey& key, bool legacy) {
        const auto file = m_dir.path() / ("other-" + std::to_string(++m_releases));
        write_file(file, "something else");
        return key.sign(file, legacy);
    }

    // Starts the copy in `apps`, not the built binary, because an update replaces the folder the
    // program runs from. The output and memory report land in m_dir, outside `apps`.
    ProgramRun invoke(const std::string& command) {
        return run_measured(program_in(m_installed), {"invoke", command}, m_dir.path(),
                            {"HOME=" + (m_dir.path() / "home").string()});
    }

    /// The copy is as it was and nothing lies beside it.
    void expect_untouched(const std::string& what) const {
        EXPECT_EQ(snapshot(m_installed), m_before) << what;
        std::vector<std::string> names;
        // The listing has no fixed order, which does not matter here as one name is expected. A
        // staging folder or a backup left behind would add a second.
        for (const auto& entry : fs::directory_iterator(m_installed.parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(names, std::vector<std::string>{"Harbix"}) << what;
    }

    // 314572800 bytes; the progress events are compared with this exact number.
    static constexpr std::size_t big_size = std::size_t{300} << 20;
    // 65536 KiB, that is 64 MiB. The big archive has 300 MiB, so a program that held it whole in
    // memory would go far beyond this.
    static constexpr long most_rss_kib = 64 << 10;
    // Must be above the version of the tested binary, or the program would find nothing to
    // install. Some expected texts and one script below spell out 99.0.0, so they change with it.
    static inline const std::string newer = "99.0.0";
    static inline TempDir* s_world = nullptr;
    static inline SigningKey* s_key = nullptr;
    static inline SigningKey* s_other = nullptr;
    static inline std::string s_running;

    TempDir m_dir;
    std::unique_ptr<TlsServer> m_server;
    std::mutex m_mutex;
    std::string m_manifest;
    std::string m_archive;
    std::atomic<int> m_archive_requests{0};
    fs::path m_installed;
    // The installed copy as SetUp left it, the measure for expect_untouched().
    std::map<std::string, std::string> m_before;
    // Shared by release_archive() and forged(), so their file names never meet within a test.
    int m_releases = 0;
};

// The archive is properly signed, so the refusal must come from looking at its entries.
TEST_F(UpdateProgramTest, ALinkCannotLeadOutThroughAnotherLink) {
    // Each link alone stays inside; together "out" leads beside the copy.
    // Whichever tar packs first, the second is refused.
    const auto release = release_archive([](const fs::path& folder) {
        fs::create_directory_symlink(".", folder / "here");
        // Read as text, `here/..` cancels out and the target is `escape` inside the folder. On
        // disk `here` is the folder itself, so `..` climbs to its parent and `escape` lies beside
        // it.
        fs::create_symlink("here/../escape", folder / "out");
    });
    publish(newer, m_server->url("/harbix.tar.gz"), release.signature, release.archive);
    const auto result = invoke("do_update");
    EXPECT_EQ(result.code, 1);
    const auto error = error_of(result);
    // The entry's own name is left out of the comparison, since the packing order decides whether
    // `here` or `out` is reported. The check below picks up after it.
    EXPECT_TRUE(error.starts_with("更新安装失败:The update archive holds an unsafe entry: harbix-" + newer + "-linux/"))
        << error;
    EXPECT_TRUE(error.ends_with(" (a link leading out of the folder).")) << error;
    expect_untouched("link through a link");
}

// Form and key id can be read from the signature alone, so these cases must fail without a single
// archive request.
TEST_F(UpdateProgramTest, ASignatureThatCannotHoldIsRefusedBeforeTheDownload) {
    struct Case {
        const char* what;
        std::string signature;
        std::string error;
    };
    const Case cases[] = {
        {"legacy form", forged(*s_key, true),
         "The update signature is in minisign's legacy form, which the updater does not accept; releases are signed "
         "over the archive's hash (minisign's default)."},
        {"another key", forged(*s_other, false), "The update was signed with another key (key id "},
        {"no signature", "untrusted comment: nothing\n", "The update signature is not a minisign signature."},
    };
    for (const auto& c : cases) {
        // The server lives through all the cases, so the count starts anew for each.
        m_archive_requests = 0;
        // The big archive is offered on purpose: a download started too early would show in the
        // request count, the progress events and the memory peak.
        publish(newer, m_server->url("/big.tar.gz"), c.signature);
        const auto result = invoke("do_update");
        EXPECT_EQ(result.code, 1) << c.what;
        // Compared by its start because the message about another key goes on with the key id,
        // which differs from run to run.
        EXPECT_TRUE(error_of(result).starts_with("更新安装失败:" + c.error)) << c.what << ": " << result.out;
        EXPECT_EQ(m_archive_requests, 0) << c.what << ": the archive was requested";
        // The program writes its events to stderr, so an empty stderr means that no event was
        // sent.
        EXPECT_EQ(result.err, "") << c.what << ": no progress event";
        EXPECT_LT(result.peak_rss_kib, most_rss_kib) << c.what;
        expect_untouched(c.what);
    }
}

TEST_F(UpdateProgramTest, ARefusedBigDownloadIsHashedAsItArrivesAndLeavesNothing) {
    // The form and the key id are right here, so the early checks pass. That the signature belongs
    // to other data comes out after the whole archive has been hashed.
    publish(newer, m_server->url("/big.tar.gz"), forged(*s_key, false));
    const auto result = invoke("do_update");
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.out, error_line("更新安装失败:The update archive's signature does not match the updater's public key."));
    EXPECT_EQ(m_archive_requests, 1);
    // The installing event must be the last line: it follows the download, and nothing may come
    // after it once the signature fails.
    EXPECT_TRUE(result.err.ends_with(R"("payload":{"kind":"installing"}})" "\n"))
        << "the whole archive arrived: " << result.err.substr(result.err.size() - std::min<size_t>(result.err.size(), 400));
    // The comma behind the number makes it match in full, so 314572800 must have been reported and
    // not merely a longer number that starts with it.
    EXPECT_NE(result.err.find("\"downloaded\":" + std::to_string(big_size) + ","), std::string::npos);
    EXPECT_LT(result.peak_rss_kib, most_rss_kib) << "peak RSS of a refused 300 MB download";
    // Puts the measured value into the test report, so that it can be read even when the limit
    // holds.
    RecordProperty("peak_rss_kib", std::to_string(result.peak_rss_kib));
    expect_untouched("big download");
}

TEST_F(UpdateProgramTest, CheckSaysWhyAPublishedReleaseCannotBeInstalled) {
    // A signature over other data is enough here: check_update does not fetch the archive, so it
    // cannot notice the mismatch.
    const auto good = forged(*s_key, false);
    struct Case {
        const char* what;
        std::string url;
        std::string signature;
        std::string reason;
    };
    const Case cases[] = {
        {"plain http archive", "http://127.0.0.1:9/harbix.tar.gz", good,
         "The update's download address must use a secure protocol like `https`."},
        {"legacy signature", m_server->url("/harbix.tar.gz"), forged(*s_key, true),
         "The update signature is in minisign's legacy form"},
    };
    for (const auto& c : cases) {
        publish(newer, c.url, c.signature);
        const auto result = invoke("check_update");
        EXPECT_EQ(result.code, 1) << c.what;
        const std::string expected =
            "检查更新失败:Harbix " + newer + " is published, but it cannot be installed: " + c.reason;
        // Compared by its start, since the text about the legacy form is given in the table by its
        // first words.
        EXPECT_TRUE(error_of(result).starts_with(expected)) << c.what << ": " << result.out;
    }
    // The same release from https is offered.
    publish(newer, m_server->url("/harbix.tar.gz"), good);
    const auto offered = invoke("check_update");
    EXPECT_EQ(offered.code, 0) << offered.out;
    // The manifest has no notes, yet the answer carries the field as an empty text.
    EXPECT_EQ(offered.out, R"({"available":true,"version":"99.0.0","notes":""})" "\n");
    // The count is not reset in this test, so it covers the refused checks as well as the
    // successful one.
    EXPECT_EQ(m_archive_requests, 0);
    expect_untouched("check");
}

// The archives are properly signed and well formed; what fails is the step that runs the unpacked
// program with `--version` before it is installed. Both scripts use `exec`, so the process to be
// ended is the sleeping or printing one itself and not a shell around it.
TEST_F(UpdateProgramTest, AnUnpackedProgramThatHangsOrFloodsIsEndedAndSaysSo) {
    struct Case {
        const char* what;
        std::string program;
        std::string error;
    };
    const Case cases[] = {
        {"runs out of time", "#!/bin/sh\nexec sleep 600\n",
         "The update's program did not tell its version within 10 seconds (`--version` ran out of time)."},
        {"prints without end", "#!/bin/sh\nexec yes 99.0.0\n",
         "The update's program printed more than 4096 bytes for `--version`."},
    };
    for (const auto& c : cases) {
        const auto release = release_archive([&](const fs::path& folder) {
            // Replaces the script that make_release_folder wrote. It must be executable, or the
            // run would fail for another reason than the one tested. In the flooding case a line
            // has 7 bytes, so the 586th passes the limit of 4096.
            write_file(program_in(folder), c.program, fs::perms(0755));
        });
        publish(newer, m_server->url("/harbix.tar.gz"), release.signature, release.archive);
        const auto result = invoke("do_update");
        EXPECT_EQ(result.code, 1) << c.what;
        EXPECT_EQ(result.out, error_line("更新安装失败:" + c.error)) << c.what;
        // Output without end must not be collected without end either.
        EXPECT_LT(result.peak_rss_kib, most_rss_kib) << c.what;
        expect_untouched(c.what);
    }
}

// The counterpart to the refusals above: it shows that the link check does not turn away links
// that stay inside the folder.
TEST_F(UpdateProgramTest, AGoodReleaseStillInstalls) {
    const auto release = release_archive([](const fs::path& folder) {
        // Inner links, one through another, are fine.
        fs::create_directory(folder / "resources" / "v1");
        write_file(folder / "resources" / "v1" / "data", "data");
        fs::create_directory_symlink("v1", folder / "resources" / "current");
        // Resolves in two steps: `data` leads to `current/data`, and `current` leads to `v1`, so
        // the file read is `v1/data`.
        fs::create_symlink("current/data", folder / "resources" / "data");
    });
    publish(newer, m_server->url("/harbix.tar.gz"), release.signature, release.archive);
    const auto result = invoke("do_update");
    EXPECT_EQ(result.code, 0) << result.out;
    EXPECT_EQ(result.out, "null\n");
    // Reading through both links shows that they were installed as working links.
    EXPECT_EQ(read_file(m_installed / "resources" / "data"), "data");
    // The release's program is the script that prints 99.0.0, so this answer proves that the real
    // binary was replaced.
    EXPECT_EQ(run(m_installed.string() + "/harbix", {"--version"}), newer + "\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_installed.parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"Harbix"});
}

}  // namespace
