#include "updater/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "update_fixture.hpp"

namespace {

using namespace update_test;
using app::updater::unpack_archive;

/// One entry of a hand-made archive.
struct Entry {
    std::string path;
    mode_t type;
    mode_t perm;
    std::string content;  // the data, or the link target for links
    bool hard_link;
};

Entry folder(std::string path, mode_t perm = 0755) { return Entry{std::move(path), AE_IFDIR, perm, "", false}; }
Entry file(std::string path, std::string content = "x", mode_t perm = 0644) {
    return Entry{std::move(path), AE_IFREG, perm, std::move(content), false};
}
Entry link(std::string path, std::string target) { return Entry{std::move(path), AE_IFLNK, 0777, std::move(target), false}; }
Entry hard_link(std::string path, std::string target) {
    return Entry{std::move(path), AE_IFREG, 0644, std::move(target), true};
}
Entry special(std::string path, mode_t type) { return Entry{std::move(path), type, 0644, "", false}; }

/// Writes a .tar.gz holding exactly these entries, however unsafe.
void write_archive(const fs::path& file, const std::vector<Entry>& entries) {
    archive* writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    archive_write_add_filter_gzip(writer);
    ASSERT_EQ(archive_write_open_filename(writer, file.c_str()), ARCHIVE_OK);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, e.perm);
        if (e.hard_link) {
            archive_entry_set_hardlink(entry, e.content.c_str());
        } else if (e.type == AE_IFLNK) {
            archive_entry_set_symlink(entry, e.content.c_str());
        } else if (e.type == AE_IFREG) {
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        }
        ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << e.path;
        if (e.type == AE_IFREG && !e.hard_link && !e.content.empty()) {
            archive_write_data(writer, e.content.data(), e.content.size());
        }
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
}

class ArchiveTest : public ::testing::Test {
protected:
    common::Expected<fs::path, std::string> unpack(const std::vector<Entry>& entries,
                                                   const app::updater::UnpackLimits& limits = {}) {
        const auto file = m_dir.path() / ("archive-" + std::to_string(++m_count) + ".tar.gz");
        write_archive(file, entries);
        const auto into = m_dir.path() / ("into-" + std::to_string(m_count));
        fs::create_directories(into / "..");
        fs::create_directory(into);
        return unpack_archive(file, into, limits);
    }

    TempDir m_dir;
    int m_count = 0;
};

TEST_F(ArchiveTest, UnpacksFilesFoldersAndInnerLinksWithSafeModes) {
    const auto top = unpack({folder("app/"), file("./app/harbix", "program", 04777), folder("app/resources/", 0700),
                             file("app/resources/notes.txt", "notes", 0400),
                             file("app/deep/er/file", "made without folder entries"),
                             link("app/current", "resources/notes.txt"), link("app/resources/up", "../harbix"),
                             // A framework's layout: links through a link made later in the archive.
                             link("app/Lib/Lib", "Versions/Current/Lib"), link("app/Lib/Versions/Current", "A"),
                             file("app/Lib/Versions/A/Lib", "library")});
    ASSERT_TRUE(top) << top.error();
    EXPECT_EQ(top->filename(), "app");
    EXPECT_EQ(read_file(*top / "harbix"), "program");
    EXPECT_EQ(read_file(*top / "deep/er/file"), "made without folder entries");
    EXPECT_EQ(fs::read_symlink(*top / "current"), "resources/notes.txt");
    EXPECT_EQ(read_file(*top / "resources/up"), "program");
    EXPECT_EQ(read_file(*top / "Lib/Lib"), "library");
    struct stat info {};
    ASSERT_EQ(::stat((*top / "harbix").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u) << "set-id and group/world write bits are dropped";
    ASSERT_EQ(::stat((*top / "resources/notes.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "the owner may always write";
}

TEST_F(ArchiveTest, RefusesEntriesThatCouldReachOutsideOrAreNotPlainFiles) {
    struct Case {
        const char* what;
        std::vector<Entry> entries;
    };
    const Case cases[] = {
        {"absolute path", {folder("app/"), file("/tmp/harbix-escape")}},
        {"dot-dot", {folder("app/"), file("app/../../harbix-escape")}},
        {"link out of the folder", {folder("app/"), link("app/etc", "../../../etc")}},
        {"link to the top's sibling", {folder("app/"), link("app/sibling", "../other")}},
        {"absolute link", {folder("app/"), link("app/passwd", "/etc/passwd")}},
        {"write through an inner link", {folder("app/"), folder("app/sub/"), link("app/l", "sub"), file("app/l/file")}},
        {"out through an earlier link", {folder("app/"), link("app/here", "."), link("app/out", "here/../escape")}},
        {"out through a later link", {folder("app/"), link("app/out", "here/../escape"), link("app/here", ".")}},
        {"out through a chain of links",
         {folder("app/"), folder("app/a/"), link("app/a/b", ".."), link("app/c", "a/b"), link("app/d", "c/../x")}},
        {"links in a loop", {folder("app/"), link("app/x", "y/z"), link("app/y", "x")}},
        {"a link through itself", {folder("app/"), link("app/self", "self/x")}},
        {"a name that is a link only where case is folded",
         {folder("app/"), folder("app/q/"), link("app/Up", "."), link("app/q/x", "../up/../y")}},
        {"two links that differ in case", {folder("app/"), link("app/l", "."), link("app/L", ".")}},
        {"hard link", {folder("app/"), file("app/a"), hard_link("app/b", "app/a")}},
        {"character device", {folder("app/"), special("app/null", AE_IFCHR)}},
        {"pipe", {folder("app/"), special("app/fifo", AE_IFIFO)}},
        {"two top folders", {folder("app/"), file("other/file")}},
        {"file at the top", {file("loose-file")}},
        {"entry given twice", {folder("app/"), file("app/a", "1"), file("app/a", "2")}},
    };
    for (const auto& c : cases) {
        const auto top = unpack(c.entries);
        ASSERT_FALSE(top) << c.what;
        EXPECT_TRUE(top.error().starts_with("The update archive holds an unsafe entry: ")) << c.what << ": "
                                                                                           << top.error();
    }
    EXPECT_FALSE(fs::exists("/tmp/harbix-escape"));
    EXPECT_FALSE(fs::exists(m_dir.path() / "harbix-escape"));
}

TEST_F(ArchiveTest, RefusesArchivesBeyondTheLimitsAndDamagedOnes) {
    const std::vector<Entry> entries{folder("app/"), file("app/a", std::string(1000, 'a')),
                                     file("app/b", std::string(1000, 'b'))};
    EXPECT_FALSE(unpack(entries, {.total_bytes = 1500, .entries = 100}));
    EXPECT_FALSE(unpack(entries, {.total_bytes = 1 << 20, .entries = 2}));
    EXPECT_TRUE(unpack(entries, {.total_bytes = 2000, .entries = 3}));

    const auto damaged = m_dir.path() / "damaged.tar.gz";
    write_file(damaged, "\x1f\x8b not really gzip");
    fs::create_directory(m_dir.path() / "into-damaged");
    const auto top = unpack_archive(damaged, m_dir.path() / "into-damaged");
    ASSERT_FALSE(top);
    EXPECT_TRUE(top.error().starts_with("The update archive is damaged: ")) << top.error();
}

}  // namespace
