// test_files.cpp: DOS paths, case-blind lookup, whole-file reads and atomic replacement.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace gh::platform {
namespace {

namespace fs = std::filesystem;

// Exercises the path helpers as pure string functions, then file lookup, reading and replacement
// against a temporary directory made for each test. Lookups go through find_file, through a
// DirListing that keeps one reading of a directory, or through a ListingScope that makes find_file
// share such listings. The replacement tests check what must survive, such as mode, owner, links
// and old content, and several of them list the directory afterwards to catch leftover temporary
// files.
TEST(PathTest, NormaliseDosPaths) {
    // Only a letter before the colon counts as a drive, so "1:\\x" keeps its prefix and just has
    // its backslash turned. The case of names is left alone, since matching it is the work of
    // find_file.
    const std::pair<const char *, const char *> cases[] = {
        {"C:\\DOORS\\TOUR\\TOUR.CFG", "/DOORS/TOUR/TOUR.CFG"},
        {"d:\\bbs\\", "/bbs/"},
        {"C:DOOR.SYS", "DOOR.SYS"},        // drive-relative: the drive goes, the name stays
        {"NODE1\\DORINFO1.DEF", "NODE1/DORINFO1.DEF"},
        {"/srv/bbs/node1", "/srv/bbs/node1"},
        {"1:\\x", "1:/x"},                 // not a drive letter
        {"C", "C"},
        {"", ""},
    };
    for (auto [in, out] : cases) EXPECT_EQ(normalise_path(in), out) << in;
}

TEST(PathTest, JoinPath) {
    // A slash is added only when the directory is not empty and does not end in one. An empty
    // directory must stay relative: a slash there would turn DOOR.SYS into /DOOR.SYS.
    const std::tuple<const char *, const char *, const char *> cases[] = {
        {"", "DOOR.SYS", "DOOR.SYS"},
        {"/bbs", "DOOR.SYS", "/bbs/DOOR.SYS"},
        {"/bbs/", "DOOR.SYS", "/bbs/DOOR.SYS"},
        {"/", "DOOR.SYS", "/DOOR.SYS"},
        {".", "TOUR.CFG", "./TOUR.CFG"},
    };
    for (auto [dir, name, out] : cases) EXPECT_EQ(join_path(dir, name), out) << dir << " + " << name;
}

TEST(PathTest, DirectoryOf) {
    // The path is cut at its last slash and not tidied further, so "bbs//DOOR.SYS" leaves "bbs/".
    // The root is the exception that keeps its slash, because an empty result already means the
    // current directory.
    const std::pair<const char *, const char *> cases[] = {
        {"/bbs/node1/DOOR.SYS", "/bbs/node1"},
        {"/DOOR.SYS", "/"},
        {"DOOR.SYS", ""},  // the current directory
        {"./DOOR.SYS", "."},
        {"bbs//DOOR.SYS", "bbs/"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(directory_of(in), out) << in;
}

// Gives each test a fresh directory, so a listing can be compared as a whole and names in
// different cases cannot meet those of another test.
class FilesTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/gh_files_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // A test that fails midway can leave the directory without write permission, and then its
        // entries could not be removed. The error_code overloads keep a failed cleanup from
        // throwing.
        fs::permissions(dir_, fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    // Root reads and writes every file, so a permission check means nothing as root. As
    // root the body runs in a child that has handed the directory to "nobody" and given up
    // root; a failure there fails the test.
    template <class Body>
    void as_unprivileged(Body body) const {
        if (::geteuid() != 0) return body();
        constexpr uid_t kNobody = 65534;
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The order matters: the directory can be given away only while still root, and the
            // group must change before the user, because after setuid the process has no right to
            // change its group. Status 2 marks a failed switch, apart from the 1 of a failed
            // check.
            if (::chown(dir_.c_str(), kNobody, kNobody) != 0 || ::setgid(kNobody) != 0 ||
                ::setuid(kNobody) != 0)
                ::_exit(2);
            // A failed ASSERT returns from the body only, so the child still reaches the exit and
            // reports it through HasFailure. _exit keeps the child from returning into the test
            // runner, where it would run TearDown and the remaining tests a second time.
            body();
            ::_exit(testing::Test::HasFailure() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child killed by a signal has no exit status, so this has to hold before WEXITSTATUS
        // means anything.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the checks failed as an unprivileged user";
    }
    void write(const std::string &name, const std::string &bytes) const {
        // The stream is a temporary that closes at the end of the statement, so the bytes are in
        // the file before the caller goes on.
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    // Names in the directory, to prove no temporary file is left behind.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
        // Directory iteration has no fixed order; sorting lets callers compare with a literal
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir_;
};

TEST_F(FilesTest, FindExactThenCaseBlind) {
    write("DOOR.SYS", "x");
    EXPECT_EQ(find_file(path("DOOR.SYS")), path("DOOR.SYS"));
    // The result carries the spelling on disk, not the one asked for, so a caller can open it
    // directly on a case-sensitive file system.
    EXPECT_EQ(find_file(path("door.sys")), path("DOOR.SYS"));
    EXPECT_EQ(find_file(path("Door.Sys")), path("DOOR.SYS"));
    EXPECT_EQ(find_file(path("DORINFO1.DEF")), std::nullopt);
    EXPECT_EQ(find_file(""), std::nullopt);
    EXPECT_EQ(find_file(dir_ + "/"), std::nullopt);
    EXPECT_EQ(find_file(path("nodir/door.sys")), std::nullopt);
}

TEST_F(FilesTest, FindWorksOnNormalisedDosPaths) {
    fs::create_directory(path("Node1"));
    write("Node1/dorinfo1.def", "x");
    // The drive prefix goes and the backslashes turn, which leaves the absolute path of the
    // directory. Only the last name differs in case from what is on disk.
    EXPECT_EQ(find_file(normalise_path("C:" + dir_ + "\\Node1\\DORINFO1.DEF")),
              path("Node1/dorinfo1.def"));
}

TEST_F(FilesTest, FindInTheCurrentDirectory) {
    write("tour.cfg", "x");
    auto old = fs::current_path();
    fs::current_path(dir_);
    auto found = find_file("TOUR.CFG");
    // The current directory belongs to the whole process, so it is put back before the result is
    // checked. A bare name must come back bare, without "./" in front.
    fs::current_path(old);
    EXPECT_EQ(found, "tour.cfg");
}

TEST_F(FilesTest, FindSkipsWhatIsNotAFile) {
    fs::create_directory(path("door.sys"));
    EXPECT_EQ(find_file(path("DOOR.SYS")), std::nullopt);
    // A directory under the exact name is passed over and does not end the search, which is why
    // the file DOOR.SYS can be found below by asking for door.sys.
    EXPECT_EQ(find_file(path("door.sys")), std::nullopt);
    write("DOOR.SYS", "x");  // a file beside the directory is found
    EXPECT_EQ(find_file(path("door.sys")), path("DOOR.SYS"));
}

TEST_F(FilesTest, FindPrefersTheExactNameThenByteOrder) {
    write("door.sys", "a");
    write("Door.Sys", "b");
    write("DOOR.SYS", "c");
    EXPECT_EQ(find_file(path("door.sys")), path("door.sys"));
    // No exact match exists here, so byte order decides. Capitals sort before small letters in
    // ASCII, which puts DOOR.SYS ahead of Door.Sys and door.sys, whatever order the directory
    // gives them in.
    EXPECT_EQ(find_file(path("dOOR.SYS")), path("DOOR.SYS"));
}

TEST_F(FilesTest, FindSkipsUnreadableFiles) {
    as_unprivileged([&] {
        write("DOOR.SYS", "x");
        fs::permissions(path("DOOR.SYS"), fs::perms::none);
        EXPECT_EQ(find_file(path("door.sys")), std::nullopt);
    });
}

// Runs one table through both lookups, so DirListing::find and find_file cannot drift apart in
// exact match, byte order or the skipping of directories.
TEST_F(FilesTest, ListingAnswersAsFindFileForEachName) {
    write("DOOR.SYS", "a");
    write("door.sys", "b");
    write("Door.Sys", "c");
    write("Chain.Txt", "d");
    write("dorinfo1.def.bak", "e");
    fs::create_directory(path("sfdoors.dat"));
    struct Case {
        const char *name;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        {"door.sys", path("door.sys")},       // the exact name first
        {"dOOR.SYS", path("DOOR.SYS")},       // then the first in byte order
        {"CHAIN.TXT", path("Chain.Txt")},
        {"SFDOORS.DAT", std::nullopt},        // a directory is not a file
        {"DORINFO1.DEF", std::nullopt},       // only whole names match
        {"CALLINFO.BBS", std::nullopt},
    };
    DirListing listing(dir_);
    EXPECT_EQ(listing.dir(), dir_);
    for (const Case &c : cases) {
        EXPECT_EQ(listing.find(path(c.name)), c.found) << c.name;
        EXPECT_EQ(find_file(path(c.name)), c.found) << c.name;
    }
}

TEST_F(FilesTest, ListingReadsItsDirectoryOnce) {
    write("Chain.Txt", "c");
    DirListing listing(dir_);
    EXPECT_EQ(listing.find(path("CHAIN.TXT")), path("Chain.Txt"));  // the directory is read here
    // Files made after the reading: the exact name is still found, another case of a name is
    // not (the listing is not read again), where find_file, reading afresh, finds it.
    write("DOOR.SYS", "x");
    write("callinfo.bbs", "y");
    // The snapshot lacks this name, so the exact spelling must be tried on disk as well. Only the
    // case-blind match depends on the kept names.
    EXPECT_EQ(listing.find(path("DOOR.SYS")), path("DOOR.SYS"));
    EXPECT_EQ(listing.find(path("CALLINFO.BBS")), std::nullopt);
    EXPECT_EQ(find_file(path("CALLINFO.BBS")), path("callinfo.bbs"));
    // A file gone since the reading is not given back.
    fs::remove(path("Chain.Txt"));
    // The snapshot still holds Chain.Txt, so a match from it has to be checked against the disk
    // before it is returned.
    EXPECT_EQ(listing.find(path("CHAIN.TXT")), std::nullopt);
    // A path in another directory is looked up on its own.
    fs::create_directory(path("Node1"));
    write("Node1/Door.Sys", "z");
    EXPECT_EQ(listing.find(path("Node1/DOOR.SYS")), path("Node1/Door.Sys"));
}

TEST_F(FilesTest, AScopeKeepsOneListingPerDirectoryForEveryLookup) {
    write("Exitinfo.Bbs", "e");
    {
        gh::platform::ListingScope scope;
        EXPECT_EQ(find_file(path("EXITINFO.BBS")), path("Exitinfo.Bbs"));  // read here, once
        // Comparing this pointer later shows that the same listing object is reused; equal
        // contents alone would not prove that.
        DirListing *kept = gh::platform::scoped_listing(dir_);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(gh::platform::scoped_listing(dir_), kept) << "one listing per directory";
        // Made after the reading: find_file answers from the kept listing, as the search does.
        write("tour.log", "l");
        // This miss is the proof of sharing: a fresh reading of the directory would have found
        // tour.log.
        EXPECT_EQ(find_file(path("TOUR.LOG")), std::nullopt);
        EXPECT_EQ(kept->find(path("TOUR.LOG")), std::nullopt);
        {
            // The end of the inner scope must not drop the listings, because the outer scope is
            // still open and the pointer kept above is used again.
            gh::platform::ListingScope nested;  // scopes nest: the listing stays
            EXPECT_EQ(gh::platform::scoped_listing(dir_), kept);
        }
        EXPECT_EQ(gh::platform::scoped_listing(dir_), kept);
    }
    // With the scope gone, every lookup reads afresh again.
    EXPECT_EQ(gh::platform::scoped_listing(dir_), nullptr);
    EXPECT_EQ(find_file(path("TOUR.LOG")), path("tour.log"));
}

TEST_F(FilesTest, AScopeReadsTheCurrentDirectoryOnceByEitherName) {
    write("Door.Sys", "d");
    auto old = fs::current_path();
    fs::current_path(dir_);
    {
        gh::platform::ListingScope scope;
        // "./DOOR.SYS" and "TOUR.LOG" name the same directory as "." and as the empty string, and
        // both must lead to one listing. Each result still keeps the prefix of its own request.
        EXPECT_EQ(find_file("./DOOR.SYS"), "./Door.Sys");  // "." read here
        write("tour.log", "l");
        EXPECT_EQ(find_file("TOUR.LOG"), std::nullopt) << "\"\" is the same directory, not read again";
    }
    EXPECT_EQ(find_file("TOUR.LOG"), "tour.log");
    fs::current_path(old);
}

TEST_F(FilesTest, ListingOfTheCurrentDirectoryAndOfNone) {
    write("tour.cfg", "x");
    auto old = fs::current_path();
    fs::current_path(dir_);
    // An empty name stands for the current directory, so both lookups have to run before the old
    // directory is restored. The results are plain strings and can be compared afterwards.
    DirListing here("");
    auto bare = here.find("TOUR.CFG");
    auto exact = here.find("tour.cfg");
    fs::current_path(old);
    EXPECT_EQ(bare, "tour.cfg");
    EXPECT_EQ(exact, "tour.cfg");
    // A directory that cannot be read acts as an empty one: the lookup finds nothing and does not
    // throw.
    DirListing missing(path("missing"));
    EXPECT_EQ(missing.find(path("missing/TOUR.CFG")), std::nullopt);
}

TEST_F(FilesTest, MtimeInWholeSeconds) {
    write("a", "x");
    // The fraction is one nanosecond short of the next second, so rounding would give 1700000001
    // where cutting off gives 1700000000. The second entry is the modification time.
    timespec times[2] = {{1700000000, 999999999}, {1700000000, 999999999}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path("a").c_str(), times, 0), 0);
    EXPECT_EQ(file_mtime(path("a")), 1700000000);
    EXPECT_EQ(file_mtime(path("missing")), std::nullopt);
}

TEST_F(FilesTest, ReadFileGivesTheExactBytes) {
    // The length is explicit because the NUL would otherwise end the literal: 4 letters, CR, LF,
    // NUL, 0x1A and 0xFF make 9 bytes. A reader working in text mode or stopping at 0x1A or NUL
    // would lose some of them.
    const std::string bytes("line\r\n\0\x1A\xFF", 9);
    write("bin", bytes);
    EXPECT_EQ(read_file(path("bin")), bytes);
    write("empty", "");
    // An empty file gives an empty string, distinct from the nullopt of a missing one.
    EXPECT_EQ(read_file(path("empty")), "");
    EXPECT_EQ(read_file(path("missing")), std::nullopt);
    EXPECT_EQ(read_file(dir_), std::nullopt);
}

TEST_F(FilesTest, ReplaceCreatesAndReplaces) {
    // The mode of a new file depends on the umask, so it is fixed here: 0666 without 022 gives the
    // 0644 expected below. The call uses EXPECT, not ASSERT, so that the old mask is restored even
    // after a failure.
    mode_t mask = ::umask(022);
    EXPECT_TRUE(replace_file(path("new"), "fresh"));
    ::umask(mask);
    EXPECT_EQ(read_file(path("new")), "fresh");
    EXPECT_EQ(fs::status(path("new")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);

    write("old", "a long old content");
    // Mode 0620 has a group write bit that a umask of 022 would strip from a new file, so it
    // survives only if the old mode is set explicitly on the replacement.
    fs::permissions(path("old"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write);
    EXPECT_TRUE(replace_file(path("old"), "short"));
    EXPECT_EQ(read_file(path("old")), "short");
    EXPECT_EQ(fs::status(path("old")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write);
    EXPECT_EQ(listing(), (std::vector<std::string>{"new", "old"}));
}

TEST_F(FilesTest, ReplaceKeepsTheTailWhenAsked) {
    struct Case {
        const char *old_bytes;
        const char *new_bytes;
        bool keep_tail;
        const char *result;
    };
    // The new bytes lie over the start of the old ones, and the tail is what reaches beyond them:
    // 3 new bytes over 10 keep old bytes 3 to 9. When the new content is as long or longer,
    // nothing is left to keep.
    const Case cases[] = {
        {"0123456789", "abc", true, "abc3456789"},
        {"0123456789", "abc", false, "abc"},
        {"012", "abcdef", true, "abcdef"},
        {"012", "abc", true, "abc"},
    };
    for (const auto &c : cases) {
        write("EXITINFO.BBS", c.old_bytes);
        EXPECT_TRUE(replace_file(path("EXITINFO.BBS"), c.new_bytes, c.keep_tail));
        EXPECT_EQ(read_file(path("EXITINFO.BBS")), c.result) << c.old_bytes << " <- " << c.new_bytes;
    }
    EXPECT_TRUE(replace_file(path("none"), "abc", true));  // no old file: nothing to keep
    EXPECT_EQ(read_file(path("none")), "abc");
}

TEST_F(FilesTest, ReplaceThroughASymlinkKeepsTheLink) {
    fs::create_directory(path("bbs"));
    write("bbs/DOOR.SYS", "old");
    fs::create_symlink(path("bbs/DOOR.SYS"), path("DOOR.SYS"));
    EXPECT_TRUE(replace_file(path("DOOR.SYS"), "new"));
    // Renaming a new file onto the link's own path would turn the link into a regular file and
    // leave the target old, so the link must be resolved before the replacement.
    EXPECT_TRUE(fs::is_symlink(path("DOOR.SYS")));
    EXPECT_EQ(read_file(path("bbs/DOOR.SYS")), "new");
}

TEST_F(FilesTest, ReplaceRefusesALinkToAnythingButARegularFile) {
    fs::create_directory(path("dir"));
    fs::create_symlink(path("dir"), path("TO_DIR.SYS"));
    fs::create_symlink("/dev/null", path("TO_NULL.SYS"));
    // The target does not exist, and the replacement must refuse and not create it, as the check
    // on "gone" below confirms.
    fs::create_symlink(path("gone"), path("DANGLING.SYS"));
    for (const char *name : {"TO_DIR.SYS", "TO_NULL.SYS", "DANGLING.SYS"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(replace_file(path(name), "x"));
        EXPECT_TRUE(fs::is_symlink(path(name)));
    }
    EXPECT_FALSE(fs::exists(path("gone")));
    EXPECT_TRUE(fs::is_empty(path("dir")));
    EXPECT_FALSE(replace_file(path("dir"), "x")) << "a directory is no drop file";
}

TEST_F(FilesTest, ReplaceKeepsTheOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    write("DOOR.SYS", "old");
    // These ids are unlikely to be those of the running process, so finding them afterwards means
    // they were carried over from the old file.
    ASSERT_EQ(::chown(path("DOOR.SYS").c_str(), 4321, 8765), 0);
    ASSERT_EQ(::chmod(path("DOOR.SYS").c_str(), 0640), 0);
    ASSERT_TRUE(replace_file(path("DOOR.SYS"), "new"));
    struct stat st {};
    ASSERT_EQ(::stat(path("DOOR.SYS").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
    // The mask drops the file type from st_mode and leaves the permission and special bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(FilesTest, ReplaceFailsWhereTheDirectoryIsMissing) {
    EXPECT_FALSE(replace_file(path("nodir/DOOR.SYS"), "x"));
}

TEST_F(FilesTest, ReplaceFailsInAReadOnlyDirectoryAndKeepsTheOldFile) {
    as_unprivileged([&] {
        write("DOOR.SYS", "old content");
        // Without write permission no entry can be created or renamed here, although the names can
        // still be listed and the files opened.
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(replace_file(path("DOOR.SYS"), "new"));
        fs::permissions(dir_, fs::perms::owner_all);
        EXPECT_EQ(read_file(path("DOOR.SYS")), "old content");
        EXPECT_EQ(listing(), std::vector<std::string>{"DOOR.SYS"});
    });
}

TEST_F(FilesTest, ReplaceFailsWithTailOfAnUnreadableFile) {
    as_unprivileged([&] {
        write("EXITINFO.BBS", "0123456789");
        // The old bytes cannot be read, so their tail cannot be kept. The call has to fail as a
        // whole, since going on would silently shorten the file to "abc".
        fs::permissions(path("EXITINFO.BBS"), fs::perms::owner_write);
        EXPECT_FALSE(replace_file(path("EXITINFO.BBS"), "abc", true));
        fs::permissions(path("EXITINFO.BBS"), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(read_file(path("EXITINFO.BBS")), "0123456789");
    });
}

// A write that fails half-way (here: the file-size limit, which also binds root) leaves the
// old file whole and no temporary file behind.
class FileSizeLimit {
public:
    // Both the limit and the signal handler are process-wide, so an object of this class should
    // live only around the writes that are meant to fail.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit return an
        // error that replace_file can handle.
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = saved_;
        // Only the soft limit is lowered. The hard one stays, so the destructor can raise the soft
        // limit again without root.
        lim.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit saved_{};
    sighandler_t old_handler_;
};

TEST_F(FilesTest, ReplaceFailingMidWriteKeepsTheOldFile) {
    // These 100 bytes are more than the limit of 64, so the file must be written before the limit
    // is set.
    const std::string old(100, 'o');
    write("DOOR.SYS", old);
    {
        FileSizeLimit limit(64);
        EXPECT_FALSE(replace_file(path("DOOR.SYS"), std::string(4096, 'n')));
        // The one new byte is followed by the 99 kept ones, and the resulting 100 bytes exceed 64
        // again.
        EXPECT_FALSE(replace_file(path("DOOR.SYS"), "x", true));  // with its tail it is too big too
    }
    EXPECT_EQ(read_file(path("DOOR.SYS")), old);
    EXPECT_EQ(listing(), std::vector<std::string>{"DOOR.SYS"});
}

}  // namespace
}  // namespace gh::platform
