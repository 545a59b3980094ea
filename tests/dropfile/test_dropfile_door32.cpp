// DOOR32.SYS: each of its eleven lines as a table of cases, the files the hosts' writers give
// (fixtures), the required lines, no write-back, its place in the search and the newest-stamp
// rule, and the drop file the command line names (-d: the file, or the one directory).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dropfile/dropfile.h"
#include "dropfile/test_dropfile_fixture.h"

namespace {

using gh::dropfile::DropForm;
using gh::dropfile::read_dropfile_bytes;
using namespace gh::test;

// Feeds DOOR32.SYS texts to the drop-file reader and compares the global control record,
// door32_comm_type and door32_handle with what the lines should give. Tests of single lines pass
// text from door32() straight to read_dropfile_bytes. Tests of the search, the hosts' files and -d
// put files in temporary directories, set info_path, a variable or the drop file option, and then
// call read_dropfile, which leaves the chosen file in ipath and its directory in exitpath. Since
// all of this is global state, the fixture resets it for each test, and two of the table loops
// take a fresh DropfileRecord per case.
constexpr std::time_t kJan1 = 1704067200;  // 2024-01-01 00:00:00 UTC
constexpr std::time_t kJan2 = kJan1 + 86400;

// A DOOR32.SYS: eleven lines with LF ends, the given ones replaced (1-based).
std::string door32(const std::vector<std::pair<int, std::string>> &edits = {}, int count = 11) {
    // No two of the default lines hold the same text, so a reader that is off by a line gives a
    // wrong value. The names are in lower case here and are expected as "John Smith" and "Smitty",
    // which tests the name case as well.
    std::vector<std::string> lines = {"2", "5", "38400", "Lakeside BBS", "17", "john smith",
                                      "smitty", "30", "45", "1", "3"};
    // An edit {9, "2700"} replaces lines[8]. The number is not checked, so it must be from 1 to
    // 11.
    for (const auto &[n, text] : edits) lines[static_cast<std::size_t>(n - 1)] = text;
    std::string out;
    // The file ends after count lines, which may not be more than the 11 in the vector; an edit to
    // a line past count has no effect.
    for (int i = 0; i < count; ++i) out += lines[static_cast<std::size_t>(i)] + "\n";
    return out;
}

// One expected value. The actual side is a function because the tables are built before the file
// is read: the globals may be looked at only when the loop calls actual(), after the read. Both
// sides are strings so that texts and numbers fit in one table.
struct Field {
    std::string what;
    std::function<std::string()> actual;
    std::string expected;
};
#define TEXT(member, value) \
    Field { #member, [] { return std::string(gh_control.member); }, value }
// std::to_string takes a char member as an int, so a 1 compares as "1" and not as the character of
// code 1.
#define NUM(member, value) \
    Field { #member, [] { return std::to_string(gh_control.member); }, std::to_string(value) }
// The comm type and the handle are globals outside gh_control, hence macros of their own. The
// handle is compared as text, since a value such as "sock" is kept too.
#define COMM(value) \
    Field { "door32_comm_type", [] { return std::to_string(door32_comm_type); }, std::to_string(value) }
#define HANDLE(value) \
    Field { "door32_handle", [] { return door32_handle; }, value }

// Members are built in the order declared and destroyed in reverse. cwd has to follow cwd_dir: it
// enters that directory when built and must leave it before the directory is removed. The empty
// working directory also keeps the search from finding a drop file where the tests happen to run.
class Door32 : public ::testing::Test {
protected:
    DropfileRecord record;
    NoBbsEnvironment env;
    TempDir dir;
    TempDir cwd_dir;
    ScopedCwd cwd{cwd_dir.path()};
    // DropfileRecord does not reset the drop file option. A path left in it would send the next
    // test's read_dropfile there, whatever its info_path says.
    ~Door32() override { set_dropfile_option(""); }
};

// ---- One line at a time ----

struct LineCase {
    const char *label;
    std::vector<std::pair<int, std::string>> edits;
    // Only the members the case is about are listed; the others are not checked.
    std::vector<Field> fields;
};

TEST_F(Door32, EachLineOntoTheRecord) {
    const std::vector<LineCase> cases = {
        {"the default file", {},
         {COMM(2), HANDLE("5"), NUM(baud, 38400), NUM(port, 0), TEXT(system_name, "Lakeside BBS"),
          NUM(user_num, 17), TEXT(user_name, "John Smith"), TEXT(user_handle, "Smitty"),
          NUM(user_security, 30), NUM(user_timelimit, 45), NUM(user_ansi, 1), NUM(user_avatar, 0),
          NUM(user_rip, 0), NUM(gh_node, 3), NUM(user_screen_length, 23),
          NUM(gh_info_type, GH_INFO_DOOR32)}},
        // Line 1, the comm type, and line 2, the handle: kept as written for the session.
        {"comm type 0", {{1, "0"}}, {COMM(0)}},
        {"comm type 1 and a serial handle", {{1, "1"}, {2, "4"}}, {COMM(1), HANDLE("4")}},
        {"no handle", {{2, "-1"}}, {HANDLE("-1")}},
        {"a handle with blanks", {{2, "  7 \t"}}, {HANDLE("7")}},
        {"a handle before CR CR LF", {{2, "9\r\r"}}, {HANDLE("9")}},
        {"a handle that is no number", {{2, "sock"}}, {HANDLE("sock")}},
        // Line 3, the rate: never 0, since the caller is never the local keyboard here.
        {"rate 115200", {{3, "115200"}}, {NUM(baud, 115200)}},
        {"rate 0", {{3, "0"}}, {NUM(baud, 38400)}},
        {"no rate", {{3, ""}}, {NUM(baud, 38400)}},
        // Line 4, the BBS: 39 characters, as written.
        {"a long BBS name", {{4, std::string(45, 'B')}}, {TEXT(system_name, std::string(39, 'B'))}},
        // Lines 6 and 7: the real name and the alias, 35 characters each, in name case.
        {"upper-case names", {{6, "JANE Q. PUBLIC"}, {7, "JQP"}},
         {TEXT(user_name, "Jane Q. Public"), TEXT(user_handle, "Jqp")}},
        {"long names", {{6, std::string(40, 'a')}, {7, std::string(40, 'b')}},
         {TEXT(user_name, "A" + std::string(34, 'a')), TEXT(user_handle, "B" + std::string(34, 'b'))}},
        // Line 9, minutes left: kept to 0-32767; WWIV writes seconds.
        {"many minutes", {{9, "100000"}}, {NUM(user_timelimit, 32767)}},
        {"negative minutes", {{9, "-5"}}, {NUM(user_timelimit, 0)}},
        {"WWIV's seconds", {{4, "WWIV 5.9.0"}, {9, "2700"}}, {NUM(user_timelimit, 45)}},
        {"WWIV with a v", {{4, "wwiv v5.8"}, {9, "600"}}, {NUM(user_timelimit, 10)}},
        {"WWIV alone", {{4, "WWIV"}, {9, "120"}}, {NUM(user_timelimit, 2)}},
        {"a board named after WWIV", {{4, "WWIV Fans BBS"}, {9, "45"}}, {NUM(user_timelimit, 45)}},
        // Line 10, the emulation, as a BBS means it.
        {"ascii", {{10, "0"}}, {NUM(user_ansi, 0), NUM(user_avatar, 0), NUM(user_rip, 0)}},
        {"ansi", {{10, "1"}}, {NUM(user_ansi, 1), NUM(user_avatar, 0), NUM(user_rip, 0)}},
        {"avatar", {{10, "2"}}, {NUM(user_ansi, 1), NUM(user_avatar, 1), NUM(user_rip, 0)}},
        {"rip", {{10, "3"}}, {NUM(user_ansi, 1), NUM(user_avatar, 0), NUM(user_rip, 1)}},
        {"max graphics", {{10, "4"}}, {NUM(user_ansi, 1), NUM(user_avatar, 0), NUM(user_rip, 0)}},
        {"an emulation of no meaning", {{10, "7"}}, {NUM(user_ansi, 0), NUM(user_avatar, 0), NUM(user_rip, 0)}},
        {"no emulation", {{10, ""}}, {NUM(user_ansi, 0)}},
        // Line 11, the node.
        {"node 12", {{11, "12"}}, {NUM(gh_node, 12)}},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.label);
        // Without a new record, a member that this case's line failed to set could still hold the
        // value of the case before and pass.
        DropfileRecord fresh;
        ASSERT_TRUE(read_dropfile_bytes(DropForm::door32, door32(c.edits)));
        for (const Field &f : c.fields) EXPECT_EQ(f.actual(), f.expected) << f.what;
    }
}

TEST_F(Door32, EveryLineIsRequiredAndLinesPastTheEleventhAreNotRead) {
    // The lengths run from 0 to 10, so an empty file is among those refused.
    for (int count = 0; count < 11; ++count) {
        SCOPED_TRACE(count);
        EXPECT_FALSE(read_dropfile_bytes(DropForm::door32, door32({}, count)));
    }
    ASSERT_TRUE(read_dropfile_bytes(DropForm::door32, door32() + "99\nextra\n"));
    EXPECT_EQ(gh_control.gh_node, 3);
}

TEST_F(Door32, CrLfAndLfLineEndsReadTheSame) {
    ASSERT_TRUE(read_dropfile_bytes(DropForm::door32, crlf(door32())));
    // A CR left at the end of a line would show in these texts, as "Smitty\r" or "5\r".
    EXPECT_STREQ(gh_control.user_handle, "Smitty");
    EXPECT_EQ(door32_handle, "5");
    EXPECT_EQ(gh_control.gh_node, 3);
}

// ---- The hosts' files ----

struct HostFile {
    const char *fixture;
    // The search wants the whole name, so the fixture is stored without its host prefix. The case
    // given here is the case expected in ipath.
    const char *name_on_disk;
    std::vector<Field> fields;
};

TEST_F(Door32, TheHostsFilesReadIntoTheRecord) {
    const std::vector<HostFile> files = {
        // Socket mode: comm type 2 and the socket.
        {"synchronet-DOOR32.SYS", "DOOR32.SYS",
         {COMM(2), HANDLE("1234"), NUM(baud, 38400), TEXT(user_name, "John Smith"),
          TEXT(user_handle, "Smitty"), NUM(user_timelimit, 45), NUM(gh_node, 1)}},
        // Standard mode: comm type 0 and no handle, LF line ends.
        {"synchronet-standard-DOOR32.SYS", "DOOR32.SYS",
         {COMM(0), HANDLE("-1"), NUM(baud, 38400),
          TEXT(system_name, "Synchronet BBS for Linux  Version 3.22a"), NUM(user_num, 17),
          TEXT(user_name, "John Smith"), TEXT(user_handle, "Smitty"), NUM(user_security, 30),
          NUM(user_timelimit, 45), NUM(user_ansi, 1), NUM(gh_node, 1)}},
        // Comm type 2 with no handle; a fixed 546 minutes.
        {"enigma-DOOR32.SYS", "door32.sys",
         {COMM(2), HANDLE("-1"), NUM(baud, 115200), NUM(user_num, 2), NUM(user_timelimit, 546)}},
        // Comm type 0 with the caller's socket; seconds on line 9.
        {"wwiv-door32.sys", "door32.sys",
         {COMM(0), HANDLE("9"), TEXT(system_name, "WWIV 5.9.0"), TEXT(user_name, "John Smith"),
          TEXT(user_handle, "Smitty"), NUM(user_timelimit, 45), NUM(gh_node, 1)}},
    };
    for (const HostFile &f : files) {
        SCOPED_TRACE(f.fixture);
        DropfileRecord fresh;
        // A directory per host leaves one drop file to be found, so no stamp has a say in which is
        // read.
        TempDir bbs;
        bbs.write(f.name_on_disk, dropfile_fixture(f.fixture));
        set_info_path(bbs.str());
        ASSERT_TRUE(read_dropfile());
        // The unary plus turns the char into an int, so that a failure prints a number.
        EXPECT_EQ(+gh_control.gh_info_type, GH_INFO_DOOR32);
        EXPECT_EQ(ipath, (bbs.path() / f.name_on_disk).string());
        for (const Field &field : f.fields) EXPECT_EQ(field.actual(), field.expected) << field.what;
    }
}

TEST_F(Door32, NothingIsWrittenBack) {
    const std::string bytes = dropfile_fixture("synchronet-DOOR32.SYS");
    dir.write("DOOR32.SYS", bytes);
    set_info_path(dir.str());
    ASSERT_TRUE(read_dropfile());
    // An empty text is how dropfile_build says that a form is not written back.
    EXPECT_EQ(gh::dropfile::dropfile_build(), "");
    gh_control.user_timelimit = 3;
    write_dropfile();
    EXPECT_EQ(dir.read("DOOR32.SYS"), bytes);
    // One entry means that no temporary or second file was left beside the drop file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator{}),
              1);
}

TEST_F(Door32, ADropFileOfAnotherFormLeavesNoCommTypeBehind) {
    dir.write("DOOR32.SYS", door32());
    set_info_path(dir.str());
    ASSERT_TRUE(read_dropfile());
    EXPECT_EQ(door32_comm_type, 2);
    TempDir other;
    // This read runs on the same record with no reset in between, so the reader itself has to
    // clear what DOOR32.SYS set: the comm type goes back to -1 and the handle to an empty text.
    other.write("DOOR.SYS", "Grace Hopper\n0\n0\n50\nM\n");
    set_info_path(other.str());
    ASSERT_TRUE(read_dropfile());
    EXPECT_EQ(door32_comm_type, -1);
    EXPECT_EQ(door32_handle, "");
}

// ---- The search ----

TEST_F(Door32, InTheSearchTheNewestStampWinsAndTheEarlierNameOnATie) {
    dir.write("DOOR.SYS", "Grace Hopper\n0\n0\n50\nM\n");
    dir.write("door32.sys", door32());
    set_info_path(dir.str());
    struct Case {
        std::time_t doorsys, door32sys;
        int info_type;
    } cases[] = {
        {kJan1, kJan2, GH_INFO_DOOR32},
        {kJan2, kJan1, GH_INFO_DOORSYS_SHORT},
        {kJan1, kJan1, GH_INFO_DOORSYS_SHORT},  // DOOR32.SYS is the last name of the table
    };
    for (const Case &c : cases) {
        // Both files are stamped on every pass; otherwise the times at which they were written
        // would decide.
        dir.stamp("DOOR.SYS", c.doorsys);
        dir.stamp("door32.sys", c.door32sys);
        ASSERT_TRUE(read_dropfile());
        EXPECT_EQ(+gh_control.gh_info_type, c.info_type);
    }
}

TEST_F(Door32, TheCurrentDirectoryAndTheBbsVariablesAreSearchedForIt) {
    // info_path is empty here, so the search starts in the working directory.
    cwd_dir.write("Door32.Sys", door32());
    ASSERT_TRUE(read_dropfile());
    EXPECT_EQ(exitpath, "./");
    EXPECT_EQ(+gh_control.gh_info_type, GH_INFO_DOOR32);
    // The search stops at the first directory that has a drop file, so this one must go before BBS
    // is reached.
    std::filesystem::remove(cwd_dir.path() / "Door32.Sys");
    // Node 8 in place of 3 tells this file from the one read before.
    dir.write("DOOR32.SYS", door32({{11, "8"}}));
    ScopedEnv bbs("BBS", dir.str());
    ASSERT_TRUE(read_dropfile());
    EXPECT_EQ(gh_control.gh_node, 8);
}

// ---- The command line's -d ----

TEST_F(Door32, TheCommandLinesFileIsReadByItsNameWhateverInfoPathSays) {
    TempDir bbs;
    // A complete drop file at info_path: if info_path came first, the read would succeed with
    // GH_INFO_DORINFO.
    bbs.write("DORINFO1.DEF", "BBS\nJane\nDoe\nCOM1\n9600\n0\nJohn\nSmith\nTown\n1\n10\n20\n");
    set_info_path(bbs.str());
    const std::string path = dir.write("door32.sys", door32());
    set_dropfile_option(path);
    ASSERT_TRUE(read_dropfile());
    EXPECT_EQ(+gh_control.gh_info_type, GH_INFO_DOOR32);
    EXPECT_EQ(ipath, path);
    // exitpath is filled only when a directory was searched, not when the file itself was named.
    EXPECT_EQ(exitpath, "");
    // Named in another case than on disk, it is found all the same.
    set_dropfile_option((dir.path() / "DOOR32.SYS").string());
    ASSERT_TRUE(read_dropfile());
    // The path kept is the one on disk, in lower case, and not the spelling asked for.
    EXPECT_EQ(ipath, path);
}

TEST_F(Door32, TheCommandLinesDirectoryIsTheOnlyOneLookedIn) {
    cwd_dir.write("DOOR.SYS", "Grace Hopper\n0\n0\n50\nM\n");  // the search would find it
    TempDir empty;
    set_dropfile_option(empty.str());
    // An option naming a directory without a drop file is a failure with GH_ERR_FILE; the search
    // does not go on to the working directory.
    EXPECT_FALSE(read_dropfile());
    EXPECT_EQ(+gh_control.gh_error, GH_ERR_FILE);

    dir.write("DOOR32.SYS", door32());
    set_dropfile_option(dir.str());
    ASSERT_TRUE(read_dropfile());
    EXPECT_EQ(+gh_control.gh_info_type, GH_INFO_DOOR32);
    EXPECT_EQ(exitpath, dir.str());
}

TEST_F(Door32, ACommandLineFileOfNoFormsNameOrMissingFailsWithoutASearch) {
    // The search would accept this file, so the two failures below show that no search was run.
    cwd_dir.write("DOOR32.SYS", door32());
    // The bytes are a complete DOOR32.SYS, but the form is chosen by the name, and caller.txt is
    // the name of none.
    set_dropfile_option(dir.write("caller.txt", door32()));
    EXPECT_FALSE(read_dropfile());
    set_dropfile_option((dir.path() / "door32.sys").string());  // not there
    EXPECT_FALSE(read_dropfile());
    EXPECT_EQ(+gh_control.gh_error, GH_ERR_FILE);
}

}  // namespace
