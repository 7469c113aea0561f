// The update's own work after the download, for a 10 MB release archive
// served over https on 127.0.0.1: checking the signature over the hash taken
// while downloading, unpacking beside the installed copy, running the new
// program's --version, swapping the folders and removing the old copy;
// beside it, the download itself with that hashing. Then the three big steps
// alone, on the same archive (the signature over the file read again).
//
//   build/bench/bench/update_bench [ROUNDS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "update_fixture.hpp"
#include "updater/archive.hpp"
#include "updater/install_site.hpp"
#include "updater/minisign.hpp"
#include "updater/updater.hpp"

namespace {

using namespace update_test;
using Clock = std::chrono::steady_clock;

// Stages a complete update on one machine and times it round after round. A signed archive is
// built once and served from memory by a local TLS server, together with a manifest naming its
// version, address and signature. Each round installs an older copy in a folder of its own, lets
// the updater find and install the release, then repeats three steps by hand on the same archive.
// Durations gather in the series as milliseconds and are printed only after the last round, so a
// step that fails ends the program without a table.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Series {
    const char* name;
    std::vector<double> values;
    void print() {
        // Sorting puts the smallest value in front and the largest at the back. With an even count
        // the median is the upper of the two middle values: 10 rounds give values[5], the sixth
        // smallest.
        std::sort(values.begin(), values.end());
        std::printf("%-38s median %8.2f ms   min %8.2f ms   max %8.2f ms\n", name, values[values.size() / 2],
                    values.front(), values.back());
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    TempDir dir;
    const auto authority = TestAuthority::make(dir.path());
    const auto key = SigningKey::make(dir.path(), "bench");

    // 10 MB that gzip cannot shrink, so the archive is 10 MB too.
    const auto folder = make_release_folder(dir.path() / "release", "harbix-0.1.17-linux-x86_64", "0.1.17");
    std::string payload(10 << 20, '\0');
    // The fixed seed yields the same payload on every run, which keeps runs comparable.
    std::mt19937_64 random(17);
    for (auto& byte : payload) byte = static_cast<char>(random());
    write_file(folder / "resources" / "payload.bin", payload);
    const auto archive = pack(folder, dir.path() / "harbix.tar.gz");
    const auto signature = key.sign(archive);
    const auto bytes = std::make_shared<std::string>(read_file(archive));
    std::printf("archive: %.1f MB\n", static_cast<double>(bytes->size()) / (1 << 20));

    TlsServer server(authority);
    // The handler refers to server and signature instead of copying them; signature is declared
    // before server and so outlives it.
    server.http().Get("/latest.json", [&](const httplib::Request&, httplib::Response& res) {
        const app::Json manifest = {{"version", "0.1.17"},
                                    {"platforms",
                                     {{*app::updater::this_target(),
                                       {{"url", server.url("/harbix.tar.gz")}, {"signature", base64(signature)}}}}}};
        res.set_content(manifest.dump(), "application/json");
    });
    server.http().Get("/harbix.tar.gz", [bytes](const httplib::Request&, httplib::Response& res) {
        res.set_content(*bytes, "application/gzip");
    });

    Series download{"download + hash (https, 127.0.0.1)", {}};
    Series after{"verify + unpack + --version + swap", {}};
    Series verify{"  verify the signature (file read again)", {}};
    Series unpack{"  unpack beside the installed copy", {}};
    Series swap{"  swap the folders", {}};
    // A successful update replaces the installed copy, so each round needs a fresh 0.1.16 to start
    // from.
    for (int round = 0; round < rounds; ++round) {
        const auto apps = dir.path() / ("apps-" + std::to_string(round));
        const auto installed = make_release_folder(apps, "Harbix", "0.1.16");
        app::updater::UpdaterConfig config;
        config.endpoints = {server.url("/latest.json")};
        config.public_key = key.public_setting;
        config.ca_file = authority.ca_file.string();
        config.current_version = "0.1.16";
        config.program = installed / "harbix";
        auto updater = app::updater::Updater::build(config);
        auto release = updater->check();
        // Two layers are tested: the check itself may fail, or succeed with an empty result. Only
        // past both may **release be read.
        if (!release || !*release) {
            std::fprintf(stderr, "check failed\n");
            return 1;
        }
        const auto start = Clock::now();
        // Set by the callback below, splitting one call into two figures: with start at 0,
        // downloaded at 40 and end at 100 ms, the series get 40 and 60.
        Clock::time_point downloaded;
        const auto installed_program =
            updater->download_and_install(**release, nullptr, [&] { downloaded = Clock::now(); });
        const auto end = Clock::now();
        if (!installed_program) {
            std::fprintf(stderr, "update failed: %s\n", installed_program.error().c_str());
            return 1;
        }
        download.values.push_back(ms(downloaded - start));
        after.values.push_back(ms(end - downloaded));

        // The steps alone, on the same archive.
        const auto public_key = *app::updater::read_public_key(key.public_setting);
        const auto parsed = *app::updater::read_signature(signature);
        // Key and signature are parsed before the clock starts, so this figure covers verify_file
        // alone.
        auto t0 = Clock::now();
        if (!app::updater::verify_file(public_key, parsed, archive, std::uint64_t{1} << 30)) return 1;
        verify.values.push_back(ms(Clock::now() - t0));
        const auto into = apps / "unpacked";
        // Created ahead of the timer, to keep it out of the unpacking time.
        fs::create_directory(into);
        t0 = Clock::now();
        const auto top = app::updater::unpack_archive(archive, into);
        unpack.values.push_back(ms(Clock::now() - t0));
        if (!top) return 1;
        t0 = Clock::now();
        // The update above has already succeeded, so this swaps two copies of the same release.
        if (!app::updater::exchange_folders(*top, installed)) return 1;
        swap.values.push_back(ms(Clock::now() - t0));
        // Clearing both copies happens outside every timed span and keeps rounds from piling up on
        // disk.
        fs::remove_all(apps);
    }
    std::printf("%d rounds\n", rounds);
    for (auto* series : {&download, &after, &verify, &unpack, &swap}) series->print();
    return 0;
}
