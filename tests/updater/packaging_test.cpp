// packaging/package.sh on the program this build made: every release file,
// its signature and the manifest; and the archive it packs goes through the
// updater into an installed copy.

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "sys/process.hpp"
#include "update_fixture.hpp"
#include "updater/update_commands.hpp"

namespace {

using namespace update_test;

/// Runs package.sh; answers its exit code and output.
sys::CapturedOutput package(const fs::path& build, const fs::path& out, const std::string& base_url,
                            const fs::path& key, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{PACKAGE_SCRIPT, "--build", build.string(), "--out", out.string(),
                                  "--base-url", base_url};
    args.insert(args.end(), extra.begin(), extra.end());
    auto result = sys::run_captured(sys::Command{"bash", args,
                                                 {{"HARBIX_SIGNING_KEY_FILE", key.string()},
                                                  {"SOURCE_DATE_EPOCH", "1767225600"}},
                                                 std::chrono::minutes(5)});
    EXPECT_TRUE(result) << result.error();
    return result ? std::move(result).value() : sys::CapturedOutput{};
}

/// A build folder as package.sh reads it: the program and the update key it
/// was configured with.
fs::path build_folder(const fs::path& dir, const SigningKey& key) {
    const auto build = dir / "build";
    fs::create_directories(build / "app");
    fs::copy_file(HARBIX_BINARY, build / "app" / "harbix");
    write_file(build / "CMakeCache.txt", "HARBIX_UPDATE_PUBLIC_KEY:STRING=" + key.public_setting + "\n");
    return build;
}

std::string tar_listing(const fs::path& archive) { return run("tar", {"-tzf", archive.string()}); }

TEST(Packaging, MakesSignedReleaseFilesThatTheUpdaterInstalls) {
    TempDir dir;
    const auto key = SigningKey::make(dir.path(), "release");
    const auto authority = TestAuthority::make(dir.path());
    TlsServer server(authority);
    const auto build = build_folder(dir.path(), key);
    const auto out = dir.path() / "dist";
    write_file(dir.path() / "notes.md", "修复了更新\n");
    write_file(dir.path() / "current.json", R"({"version":"0.1.15","notice":{"active":true,"text":"维护通知"}})");
    const auto result = package(build, out, server.url("/harbix"), key.secret,
                                {"--notes-file", (dir.path() / "notes.md").string(), "--keep-notice-from",
                                 (dir.path() / "current.json").string()});
    ASSERT_EQ(result.status.code, 0) << result.err << result.out;

    const std::string version = "0.1.16";
    const std::string target = *app::updater::this_target();
    std::string deb_arch = run("dpkg", {"--print-architecture"});
    deb_arch.pop_back();
    const auto linux_archive = out / ("harbix-" + version + "-" + target + ".tar.gz");
    const auto deb = out / ("harbix_" + version + "_" + deb_arch + ".deb");
    const auto layout = out / ("harbix-" + version + "-darwin-layout.app.tar.gz");
    for (const auto& signed_file : {linux_archive, deb}) {
        const auto pub = dir.path() / "release.pub";
        EXPECT_NO_THROW(run(MINISIGN_PROGRAM, {"-V", "-q", "-p", pub.string(), "-m", signed_file.string()}))
            << signed_file;
    }

    const std::string top = "harbix-" + version + "-" + target + "/";
    EXPECT_EQ(tar_listing(linux_archive),
              top + "\n" + top + "harbix\n" + top + "harbix.desktop\n" + top + "icons/\n" + top +
                  "icons/128x128.png\n" + top + "icons/128x128@2x.png\n" + top + "icons/32x32.png\n" + top +
                  "install.sh\n" + top + "man/\n" + top + "man/man1/\n" + top + "man/man1/harbix-invoke.1\n" + top +
                  "man/man1/harbix.1\n" + top + "resources/\n");
    const auto bundle = tar_listing(layout);
    for (const char* entry : {"QelvoAI工具箱.app/Contents/Info.plist", "QelvoAI工具箱.app/Contents/MacOS/harbix",
                              "QelvoAI工具箱.app/Contents/Resources/icon.icns", "QelvoAI工具箱.app/Contents/PkgInfo"}) {
        EXPECT_NE(bundle.find(entry), std::string::npos) << entry;
    }
    const auto plist = run("tar", {"-xzOf", layout.string(), "QelvoAI工具箱.app/Contents/Info.plist"});
    for (const std::string& text : std::vector<std::string>{"<string>com.qelvo.harbix</string>", "<string>QelvoAI工具箱</string>",
                                   "<string>" + version + "</string>", "<string>icon.icns</string>"}) {
        EXPECT_NE(plist.find(text), std::string::npos) << text;
    }

    const auto depends = run("dpkg-deb", {"-f", deb.string(), "Depends"});
    for (const char* library : {"libcurl4", "libarchive13", "libsodium23", "libgtk-3-0", "libwebkit2gtk-4.1-0"}) {
        EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
    }
    const auto contents = run("dpkg-deb", {"-c", deb.string()});
    for (const char* path : {"./usr/bin/harbix", "./usr/share/harbix/", "./usr/share/applications/harbix.desktop",
                             "./usr/share/icons/hicolor/256x256/apps/harbix.png"}) {
        EXPECT_NE(contents.find(path), std::string::npos) << path;
    }

    const auto manifest = nlohmann::json::parse(read_file(out / "latest.json"));
    EXPECT_EQ(manifest["version"], version);
    EXPECT_EQ(manifest["notes"], "修复了更新");
    EXPECT_EQ(manifest["pub_date"], "2026-01-01T00:00:00Z");
    EXPECT_EQ(manifest["notice"], nlohmann::json::parse(R"({"active":true,"text":"维护通知"})"));
    ASSERT_EQ(manifest["platforms"].size(), 1u) << "only what this machine built is published";
    const auto& entry = manifest["platforms"][target];
    EXPECT_EQ(entry["url"], server.url("/harbix/" + linux_archive.filename().string()));
    EXPECT_EQ(unbase64(entry["signature"].get<std::string>()), read_file(linux_archive.string() + ".minisig"));

    // The published archive updates an installed 0.1.15 to this build's program.
    server.http().set_mount_point("/harbix", out.string());
    server.http().Get("/latest.json", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(read_file(out / "latest.json"), "application/json");
    });
    const auto installed = make_release_folder(dir.path() / "apps", "Harbix", "0.1.15");
    app::updater::UpdaterConfig config;
    config.endpoints = {server.url("/latest.json")};
    config.public_key = key.public_setting;
    config.ca_file = authority.ca_file.string();
    config.current_version = "0.1.15";
    config.program = installed / "harbix";
    ProgressRecorder recorder;
    const auto answer = app::updater::do_update(config, recorder, [](const fs::path&) { return common::Done{}; });
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(recorder.payloads().back().dump(), R"({"kind":"installing"})");
    EXPECT_EQ(run((installed / "harbix").string(), {"--version"}), version + "\n");
    EXPECT_TRUE(fs::is_regular_file(installed / "install.sh"));
}

TEST(Packaging, RefusesAKeyTheBuildDoesNotTrustOrOneInTheRepository) {
    TempDir dir;
    const auto trusted = SigningKey::make(dir.path(), "trusted");
    const auto other = SigningKey::make(dir.path(), "other");
    const auto build = build_folder(dir.path(), trusted);
    const auto mismatch = package(build, dir.path() / "out", "https://127.0.0.1:9/harbix", other.secret);
    EXPECT_NE(mismatch.status.code, 0);
    EXPECT_NE(mismatch.err.find("is not the signing key's"), std::string::npos) << mismatch.err;

    const auto in_repository = fs::path(HARBIX_SOURCE_DIR) / "build" / ("test-key-" + std::to_string(::getpid()));
    fs::copy_file(trusted.secret, in_repository);
    const auto refused = package(build, dir.path() / "out", "https://127.0.0.1:9/harbix", in_repository);
    fs::remove(in_repository);
    EXPECT_NE(refused.status.code, 0);
    EXPECT_NE(refused.err.find("must not live in the repository"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(dir.path() / "out" / "latest.json"));
}

TEST(Packaging, InstallScriptAddsAMenuEntryForAnyFolderPath) {
    TempDir dir;
    const auto folder = dir.path() / "we ird \"$x` \\ dir" / "harbix-0.1.16-linux-x86_64";
    fs::create_directories(folder / "icons");
    fs::copy_file(fs::path(HARBIX_SOURCE_DIR) / "packaging/linux/install.sh", folder / "install.sh");
    fs::copy_file(fs::path(HARBIX_SOURCE_DIR) / "packaging/linux/harbix.desktop", folder / "harbix.desktop");
    for (const char* icon : {"32x32.png", "128x128.png", "128x128@2x.png"}) {
        fs::copy_file(fs::path(HARBIX_SOURCE_DIR) / "packaging/icons" / icon, folder / "icons" / icon);
    }
    const auto home = dir.path() / "home";
    const auto install = [&](std::vector<std::string> args) {
        args.insert(args.begin(), (folder / "install.sh").string());
        return sys::run_captured(sys::Command{"sh", args, {{"HOME", home.string()}, {"XDG_DATA_HOME", ""}},
                                              std::chrono::seconds(60)});
    };
    const auto added = install({});
    ASSERT_TRUE(added && added->status.success()) << (added ? added->err : added.error());
    const auto entry = read_file(home / ".local/share/applications/harbix.desktop");
    // Exec quoting, then the desktop file's own backslash escape.
    const std::string exec = "Exec=\"" + (dir.path()).string() + "/we ird \\\\\"\\\\$x\\\\` \\\\\\\\ dir/" +
                             "harbix-0.1.16-linux-x86_64/harbix\"\n";
    EXPECT_NE(entry.find(exec), std::string::npos) << entry << "\nwanted " << exec;
    EXPECT_NE(entry.find("Name=Qelvo AI 工具箱\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(home / ".local/share/icons/hicolor/256x256/apps/harbix.png"));

    const auto removed = install({"--remove"});
    ASSERT_TRUE(removed && removed->status.success());
    EXPECT_FALSE(fs::exists(home / ".local/share/applications/harbix.desktop"));
    EXPECT_FALSE(fs::exists(home / ".local/share/icons/hicolor/256x256/apps/harbix.png"));
}

}  // namespace
