// check_update and do_update against a local HTTPS server: what they answer,
// the events they send, and the installed copy they leave.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <atomic>
#include <mutex>

#include "engine/settings.hpp"
#include "sys/fd.hpp"
#include "sys/process.hpp"
#include "update_fixture.hpp"
#include "updater/install_site.hpp"
#include "updater/staging.hpp"
#include "updater/update_commands.hpp"

namespace {

using namespace update_test;
using app::Json;

/// What one test publishes: the manifest and the archive behind it.
struct Publication {
    // Anything but 200 is sent without a body. The tests fill this struct by position, so the
    // order of its fields must stay.
    int manifest_status = 200;
    std::string manifest;
    // May stay empty in tests that do not get as far as the download.
    std::string archive;
    /// Serve the archive without Content-Length (chunked).
    bool chunked = false;
};

// Calls the updater's functions in this process, with a configuration that points to the test's
// own server, key and authority. A test builds archives with release_archive(), offers them with
// publish(), runs update() and then looks at m_events, m_restarts and the installed folder.
class UpdaterTest : public ::testing::Test {
protected:
    // Done once for the suite, since each key and certificate needs runs of outside programs.
    // s_keys comes first because the others write their files into its folder.
    static void SetUpTestSuite() {
        s_keys = new TempDir;
        s_authority = new TestAuthority(TestAuthority::make(s_keys->path()));
        s_ours = new SigningKey(SigningKey::make(s_keys->path(), "ours"));
        s_other = new SigningKey(SigningKey::make(s_keys->path(), "other"));
    }
    static void TearDownTestSuite() {
        // In reverse order, so that the folder goes after the objects that name files in it.
        delete s_other;
        delete s_ours;
        delete s_authority;
        delete s_keys;
    }

    void SetUp() override {
        // Takes a free port, which works here because the address is handed over in m_config and
        // not built into a program.
        m_server = std::make_unique<TlsServer>(*s_authority);
        m_server->http().Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            res.status = m_publication.manifest_status;
            if (res.status == 200) {
                res.set_content(m_publication.manifest, "application/json");
            }
        });
        m_server->http().Get("/harbix.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
            // Lets a test prove that a refusal came before the archive was asked for.
            ++m_archive_requests;
            std::lock_guard lock(m_mutex);
            // With the size known in advance, set_content sends a Content-Length, and the progress
            // events can give a total.
            if (!m_publication.chunked) {
                res.set_content(m_publication.archive, "application/gzip");
                return;
            }
            // The provider is called after this handler has returned and let go of the lock, so it
            // needs a copy of its own; a later publish() may replace the archive meanwhile.
            auto data = std::make_shared<std::string>(m_publication.archive);
            res.set_chunked_content_provider("application/gzip", [data](size_t offset, httplib::DataSink& sink) {
                if (offset < data->size()) {
                    // Pieces of 4096 bytes at most. The offset moves on by what was written, so an
                    // archive of 10000 bytes goes out as 4096, 4096 and 1808, and the next call
                    // ends the response.
                    sink.write(data->data() + offset, std::min<size_t>(4096, data->size() - offset));
                } else {
                    sink.done();
                }
                return true;
            });
        });
        // Must be the same version as current_version below, so that the folder and the
        // configuration describe one installed copy.
        m_installed = make_release_folder(m_dir.path() / "apps", "Harbix", "0.1.16");
        m_config.endpoints = {m_server->url("/latest.json")};
        m_config.public_key = s_ours->public_setting;
        // Makes the updater accept the server's certificate, which is signed by the test's own
        // authority.
        m_config.ca_file = s_authority->ca_file.string();
        m_config.current_version = "0.1.16";
        // The updater is told the program's path, not the folder's, and has to find the folder to
        // replace from it.
        m_config.program = program_in(m_installed);
    }

    // Handlers read m_publication on the server's threads, so it is swapped as a whole under their
    // lock.
    void publish(Publication publication) {
        std::lock_guard lock(m_mutex);
        m_publication = std::move(publication);
    }

    /// A signed archive of a release folder whose program says `version`.
    struct Signed {
        std::string archive;
        // The plain text of the signature file; manifest() encodes it.
        std::string signature;
    };
    // An incomplete release is cut down before it is packed and signed, so its signature holds and
    // the refusal must come from the check of its content.
    Signed release_archive(const std::string& version, const SigningKey& key, bool legacy = false,
                           bool complete = true) {
        const auto work = m_dir.path() / ("release-" + std::to_string(++m_releases));
        const auto folder = make_release_folder(work, "harbix-" + version + "-linux-x86_64", version);
        if (!complete) {
            fs::remove_all(folder / "resources");
        }
        // `work` is new for each call and lies outside `apps`, so archives of one test do not
        // overwrite each other or show up beside the installed copy.
        const auto archive = pack(folder, work / "harbix.tar.gz");
        const auto signature = key.sign(archive, legacy);
        return {read_file(archive), signature};
    }

    // An empty `url` stands for the server's own archive route.
    std::string manifest(const std::string& version, const std::string& signature, const std::string& notes = "",
                         const std::string& url = "") const {
        Json document{{"version", version}};
        // Empty notes leave the field out altogether, which is how the tests cover a manifest
        // without notes.
        if (!notes.empty()) {
            document["notes"] = notes;
        }
        document["pub_date"] = "2026-11-01T00:00:00Z";
        // The entry for the other platform holds a signature that is none and an address nothing
        // is served on, so picking the wrong entry would show as a failure.
        document["platforms"] = {
            {"darwin-aarch64", {{"url", "https://127.0.0.1:9/mac.app.tar.gz"}, {"signature", "x"}}},
            {"linux-x86_64", {{"url", url.empty() ? m_server->url("/harbix.tar.gz") : url},
                              {"signature", base64(signature)}}}};
        // A null at the top level must not keep the manifest from being read.
        document["notice"] = nullptr;
        return document.dump();
    }

    /// Runs do_update, collecting events and restarts.
    common::Expected<Json, std::string> update() {
        // The recorder and the list of restarts start empty on each call, so a test that loops
        // over cases sees the events of the latest run alone.
        ProgressRecorder recorder;
        m_restarts.clear();
        auto answer = app::updater::do_update(
            m_config, recorder, [this](const fs::path& program) -> common::Expected<common::Done, std::string> {
                // Stands in for the restart: it notes which program would be started and reports
                // success, so the test process goes on.
                m_restarts.push_back(program);
                return common::Done{};
            });
        m_events = recorder.payloads();
        return answer;
    }

    /// Nothing but the installed copy is left beside it.
    void expect_nothing_left_beside() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_installed.parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        // Catches staging folders and set-aside old copies alike, after a success as well as after
        // a refusal.
        EXPECT_EQ(names, std::vector<std::string>{"Harbix"});
    }

    static inline TempDir* s_keys = nullptr;
    static inline TestAuthority* s_authority = nullptr;
    static inline SigningKey* s_ours = nullptr;
    static inline SigningKey* s_other = nullptr;

    TempDir m_dir;
    std::unique_ptr<TlsServer> m_server;
    std::mutex m_mutex;
    Publication m_publication;
    fs::path m_installed;
    // Tests may change it freely, as SetUp fills it anew for each.
    app::updater::UpdaterConfig m_config;
    std::vector<Json> m_events;
    std::vector<fs::path> m_restarts;
    int m_releases = 0;
    std::atomic<int> m_archive_requests{0};
};

// A status of 204 and an equal version both mean that there is no update, and then neither version
// nor notes are passed on, even if the manifest had some.
TEST_F(UpdaterTest, CheckTellsWhetherANewerReleaseIsPublished) {
    const auto release = release_archive("0.1.17", *s_ours);
    struct Case {
        const char* what;
        Publication publication;
        Json answer;
    };
    const Case cases[] = {
        {"204", {204, "", ""}, Json::parse(R"({"available":false,"version":"","notes":""})")},
        {"equal version", {200, manifest("0.1.16", release.signature, "旧说明"), ""},
         Json::parse(R"({"available":false,"version":"","notes":""})")},
        {"with notes", {200, manifest("0.1.17", release.signature, "修复了更新条"), ""},
         Json::parse(R"({"available":true,"version":"0.1.17","notes":"修复了更新条"})")},
        {"without notes", {200, manifest("v0.1.17", release.signature), ""},
         Json::parse(R"({"available":true,"version":"0.1.17","notes":""})")},
    };
    for (const auto& c : cases) {
        publish(c.publication);
        const auto answer = app::updater::check_update(m_config);
        ASSERT_TRUE(answer) << c.what << ": " << answer.error();
        // Compared as text, so the order of the fields counts too.
        EXPECT_EQ(answer->dump(), c.answer.dump()) << c.what;
    }
}

// Both commands must fail with the same text and prefix, since they share the steps up to the
// reading of the manifest.
TEST_F(UpdaterTest, CheckFailsWithTheUpdatersDescription) {
    publish({404, "", ""});
    struct Case {
        const char* what;
        std::vector<std::string> endpoints;
        // Without a value the test's authority is unknown, so the server's certificate must be
        // refused.
        std::optional<std::string> ca_file;
        std::string error;
    };
    const std::string manifest_url = m_server->url("/latest.json");
    const Case cases[] = {
        {"plain http", {"http://127.0.0.1:9/latest.json"}, m_config.ca_file,
         "更新器初始化失败:The configured updater endpoint must use a secure protocol like `https`."},
        {"no endpoint", {}, m_config.ca_file, "更新器初始化失败:Updater does not have any endpoints set."},
        {"404", {manifest_url}, m_config.ca_file, "检查更新失败:Could not fetch a valid release JSON from the remote"},
        {"untrusted certificate", {manifest_url}, std::nullopt,
         "检查更新失败:Could not fetch a valid release JSON from the remote: "},
    };
    for (const auto& c : cases) {
        // A copy, so that a case without endpoint or authority does not spoil the next one.
        auto config = m_config;
        config.endpoints = c.endpoints;
        config.ca_file = c.ca_file;
        const auto answer = app::updater::check_update(config);
        ASSERT_FALSE(answer) << c.what;
        EXPECT_TRUE(answer.error().starts_with(c.error)) << c.what << ": " << answer.error();
        ProgressRecorder recorder;
        const auto update = app::updater::do_update(config, recorder, [](const fs::path&) { return common::Done{}; });
        // Progress belongs to the download, which none of these cases reaches.
        EXPECT_TRUE(recorder.payloads().empty()) << c.what;
        ASSERT_FALSE(update) << c.what;
        EXPECT_TRUE(update.error().starts_with(c.error)) << c.what << ": " << update.error();
    }
}

TEST_F(UpdaterTest, InstallsTheNewReleaseWithProgressAndRestarts) {
    struct Case {
        const char* what;
        bool chunked;
        bool legacy;
    };
    // Two rounds, one with the archive's size known beforehand and one without; both use the
    // hashed signature form.
    for (const Case c : {Case{"with Content-Length", false, false}, Case{"chunked", true, false}}) {
        // Every round starts from the installed 0.1.16.
        fs::remove_all(m_installed);
        // The first round leaves 0.1.17 in place, so without this the second would prove nothing
        // about replacing the old copy.
        make_release_folder(m_installed.parent_path(), "Harbix", "0.1.16");
        const auto release = release_archive("0.1.17", *s_ours, c.legacy);
        publish({200, manifest("0.1.17", release.signature, "新版本"), release.archive, c.chunked});

        const auto answer = update();
        ASSERT_TRUE(answer) << c.what << ": " << answer.error();
        EXPECT_TRUE(answer->is_null());

        // At least one progress event and the closing one. It must hold before the loop and back()
        // rely on it.
        ASSERT_GE(m_events.size(), 2u) << c.what;
        std::uint64_t last = 0;
        // Runs over all events but the last. Written as `i + 1 < size` because the size is
        // unsigned and `size - 1` would wrap around for an empty list.
        for (std::size_t i = 0; i + 1 < m_events.size(); ++i) {
            const auto& event = m_events[i];
            ASSERT_EQ(event["kind"], "progress") << event.dump();
            // `last` starts at 0 and the comparison is strict, so an event without new bytes fails
            // too.
            EXPECT_GT(event["downloaded"].get<std::uint64_t>(), last) << "downloaded grows";
            last = event["downloaded"].get<std::uint64_t>();
            // A chunked response does not tell its size, so the total must be null and not a
            // guess.
            if (c.chunked) {
                EXPECT_TRUE(event["total"].is_null()) << event.dump();
            } else {
                EXPECT_EQ(event["total"], release.archive.size()) << event.dump();
            }
            EXPECT_EQ(event.begin().key(), "kind");
        }
        // The last progress event must account for the whole archive; the updater may not end its
        // reports early.
        EXPECT_EQ(last, release.archive.size()) << c.what;
        EXPECT_EQ(m_events.back().dump(), R"({"kind":"installing"})");

        // The text names the version, so it tells the new folder from the old one.
        EXPECT_EQ(read_file(m_installed / "resources/README"), "bundled resources of 0.1.17\n") << c.what;
        // Exactly one restart, with the path the program had before: the new copy takes the old
        // one's place.
        EXPECT_EQ(m_restarts, std::vector<fs::path>{program_in(m_installed)});
        expect_nothing_left_beside();
    }
}

TEST_F(UpdaterTest, AnUpToDateCopyIsNotUpdated) {
    const auto release = release_archive("0.1.16", *s_ours);
    publish({200, manifest("0.1.16", release.signature), release.archive});
    const auto answer = update();
    ASSERT_FALSE(answer);
    // Comes without the prefix for a failed installation, unlike the refusals in the other tests.
    EXPECT_EQ(answer.error(), "当前已是最新版本。");
    EXPECT_TRUE(m_events.empty());
}

// These archives are refused after they have arrived, so the installing event has been sent in
// each case. What must not happen is a change to the installed copy or a restart.
TEST_F(UpdaterTest, EveryRefusedArchiveLeavesTheInstalledCopyAsItWas) {
    const auto before = snapshot(m_installed);
    const auto good = release_archive("0.1.17", *s_ours);
    const auto foreign = release_archive("0.1.17", *s_other);
    const auto older = release_archive("0.1.10", *s_ours);
    const auto incomplete = release_archive("0.1.17", *s_ours, false, false);
    auto tampered = good.archive;
    // Flips one bit in the middle, so the size stays the same and only the hash can give the
    // change away.
    tampered[tampered.size() / 2] ^= 0x20;

    // Signature lines: untrusted comment, signature, trusted comment, global signature.
    const auto line_of = [](const std::string& text, int n) {
        // Lines count from 0: for n = 1 the loop runs once and `start` lands behind the first line
        // break, on the signature line. `n` must name an existing line.
        std::size_t start = 0;
        for (int i = 0; i < n; ++i) {
            start = text.find('\n', start) + 1;
        }
        return text.substr(start, text.find('\n', start) - start);
    };
    // Takes the first and last line from the good signature and the two between from the caller.
    // The global signature thus stays that of the good file and no longer fits a changed trusted
    // comment.
    const auto signature_with = [&](const std::string& signature_line, const std::string& trusted) {
        return line_of(good.signature, 0) + "\n" + signature_line + "\n" + trusted + "\n" +
               line_of(good.signature, 3) + "\n";
    };
    // The signature line: two algorithm bytes, eight key id bytes, the signature.
    const auto swap_key_id = [&](const std::string& target, const std::string& source) {
        auto bytes = unbase64(line_of(target, 1));
        // Overwrites bytes 2 to 9, the key id, and keeps the algorithm in front and the signature
        // behind. The result claims our key but was made with the other, so it passes the look at
        // the id and must fail in the real verification.
        bytes.replace(2, 8, unbase64(line_of(source, 1)).substr(2, 8));
        return base64(bytes);
    };

    struct Case {
        const char* what;
        std::string archive;
        std::string signature;
        // Set apart from the archive's version so that a genuine 0.1.10 can be announced as 0.2.0.
        // Its signature holds, so comparing the versions is what prevents a step back.
        std::string manifest_version;
        std::string error;
    };
    const Case cases[] = {
        {"tampered archive", tampered, good.signature, "0.1.17",
         "The update archive's signature does not match the updater's public key."},
        {"another key's signature under our key id", foreign.archive,
         signature_with(swap_key_id(foreign.signature, good.signature), line_of(foreign.signature, 2)), "0.1.17",
         "The update archive's signature does not match the updater's public key."},
        {"bad trusted comment", good.archive,
         signature_with(line_of(good.signature, 1), "trusted comment: file:harbix-9.9.9.tar.gz"), "0.1.17",
         "The trusted comment of the update signature is not signed by the updater's key."},
        {"newer manifest, older signed archive", older.archive, older.signature, "0.2.0",
         "The update archive holds Harbix 0.1.10, not the announced 0.2.0."},
        {"incomplete copy", incomplete.archive, incomplete.signature, "0.1.17",
         "The update is not a complete copy of Harbix: `resources/` is missing."},
    };
    for (const auto& c : cases) {
        publish({200, manifest(c.manifest_version, c.signature), c.archive});
        const auto answer = update();
        ASSERT_FALSE(answer) << c.what;
        EXPECT_TRUE(answer.error().starts_with("更新安装失败:" + c.error)) << c.what << ": " << answer.error();
        // Must hold before back() is called on the list.
        ASSERT_FALSE(m_events.empty()) << c.what;
        EXPECT_EQ(m_events.back().dump(), R"({"kind":"installing"})") << c.what;
        // Once and not again, however late the refusal comes.
        EXPECT_EQ(std::count_if(m_events.begin(), m_events.end(), [](const Json& e) { return e["kind"] == "installing"; }),
                  1)
            << c.what;
        EXPECT_EQ(snapshot(m_installed), before) << c.what;
        EXPECT_TRUE(m_restarts.empty()) << c.what;
        expect_nothing_left_beside();
    }
}

// Here the signature text alone shows that it cannot hold, so neither a request nor an event may
// follow, and check_update must refuse to offer the release.
TEST_F(UpdaterTest, ASignatureThatCannotHoldIsRefusedBeforeTheArchiveIsRequested) {
    const auto before = snapshot(m_installed);
    const auto good = release_archive("0.1.17", *s_ours);
    const auto foreign = release_archive("0.1.17", *s_other);
    const auto legacy = release_archive("0.1.17", *s_ours, true);
    // Our signature with the other key's id in it.
    auto lines = good.signature;
    // `start` and `end` frame the second line, the Base64 one; `end` is the line break itself, so
    // the rest can be joined on unchanged.
    const auto start = lines.find('\n') + 1;
    const auto end = lines.find('\n', start);
    auto bytes = unbase64(lines.substr(start, end - start));
    const auto foreign_line = foreign.signature.substr(foreign.signature.find('\n') + 1);
    // Puts the other key's id, bytes 2 to 9, into our signature. The signature would fit the
    // archive, but its id names a key the updater does not have.
    bytes.replace(2, 8, unbase64(foreign_line.substr(0, foreign_line.find('\n'))).substr(2, 8));
    const auto wrong_id = lines.substr(0, start) + base64(bytes) + lines.substr(end);
    struct Case {
        const char* what;
        std::string signature;
        std::string error;
    };
    const Case cases[] = {
        {"wrong key id", wrong_id, "The update was signed with another key"},
        {"another key", foreign.signature, "The update was signed with another key"},
        {"legacy form", legacy.signature, "The update signature is in minisign's legacy form"},
        {"not a signature", "untrusted comment: x\n", "The update signature is not a minisign signature."},
    };
    for (const auto& c : cases) {
        // All cases share one server, so the count must start at 0 for each.
        m_archive_requests = 0;
        publish({200, manifest("0.1.17", c.signature), good.archive});
        const auto answer = update();
        ASSERT_FALSE(answer) << c.what;
        EXPECT_TRUE(answer.error().starts_with("更新安装失败:" + c.error)) << c.what << ": " << answer.error();
        EXPECT_TRUE(m_events.empty()) << c.what;
        EXPECT_EQ(m_archive_requests, 0) << c.what;
        EXPECT_EQ(snapshot(m_installed), before) << c.what;
        expect_nothing_left_beside();

        // check_update gives the same reason behind its own prefix, so a user learns of it before
        // trying to install.
        const auto check = app::updater::check_update(m_config);
        ASSERT_FALSE(check) << c.what;
        EXPECT_TRUE(check.error().starts_with("检查更新失败:Harbix 0.1.17 is published, but it cannot be installed: " +
                                              c.error))
            << c.what << ": " << check.error();
    }
}

// A folder is removed when it has the right kind of name, is a real folder, is older than this
// process and is not locked. Each of the folders that stay fails one of these conditions, so a
// dropped condition shows up in its own line.
TEST_F(UpdaterTest, LeftoversOfEarlierRunsGoAndLiveOnesStay) {
    const auto apps = m_installed.parent_path();
    const auto stale = apps / ".harbix-update-Ab12Cd";
    const auto fresh = apps / ".harbix-update-Ef34Gh";
    const auto locked = apps / ".harbix-update-Ij56Kl";
    // Its ending has seven characters, where the folders taken for the updater's own have six.
    const auto not_ours = apps / ".harbix-update-notours";
    const auto a_link = apps / ".harbix-update-Mn78Op";
    for (const auto& folder : {stale, fresh, locked, not_ours}) {
        write_file(folder / "unpacked" / "harbix", "left");
    }
    // Points to the stale folder, so following the link would reach something that may be deleted.
    fs::create_directory_symlink(stale, a_link);
    const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Set after the files were written, since that renews a folder's time. `fresh` is left out and
    // keeps the present time.
    for (const auto& folder : {stale, locked, not_ours}) {
        fs::last_write_time(folder, hour_ago);
    }
    // Another copy's download still running holds its folder locked.
    sys::Fd lock(::open(locked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The lock belongs to this opened descriptor, not to the process, so the updater meets it as a
    // foreign lock although it runs in the same process. `lock` must stay open until the checks
    // are done.
    ASSERT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);

    app::updater::remove_stale_staging(m_installed);
    EXPECT_FALSE(fs::exists(stale)) << "an earlier run's folder";
    EXPECT_TRUE(fs::exists(fresh)) << "younger than this process";
    EXPECT_TRUE(fs::exists(locked)) << "locked by a live download";
    EXPECT_TRUE(fs::exists(not_ours)) << "not our name";
    // Asks for the link itself: its target has just been removed, so fs::exists, which follows
    // links, would answer false.
    EXPECT_TRUE(fs::is_symlink(a_link)) << "a link is no folder of ours";
    EXPECT_TRUE(fs::exists(program_in(m_installed)));
}

// Covers a bad address, a failed or oversized download and places where the copy cannot be
// replaced. None of these may get as far as the installing event.
TEST_F(UpdaterTest, RefusesBeforeInstallingWhatCannotBeFetchedOrReplaced) {
    const auto before = snapshot(m_installed);
    const auto good = release_archive("0.1.17", *s_ours);
    struct Case {
        const char* what;
        std::string url;
        // In bytes. 1 << 30 is 1 GiB, far above the test archives, so the limit plays a part in
        // the case with 100 alone.
        std::uint64_t largest;
        fs::path program;
        std::string error;
    };
    const Case cases[] = {
        {"plain http download", "http://127.0.0.1:9/harbix.tar.gz", 1 << 30, m_config.program,
         "The update's download address must use a secure protocol like `https`."},
        {"missing archive", m_server->url("/missing.tar.gz"), 1 << 30, m_config.program,
         "Download request failed with status: 404"},
        {"archive beyond the limit", "", 100, m_config.program,
         "The update archive is larger than the limit of 100 bytes."},
        {"installed by the package manager", "", 1 << 30, "/usr/bin/harbix",
         "This copy of Harbix was installed by the system's package manager; update it with the package manager"},
        {"not a release folder", "", 1 << 30, m_dir.path() / "build" / "harbix",
         "This copy of Harbix does not run from a release folder"},
        {"run translocated by macOS", "", 1 << 30,
         "/private/var/folders/x/AppTranslocation/0A1B/d/QelvoAI工具箱.app/Contents/MacOS/harbix",
         "macOS runs this copy of Harbix from a read-only place; move the application into the Applications folder"},
    };
    for (const auto& c : cases) {
        publish({200, manifest("0.1.17", good.signature, "", c.url), good.archive});
        // Both fields are set in each round, so nothing carries over from the case before.
        m_config.largest_archive = c.largest;
        m_config.program = c.program;
        const auto answer = update();
        ASSERT_FALSE(answer) << c.what;
        EXPECT_TRUE(answer.error().starts_with("更新安装失败:" + c.error)) << c.what << ": " << answer.error();
        // Progress events are not ruled out here, since a download may have begun before it was
        // refused; just the installing event must be missing.
        EXPECT_TRUE(std::none_of(m_events.begin(), m_events.end(), [](const Json& e) { return e["kind"] == "installing"; }))
            << c.what;
        // Two of the program paths lie outside m_dir and are judged as text; the copy in `apps`
        // must stay untouched for them too.
        EXPECT_EQ(snapshot(m_installed), before) << c.what;
        expect_nothing_left_beside();
    }
}

}  // namespace

namespace {

// Runs the built program itself, as its manifest address comes from the build and not from a
// configuration the test could hand over.
TEST(UpdateCommands, TheProgramRefusesAPlainHttpManifestAddress) {
    const auto settings = engine::Settings::defaults();
    // The refusal can be tested only in a build whose address is plain http on 127.0.0.1. Others
    // skip, which also keeps this test from contacting a real release server.
    if (!settings.release_manifest_url.starts_with("http://127.0.0.1")) {
        GTEST_SKIP() << "this build's manifest address is not a plain-http one on 127.0.0.1";
    }
    for (const char* command : {"check_update", "do_update"}) {
        const auto result = sys::run_captured(sys::Command{HARBIX_BINARY, {"invoke", command}, {}, std::chrono::seconds(60)});
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->status.code, 1) << command;
        // An error is printed as a JSON string, hence the quotes and the line break in the
        // expected text.
        EXPECT_EQ(result->out,
                  "\"更新器初始化失败:The configured updater endpoint must use a secure protocol like `https`.\"\n")
            << command;
        // Events go to stderr, so it must stay empty when the address is refused at the outset.
        EXPECT_EQ(result->err, "") << command << ": no event";
    }
}

}  // namespace
