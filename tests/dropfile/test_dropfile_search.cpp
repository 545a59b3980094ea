// Finding the drop file: the name table by node, info_path as a directory or as the file
// itself, the directory order, the newest stamp within a directory, name [1] after name [0],
// names matched case-blind on disk.
#include <gtest/gtest.h>

#include <string>

#include "dropfile/dropfile.h"
#include "dropfile/test_dropfile_fixture.h"

namespace {

using namespace gh::test;

// Fills temporary directories with small drop files, points info_path, the environment variables
// or the working directory at them, and tells from ipath, exitpath and gh_info_type which file
// read_dropfile chose. A file named by info_path comes first, then info_path as a directory, the
// current directory, RA, QUICK, PCB and BBS. The first directory holding a known name ends the
// search, and the newest stamp decides within it. The fixture starts with an empty info_path and
// none of the four variables set, so a test adds just the places it needs.
constexpr char kDorinfo[] = "BBS\nJane\nDoe\nCOM1\n9600\n0\nJohn\nSmith\nTown\n1\n10\n20\n";
constexpr char kChain[] =
    "1\nh\nn\nc\n5\nM\n7\n01/01/24\n80\n24\n10\n0\n0\n1\n1\n600\n17\n18\n19\n2400\n1\n22\nP\n24\n25\n26\n27\n28\n29\n30\n";
// With just five lines DOOR.SYS is taken as its short form, hence GH_INFO_DOORSYS_SHORT in the
// tests.
constexpr char kDoorsysShort[] = "Short Form\n1\n2400\n10\nG\n";
constexpr std::time_t kJan1 = 1704067200;  // 2024-01-01 00:00:00 UTC
// One day later. Files are stamped with these two times so that the outcome does not hang on when
// they were written.
constexpr std::time_t kJan2 = kJan1 + 86400;

// read_dropfile does not look into bbs until a test points info_path at it or at a file in it. cwd
// is declared after cwd_dir so that the old working directory is back before cwd_dir is deleted.
class DropfileSearch : public ::testing::Test {
protected:
    DropfileRecord record;
    NoBbsEnvironment env;
    TempDir cwd_dir;
    ScopedCwd cwd{cwd_dir.path()};
    TempDir bbs;
};

// One character stands for the node: the digit up to 9, then a letter counted from A at 10, so 12
// gives C and 35 gives Z. From 36 up to the top of uint16_t there is no letter left and the name
// is DORINFO1.DEF.
TEST(DropfileNames, NodeFileByNodeNumber) {
    struct Case {
        uint16_t node;
        const char *name;
    } cases[] = {{0, "DORINFO0.DEF"}, {1, "DORINFO1.DEF"},  {3, "DORINFO3.DEF"},  {9, "DORINFO9.DEF"},
                 {10, "DORINFOA.DEF"}, {12, "DORINFOC.DEF"}, {35, "DORINFOZ.DEF"}, {36, "DORINFO1.DEF"},
                 {40, "DORINFO1.DEF"}, {65535, "DORINFO1.DEF"}};
    for (const Case &c : cases) EXPECT_EQ(dorinfo_name(c.node), c.name) << c.node;
}

TEST(DropfilePaths, MakepathAndTailMatch) {
    EXPECT_EQ(makepath("", "DOOR.SYS"), "DOOR.SYS");
    EXPECT_EQ(makepath("/bbs", "DOOR.SYS"), "/bbs/DOOR.SYS");
    // A separator is added only where the directory does not end in one, and a backslash counts as
    // one too.
    EXPECT_EQ(makepath("/bbs/", "DOOR.SYS"), "/bbs/DOOR.SYS");
    EXPECT_EQ(makepath("C:\\BBS\\", "DOOR.SYS"), "C:\\BBS\\DOOR.SYS");
    EXPECT_TRUE(_strmatchtail("/bbs/node1/door.sys", "DOOR.SYS"));
    EXPECT_TRUE(_strmatchtail("DOOR.SYS", "door.sys"));
    // The last eight characters here are "OR32.SYS", so a DOOR32.SYS is not mistaken for a
    // DOOR.SYS.
    EXPECT_FALSE(_strmatchtail("/bbs/DOOR32.SYS", "DOOR.SYS"));
    // A text shorter than the tail cannot match, and the comparison must not start before its
    // first character.
    EXPECT_FALSE(_strmatchtail("SYS", "DOOR.SYS"));
    EXPECT_TRUE(_strmatchtail("anything", ""));
}

TEST_F(DropfileSearch, Node12LooksForDorinfoCFirstAndSkipsDorinfo1) {
    gh_control.gh_node = 12;
    bbs.write("DORINFOC.DEF", kDorinfo);
    bbs.write("DORINFO1.DEF", kDorinfo);
    bbs.stamp("DORINFOC.DEF", kJan1);
    bbs.stamp("DORINFO1.DEF", kJan2);  // newer, but only stands in for a missing node file
    set_info_path(bbs.str());
    ASSERT_TRUE(read_dropfile());
    EXPECT_EQ(ipath, (bbs.path() / "DORINFOC.DEF").string());
    EXPECT_EQ(+gh_control.gh_info_type, GH_INFO_DORINFO);
}

TEST_F(DropfileSearch, Node3FallsBackToDorinfo1AndNode40HasOnlyDorinfo1) {
    bbs.write("DORINFO1.DEF", kDorinfo);
    // Another node's file, which must not be used for node 3, nor for node 40 by taking only the
    // first digit.
    bbs.write("DORINFO4.DEF", kDorinfo);
    set_info_path(bbs.str());
    const char *const names3[] = {"DORINFO3.DEF", "DORINFO1.DEF"};
    std::string path;
    // The result is the index in names3, here 1 for the second name.
    EXPECT_EQ(search_in_dir(names3, 2, path, bbs.str()), 1);
    EXPECT_EQ(path, (bbs.path() / "DORINFO1.DEF").string());

    // The name for node 40 is DORINFO1.DEF itself, so the node's file and the one standing in for
    // it are the same.
    gh_control.gh_node = 40;
    ASSERT_TRUE(read_dropfile());
    EXPECT_EQ(ipath, (bbs.path() / "DORINFO1.DEF").string());
}

TEST_F(DropfileSearch, NewestStampWinsWithinADirectoryAndTheEarlierNameOnATie) {
    bbs.write("DORINFO1.DEF", kDorinfo);
    bbs.write("DOOR.SYS", kDoorsysShort);
    set_info_path(bbs.str());

    bbs.stamp("DORINFO1.DEF", kJan1);
    bbs.stamp("DOOR.SYS", kJan2);
    ASSERT_TRUE(read_dropfile());
    EXPECT_EQ(ipath, (bbs.path() / "DOOR.SYS").string());

    // Now both stamps are equal and the order of the name table decides: DORINFO1.DEF comes before
    // DOOR.SYS.
    bbs.stamp("DOOR.SYS", kJan1);
    ASSERT_TRUE(read_dropfile());
    EXPECT_EQ(ipath, (bbs.path() / "DORINFO1.DEF").string());
}

TEST_F(DropfileSearch, DirectoriesInOrderStoppingAtTheFirstWithAnyName) {
    TempDir ra, quick, pcb, bbsvar;
    // These override the unset variables of the fixture until the test ends.
    ScopedEnv env_ra("RA", ra.str()), env_quick("QUICK", quick.str()), env_pcb("PCB", pcb.str()),
        env_bbs("BBS", bbsvar.str());
    bbsvar.write("DOOR.SYS", kDoorsysShort);
    pcb.write("DOOR.SYS", kDoorsysShort);
    quick.write("DOOR.SYS", kDoorsysShort);
    ra.write("DOOR.SYS", kDoorsysShort);
    // A newer file further down the order never beats one found earlier.
    ra.stamp("DOOR.SYS", kJan1);
    quick.stamp("DOOR.SYS", kJan2);

    ASSERT_TRUE(read_dropfile());
    EXPECT_EQ(exitpath, ra.str());
    // Each removal lets the search go one directory further, from RA to QUICK, PCB and BBS.
    std::filesystem::remove(ra.path() / "DOOR.SYS");
    ASSERT_TRUE(read_dropfile());
    EXPECT_EQ(exitpath, quick.str());
    std::filesystem::remove(quick.path() / "DOOR.SYS");
    ASSERT_TRUE(read_dropfile());
    EXPECT_EQ(exitpath, pcb.str());
    std::filesystem::remove(pcb.path() / "DOOR.SYS");
    ASSERT_TRUE(read_dropfile());
    EXPECT_EQ(exitpath, bbsvar.str());

    // The current directory comes before RA, and info_path before both.
    ra.write("DOOR.SYS", kDoorsysShort);
    // A form other than the one in RA, so that gh_info_type also shows which directory was used.
    cwd_dir.write("CHAIN.TXT", kChain);
    ASSERT_TRUE(read_dropfile());
    EXPECT_EQ(exitpath, "./");
    EXPECT_EQ(+gh_control.gh_info_type, GH_INFO_CHAIN);
    EXPECT_EQ(ipath, (cwd_dir.path() / "CHAIN.TXT").string());  // kept as a full path

    bbs.write("DORINFO1.DEF", kDorinfo);
    set_info_path(bbs.str());
    ASSERT_TRUE(read_dropfile());
    EXPECT_EQ(exitpath, bbs.str());
    EXPECT_EQ(+gh_control.gh_info_type, GH_INFO_DORINFO);
}

TEST_F(DropfileSearch, InfoPathNamingTheFileItselfInLowerCase) {
    std::string path = bbs.write("door.sys", kDoorsysShort);
    cwd_dir.write("CHAIN.TXT", kChain);  // would be found by the search
    set_info_path(path);
    ASSERT_TRUE(read_dropfile());
    EXPECT_EQ(+gh_control.gh_info_type, GH_INFO_DOORSYS_SHORT);
    EXPECT_EQ(ipath, path);
    EXPECT_EQ(exitpath, "");  // the door named the file: no directory to remember
}

// The record's node is 1, and still a name ending in dorinfo7.def is accepted: a file named by
// info_path is not tied to the node. Only the end of the name has to fit here, whereas a directory
// search wants the whole name.
TEST_F(DropfileSearch, InfoPathNamingAFileByItsFormsName) {
    struct Case {
        const char *name;
        const char *bytes;
        int info_type;
    } cases[] = {
        {"my.dorinfo7.def", kDorinfo, GH_INFO_DORINFO},  // the last 12 begin with DORINFO
        {"node1.chain.txt", kChain, GH_INFO_CHAIN},     // ends in CHAIN.TXT
        {"Door.Sys", kDoorsysShort, GH_INFO_DOORSYS_SHORT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set_info_path(bbs.write(c.name, c.bytes));
        ASSERT_TRUE(read_dropfile());
        EXPECT_EQ(+gh_control.gh_info_type, c.info_type);
    }
}

TEST_F(DropfileSearch, InfoPathWithDosSeparatorsAndDriveLetter) {
    std::string path = bbs.write("DOOR.SYS", kDoorsysShort);
    // A path such as /tmp/x/DOOR.SYS becomes C:\tmp\x\DOOR.SYS. To open it the reader has to drop
    // the drive and turn the separators round, and ipath shows the result.
    std::string dos = "C:" + path;
    for (char &ch : dos)
        if (ch == '/') ch = '\\';
    set_info_path(dos);
    ASSERT_TRUE(read_dropfile());
    EXPECT_EQ(ipath, path);
    // As a directory it is searched the same way, and kept as it was written.
    std::string dos_dir = "C:" + bbs.str() + "\\";
    for (char &ch : dos_dir)
        if (ch == '/') ch = '\\';
    set_info_path(dos_dir);
    ASSERT_TRUE(read_dropfile());
    EXPECT_EQ(exitpath, dos_dir);
    EXPECT_EQ(ipath, path);
}

TEST_F(DropfileSearch, AFileOfNoFormsNameIsNotUsedAndTheSearchRuns) {
    set_info_path(bbs.write("notes.txt", kDoorsysShort));
    // notes.txt has the bytes of a DOOR.SYS but no form's name, and the other places are still
    // empty. With the same info_path, the read below succeeds once the working directory has a
    // file.
    EXPECT_FALSE(read_dropfile());
    cwd_dir.write("DOOR.SYS", kDoorsysShort);
    ASSERT_TRUE(read_dropfile());
    EXPECT_EQ(exitpath, "./");
}

TEST_F(DropfileSearch, NamesMatchCaseBlindOnDisk) {
    bbs.write("dorinfo1.def", kDorinfo);
    bbs.write("ChAiN.TxT", kChain);
    bbs.stamp("dorinfo1.def", kJan1);
    bbs.stamp("ChAiN.TxT", kJan2);
    set_info_path(bbs.str());
    ASSERT_TRUE(read_dropfile());
    // ipath needs the spelling on disk, as CHAIN.TXT would not open on a case-sensitive file
    // system.
    EXPECT_EQ(ipath, (bbs.path() / "ChAiN.TxT").string());
}

// One listing of the directory answers for all six names: among hundreds of other entries,
// near names and other cases, each name finds its own file, and the stamps then choose.
TEST_F(DropfileSearch, ADirectoryOfManyMixedCaseEntriesListedOnceForAllNames) {
    for (int i = 0; i < 400; ++i) bbs.write("Msg" + std::to_string(i) + ".Txt", "x\n");
    // This and the next two are near names with something added at one end; none of them may be
    // taken for the name it contains.
    bbs.write("door.sys.bak", kDoorsysShort);
    bbs.write("XDOOR.SYS", kDoorsysShort);
    bbs.write("Chain.Txt~", kChain);
    std::filesystem::create_directories(bbs.path() / "SfDoors.Dat");  // not a file
    bbs.write("Dorinfo1.Def", kDorinfo);
    bbs.write("cHaIn.TxT", kChain);
    // Two files answer to DOOR.SYS. 'D' (68) sorts before 'd' (100), so Door.Sys is the one
    // expected, in whatever order the directory lists them. The two are separate files only where
    // the file system tells case apart.
    bbs.write("door.SYS", kDoorsysShort);
    bbs.write("Door.Sys", kDoorsysShort);  // before door.SYS in byte order
    bbs.write("callinfo.bbs", "x\n");
    // Indexes 0 and 1 are the same name, as they are for node 1, and a hit is reported as 0.
    const char *const names[] = {"DORINFO1.DEF", "DORINFO1.DEF", "CHAIN.TXT", "SFDOORS.DAT",
                                 "DOOR.SYS", "CALLINFO.BBS"};
    struct Case {
        const char *newest;   // stamped a day later than the others
        uint8_t index;
        const char *found;
    } cases[] = {
        {"Dorinfo1.Def", 0, "Dorinfo1.Def"},
        {"cHaIn.TxT", 2, "cHaIn.TxT"},
        {"Door.Sys", 4, "Door.Sys"},
        {"callinfo.bbs", 5, "callinfo.bbs"},
        {nullptr, 0, "Dorinfo1.Def"},  // all stamps equal: the earliest name
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.found);
        // All five are stamped on each pass, which also sets the winner of the pass before back by
        // a day.
        for (const char *name : {"Dorinfo1.Def", "cHaIn.TxT", "Door.Sys", "door.SYS", "callinfo.bbs"})
            bbs.stamp(name, c.newest != nullptr && std::string(name) == c.newest ? kJan2 : kJan1);
        std::string path;
        EXPECT_EQ(search_in_dir(names, 6, path, bbs.str()), c.index);
        EXPECT_EQ(path, (bbs.path() / c.found).string());
    }
}

TEST_F(DropfileSearch, ADirectoryOfADropFilesNameDoesNotCount) {
    // There is nothing else to find, so the read could get further only by taking this directory
    // for a file.
    std::filesystem::create_directories(bbs.path() / "DOOR.SYS");
    set_info_path(bbs.str());
    EXPECT_FALSE(read_dropfile());
    EXPECT_EQ(+gh_control.gh_error, GH_ERR_FILE);
}

TEST_F(DropfileSearch, NothingAnywhereFails) {
    set_info_path(bbs.str());
    EXPECT_FALSE(read_dropfile());
    EXPECT_EQ(+gh_control.gh_error, GH_ERR_FILE);
    // A directory that does not exist is passed over like an empty one, and the read still returns
    // false.
    set_info_path("/no/such/directory");
    EXPECT_FALSE(read_dropfile());
}

TEST_F(DropfileSearch, SearchForInfofileGivesIndexPathAndDirectory) {
    bbs.write("SFDOORS.DAT", "x\n");
    set_info_path(bbs.str());
    const char *const names[] = {"DORINFO2.DEF", "DORINFO1.DEF", "CHAIN.TXT", "SFDOORS.DAT", "DOOR.SYS",
                                 "CALLINFO.BBS"};
    std::string path, dir;
    EXPECT_EQ(search_for_infofile(names, 6, path, &dir), 3);
    EXPECT_EQ(path, (bbs.path() / "SFDOORS.DAT").string());
    EXPECT_EQ(dir, bbs.str());
    // Only the first three names are offered, so SFDOORS.DAT is not looked for. A null pointer is
    // allowed when the directory is not wanted.
    EXPECT_EQ(search_for_infofile(names, 3, path, nullptr), gh::dropfile::kNotFound);
}

}  // namespace
