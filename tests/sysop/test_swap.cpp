// test_swap.cpp: the swap file's rules on their own: the SwappingDir list, the free-space rule
// (with the figure from a seam, and statvfs on real directories), the names and the run's
// counter, names that exist, a full cycle of the counter (and its wrap), create-new, removal, the EMS test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sysop/swap.h"

namespace gh::sysop {
namespace {

namespace fs = std::filesystem;

// Runs the swap-file code against a private scratch directory holding two empty subdirectories, a
// and b. Each test gives SwapFile::create a semicolon-separated list and a size, then checks the
// result code, the path chosen and what is left on disk. The name counter, the EMS test count and
// the free-space probe outlive a single SwapFile, so the fixture resets them around every test.
// Without that, expected names such as swp2 would depend on which tests ran earlier.
class SwapTest : public ::testing::Test {
protected:
    SwapTest() {
        char tmpl[] = "/tmp/gh-swap-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        fs::create_directories(dir_ / "a");
        fs::create_directories(dir_ / "b");
        reset_swap_state();
    }
    ~SwapTest() override {
        // A null probe brings back the real file-system figure, so a faked one cannot leak into
        // the next test.
        set_space_probe(nullptr);
        reset_swap_state();
        // The error_code overload reports failure without throwing, which matters inside a
        // destructor.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string d(const char *name) const { return (dir_ / name).string(); }
    std::vector<std::string> names_in(const char *name) const {
        std::vector<std::string> out;
        for (const auto &e : fs::directory_iterator(dir_ / name)) out.push_back(e.path().filename());
        return out;
    }

    fs::path dir_;
};

// A file system as the free-space seam reports it: the directory "a" is full.
std::optional<SpaceFigure> a_is_full(const std::string &dir) {
    // Fields are block size, free blocks and whether the directory is a root. 5792 bytes take two
    // blocks plus one outside the root, so 1000 is ample and 0 is not.
    SpaceFigure f{4096, 1000, false};
    if (fs::path(dir).filename() == "a") f.free_blocks = 0;
    return f;
}
// One free block is just the extra one needed outside a root, so any file with content is refused.
std::optional<SpaceFigure> all_full(const std::string &) { return SpaceFigure{4096, 1, false}; }

TEST_F(SwapTest, DirectoryListIsSplitAtSemicolons) {
    // Blank entries are dropped, and a list with nothing left means the current directory. Drive
    // letters go and backslashes turn into slashes, so a bare "E:" also becomes ".".
    const std::pair<const char *, std::vector<std::string>> cases[] = {
        {"", {"."}},
        {"   ", {"."}},
        {"/var/tmp", {"/var/tmp"}},
        {"/a;/b", {"/a", "/b"}},
        {" /a ; ;/b;", {"/a", "/b"}},
        {"D:\\SWAP\\;E:", {"/SWAP/", "."}},
        {"swap", {"swap"}},
    };
    for (const auto &[value, expect] : cases) EXPECT_EQ(swap_directories(value), expect) << value;
}

TEST_F(SwapTest, FreeSpaceRuleCountsWholeBlocksAndOneMoreOutsideTheRoot) {
    struct Case {
        SpaceFigure space;
        uint64_t bytes;
        bool room;
    };
    // Bytes are rounded up to whole blocks: 4097 / 512 gives 9, which just fits in the last case.
    const Case cases[] = {
        {{4096, 2, true}, 8192, true},     // exactly two blocks, in the root
        {{4096, 2, true}, 8193, false},    // a third block is needed
        {{4096, 3, false}, 8192, true},    // two, and one more outside the root
        {{4096, 2, false}, 8192, false},
        {{4096, 1, false}, 0, true},       // an empty file still needs the extra one
        {{4096, 0, false}, 0, false},
        {{512, 9, true}, 4097, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(has_room(c.space, c.bytes), c.room)
            << c.bytes << " bytes, " << c.space.free_blocks << " free, root " << c.space.root;
}

TEST_F(SwapTest, StatvfsFigureKnowsTheRootOfAFileSystem) {
    auto root = filesystem_space("/");
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->root);
    EXPECT_GT(root->block_bytes, 0u);
    auto sub = filesystem_space(d("a"));
    ASSERT_TRUE(sub);
    EXPECT_FALSE(sub->root);
    EXPECT_GT(sub->free_blocks, 0u);
    EXPECT_FALSE(filesystem_space(d("missing")));
}

TEST_F(SwapTest, FirstNameOfARunIsSwp2AndTheCounterGoesOn) {
    // Both objects stay alive, so swp2 still exists when the second name is picked. The counter
    // holds the last number used, hence 3.
    SwapFile first, second;
    ASSERT_EQ(first.create(d("a"), 100), 0);
    EXPECT_EQ(first.path(), d("a") + "/swp2");
    ASSERT_EQ(second.create(d("a"), 100), 0);
    EXPECT_EQ(second.path(), d("a") + "/swp3");
    EXPECT_EQ(swap_counter(), 3);
    struct stat st {};
    ASSERT_EQ(::stat(first.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "only the door reads what it holds for its caller";
}

TEST_F(SwapTest, NameThatExistsIsPassedOver) {
    std::ofstream(dir_ / "a" / "swp2") << "someone else's";
    // A directory and a dangling link also occupy their names. A check that follows links would
    // wrongly see swp4 as free.
    fs::create_directories(dir_ / "a" / "swp3");
    ::symlink("/nowhere", (dir_ / "a" / "swp4").c_str());
    SwapFile f;
    ASSERT_EQ(f.create(d("a"), 10), 0);
    EXPECT_EQ(f.path(), d("a") + "/swp5");
    // Removing swp5 must leave the neighbouring file and its content alone.
    f.remove();
    std::ifstream kept(dir_ / "a" / "swp2");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "someone else's");
}

TEST_F(SwapTest, FullCycleOfTheCounterGivesUpOnThatDirectory) {
    for (int n = 1; n <= 65535; ++n) {
        int fd = ::open((d("a") + "/swp" + std::to_string(n)).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    SwapFile f;
    // The search in a/ starts at 2 and ends at 1 after 65535 tries, so b/ starts at 2 again.
    ASSERT_EQ(f.create(d("a") + ";" + d("b"), 10), 0);
    EXPECT_EQ(fs::path(f.path()).parent_path(), dir_ / "b");
    // The count went once round every number but 0 (65535 wrapping to 1) in a/, finding
    // each name taken (swp0 would have been free), and goes on from there in b/.
    EXPECT_EQ(f.path(), d("b") + "/swp2");
    EXPECT_FALSE(fs::exists(dir_ / "a" / "swp0"));
}

TEST_F(SwapTest, DirectoryWithoutRoomIsPassedOverForTheNext) {
    set_space_probe(a_is_full);
    SwapFile f;
    ASSERT_EQ(f.create(d("a") + ";" + d("b"), 5792), 0);
    // Still number 2: a directory passed over for lack of room uses up no number.
    EXPECT_EQ(f.path(), d("b") + "/swp2");
    EXPECT_TRUE(names_in("a").empty());
}

TEST_F(SwapTest, MissingDirectoryAndAFileInsteadAreSkipped) {
    std::ofstream(dir_ / "plain") << "x";
    SwapFile f;
    // Neither unusable entry advances the counter or ends the search.
    ASSERT_EQ(f.create(d("missing") + ";" + d("plain") + ";" + d("b"), 10), 0);
    EXPECT_EQ(f.path(), d("b") + "/swp2");
}

TEST_F(SwapTest, NoDirectoryYieldsAFileIsAccessDenied) {
    set_space_probe(all_full);
    SwapFile f;
    EXPECT_EQ(f.create(d("a") + ";" + d("b"), 5792), EACCES);
    EXPECT_TRUE(f.path().empty());
    // With the real figure back, the next failure comes from the missing directory, not from the
    // faked lack of space.
    set_space_probe(nullptr);
    EXPECT_EQ(f.create(d("missing"), 1), EACCES);
    EXPECT_TRUE(names_in("a").empty());
    EXPECT_TRUE(names_in("b").empty());
}

TEST_F(SwapTest, EmptyListIsTheCurrentDirectory) {
    auto old = fs::current_path();
    fs::current_path(dir_ / "b");
    SwapFile f;
    // The path is relative, so the file must be removed before the working directory changes back.
    // The result is kept and asserted only afterwards, because a failed ASSERT returns at once and
    // would leave the process in the scratch directory.
    int r = f.create("", 10);
    std::string path = f.path();
    f.remove();
    fs::current_path(old);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(path, "./swp2");
}

TEST_F(SwapTest, FileIsWrittenAndRemovedAtTheLatestWhenItGoes) {
    std::string path;
    {
        // The inner scope ends the object's life, so the check after it sees what the destructor
        // did.
        SwapFile f;
        ASSERT_EQ(f.create(d("a"), 6), 0);
        path = f.path();
        ASSERT_TRUE(f.write("abc", 3));
        ASSERT_TRUE(f.write("def", 3));
        f.close();
        std::ifstream in(path);
        std::string text;
        in >> text;
        EXPECT_EQ(text, "abcdef");
        EXPECT_TRUE(fs::exists(path)) << "closing keeps it";
    }
    EXPECT_FALSE(fs::exists(path));
    SwapFile g;
    ASSERT_EQ(g.create(d("a"), 1), 0);
    path = g.path();
    g.remove();
    EXPECT_FALSE(fs::exists(path));
    g.remove();  // twice does nothing
}

TEST_F(SwapTest, EmsIsLookedForOnceARunAndIsNeverThere) {
    // Asking for the count runs no test. The first ems_present call does, and the second reuses
    // its answer, so the count stops at 1.
    EXPECT_EQ(ems_tests(), 0u);
    EXPECT_FALSE(ems_present());
    EXPECT_FALSE(ems_present());
    EXPECT_EQ(ems_tests(), 1u);
}

}  // namespace
}  // namespace gh::sysop
