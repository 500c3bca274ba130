/*
 * Checks scan_directory against a real temporary folder. Each test builds a tree of files,
 * folders, links and a FIFO, then compares the returned FileFolder with one built by folder(name,
 * sub-folders, files). The first test shows which entries are kept, in what order, and how
 * matching works with several extensions or none. The second walks root paths that give either an
 * empty tree or a named error. The third shows an unreadable sub-folder being dropped while its
 * siblings stay, and each test owns its own TempDir.
 */
#include "plugin/src/framework/io/file/discovery.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/file_folders.hpp"

using namespace vremo_plugin::framework::io::file;
using namespace vremo_plugin::framework::io::file::discovery;
namespace fs = std::filesystem;
using test_support::folder;

namespace {

// Extensions are given without a dot, and the expected trees show that case is ignored: C.BWK is
// kept, x.tar.bwk is kept, while trailing. and a bare bwk are not.
const std::vector<std::string> kBwk{"bwk"};

// Makes a uniquely named folder under the system temp directory. mkdtemp rewrites the trailing
// XXXXXX in place, which is why the template is a mutable string.
class TempDir {
  public:
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "bwk-scan-XXXXXX").string();
        path_ = mkdtemp(templ.data());
    }
    ~TempDir() {
        std::error_code ec;
        // Gives the owner full rights back before removing, so remove_all can also get rid of a
        // folder a test left with no permissions. The error_code overloads keep a failure from
        // throwing out of the destructor.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Creates or truncates p so that it holds one byte.
void touch(const fs::path& p) {
    std::ofstream(p) << "x";
}

} // namespace

// Every kind of entry the scan must leave out sits next to what it keeps.
TEST(ScanDirectory, KeepsFoldersAndPresetFilesInByteOrderAndLeavesOutTheRest) {
    TempDir tmp;
    const fs::path root = tmp.path() / "Presets";
    fs::create_directories(root / "Pads");
    fs::create_directories(root / "Empty");
    fs::create_directories(root / "Nested/Deeper/Deepest");
    // Of these names, only those ending in .bwk, in any letter case, are expected to appear. Note
    // that .bwk at the top is dropped while Pads/.hidden.bwk is kept.
    for (const char* name : {"a.bwk", "B.bwk", "C.BWK", "x.tar.bwk", "notes.txt", ".bwk", "trailing.", "bwk",
                             "Pads/Soft.bwk", "Pads/.hidden.bwk"})
        touch(root / name);
    touch(root / "bad\xff.bwk");                     // name is not UTF-8
    fs::create_directories(root / "Bad\xff Folder"); // folder name is not UTF-8
    touch(root / "Bad\xff Folder/lost.bwk");
    fs::create_symlink(root / "a.bwk", root / "link.bwk"); // links are not followed...
    fs::create_symlink(root / "nowhere.bwk", root / "dangling.bwk");
    // A link to a folder is left out too, so Pads appears only once, under its real name.
    fs::create_directory_symlink(root / "Pads", root / "Pads link");
    fs::create_directory_symlink("..", root / "Pads/loop"); // ...so a loop is harmless
    // A named pipe whose name matches the extension; it is not a regular file and must not appear
    // in the tree.
    ASSERT_EQ(mkfifo((root / "fifo.bwk").c_str(), 0600), 0);

    auto tree = scan_directory(root, kBwk);
    ASSERT_TRUE(tree) << tree.error().message;
    // Entries are expected in byte order, so upper case comes before lower case: B.bwk and C.BWK
    // before a.bwk, and .hidden.bwk before Soft.bwk. Empty is kept although it holds nothing,
    // while the non-UTF-8 folder and its file are gone.
    const FileFolder expected =
        folder("Presets",
               {folder("Empty"), folder("Nested", {folder("Deeper", {folder("Deepest")})}),
                folder("Pads", {}, {".hidden.bwk", "Soft.bwk"})},
               {"B.bwk", "C.BWK", "a.bwk", "x.tar.bwk"});
    EXPECT_EQ(tree.value(), expected);

    // Several extensions, any case; none accepts no file at all.
    const std::vector<std::string> two{"TXT", "bwk"};
    auto both = scan_directory(root, two);
    ASSERT_TRUE(both);
    // Five top-level files: the four kept .bwk files plus notes.txt, which "TXT" matches
    // regardless of case.
    EXPECT_EQ(both.value().files.size(), 5u);
    auto none = scan_directory(root, {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none.value().files.empty());
    // With no extensions the folders still come back: Empty, Nested and Pads.
    EXPECT_EQ(none.value().folders.size(), 3u);
}

// A missing root is not an error and gives an empty tree. A trailing separator or a trailing dot
// still yields the name Presets. The file system root and a trailing .. have no usable last name.
TEST(ScanDirectory, RootProblems) {
    TempDir tmp;
    touch(tmp.path() / "file");
    fs::create_directories(tmp.path() / "named\xfe");
    fs::create_directories(tmp.path() / "Presets");
    struct Case {
        const char* what;
        fs::path root;
        std::optional<std::string> error; // nothing: an empty tree named "Presets"
    };
    const Case cases[] = {
        {"missing folder", tmp.path() / "missing/Presets", std::nullopt},
        {"trailing separator", tmp.path() / "Presets/", std::nullopt},
        {"trailing dot", tmp.path() / "Presets/.", std::nullopt},
        {"not a folder", tmp.path() / "file", "Not a directory"},
        {"file system root", "/", "invalid filename"},
        {"name is not UTF-8", tmp.path() / "named\xfe", "invalid filename"},
        {"parent reference", tmp.path() / "Presets/..", "invalid filename"},
    };
    for (const auto& c : cases) {
        auto tree = scan_directory(c.root, kBwk);
        if (c.error) {
            ASSERT_FALSE(tree) << c.what;
            EXPECT_EQ(tree.error().message, *c.error) << c.what;
        } else {
            ASSERT_TRUE(tree) << c.what << ": " << tree.error().message;
            EXPECT_EQ(tree.value(), folder("Presets")) << c.what;
        }
    }
}

TEST(ScanDirectory, UnreadableSubFolderIsLeftOutAndItsSiblingsKept) {
    // Skipped when running as root, since removing the permission bits would not stop the scan
    // from listing Locked.
    if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
    TempDir tmp;
    const fs::path root = tmp.path() / "Presets";
    fs::create_directories(root / "A");
    fs::create_directories(root / "Locked");
    fs::create_directories(root / "Z");
    touch(root / "Locked/x.bwk");
    fs::permissions(root / "Locked", fs::perms::none);
    auto tree = scan_directory(root, kBwk);
    // Rights are restored before any ASSERT can return early, because TempDir's destructor
    // restores them only on its own top folder.
    fs::permissions(root / "Locked", fs::perms::owner_all);
    ASSERT_TRUE(tree);
    // Locked drops out entirely, not even as an empty folder, and A and Z remain.
    EXPECT_EQ(tree.value(), folder("Presets", {folder("A"), folder("Z")}));
}
