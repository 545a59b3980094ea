// Writing the drop file back at the session end: each writable form read from a real file
// and written back line by line as its table gives (kept lines byte for byte, numbers and
// texts from the members), the forms that are not written, and the atomic replacement.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

#include "dropfile/dropfile.h"
#include "dropfile/test_dropfile_fixture.h"

namespace {

using gh::dropfile::DropForm;
using gh::dropfile::dropfile_build;
using gh::dropfile::read_dropfile_bytes;
using namespace gh::test;

// Reads drop files into the global record and the kept-line slots, then checks the text
// dropfile_build makes of them and the file write_dropfile leaves on disk. A read or an assignment
// must set gh_info_type first, since it selects the form, and the slots must be there for the
// lines that go back unchanged. dropfile_build leaves the slots in place and can be called again,
// whereas write_dropfile frees them even when the write fails. An empty text from dropfile_build
// means that nothing is written. joined gives the bytes expected for a list of lines, with CR LF
// after each.
std::string joined(const std::vector<std::string> &lines) {
    std::string out;
    for (const auto &l : lines) out += l + "\r\n";
    return out;
}

struct RoundTrip {
    const char *fixture;
    DropForm form;
    // The lines expected back, without line ends. They can differ from the fixture's: the 2700
    // seconds of Synchronet's CHAIN.TXT are read as 45 minutes and come back as "    2700.00".
    std::vector<std::string> written;
};

std::vector<RoundTrip> round_trips() {
    return {
        {"synchronet-CHAIN.TXT", DropForm::chain,
         {"17", "Smitty", "John Smith", "", "53", "M", "10485760", "03/14/24", "80", "24", "30", "0", "0",
          "1", "1", "    2700.00", "C:\\SBBS\\NODE1\\", "C:\\SBBS\\DATA\\", "node.log", "38400", "1",
          "Lakeside BBS", "Jane Doe", "0", "0", "250", "3", "1480", "12", "8N1"}},
        // WWIV's lines 31-37 are not the form's: 30 lines go back.
        {"wwiv-CHAIN.TXT", DropForm::chain,
         {"17", "Smitty", "John Smith", "", "53", "M", "      0.00", "03/14/24", "80", "24", "30", "0",
          "0", "1", "1", "    2700.00", "C:\\WWIV\\GFILES\\", "C:\\WWIV\\DATA\\",
          "C:\\WWIV\\TEMP1\\nodelog.1", "33600", "1", "Lakeside BBS", "Jane Doe", "52200", "120", "250",
          "3", "1480", "12", "8N1"}},
        {"synchronet-SFDOORS.DAT", DropForm::sfdoors,
         {"17", "John Smith", "Secret", "John", "38400", "1", "45", "52330", "C:\\SBBS\\NODE1\\", "TRUE",
          "30", "3", "12", "60", "52205", "0", "FALSE", "FALSE", "FALSE", "38400", "FALSE", "0", "0", "1",
          "15", "0", "100000", "0", "250", "1480", "217-555-0142", "Springfield, Il"}},
        // Lines 10 and 36 come back in upper case.
        {"synchronet-DOOR.SYS", DropForm::doorsys,
         {"COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "JOHN SMITH", "Springfield, IL",
          "217-555-0142", "217-555-0142", "SECRET", "30", "42", "03/14/24", "2700", "45", "GR", "24", "N",
          "A", "0", "12/31/25", "17", "Z", "3", "12", "0", "10240", "07/04/70", "C:\\SBBS\\NODE1\\",
          "C:\\SBBS\\DATA\\", "Jane Doe", "SMITTY", "00:00", "Y", "N", "Y", "7", "0", "06/01/24", "14:30",
          "21:05", "999", "0", "250", "1480", "", "0", "5"}},
        // The 1994 capture: line 18 is the minutes times 60 in full (not 16 bits), line 48's
        // 178230 comes back whole, line 44 as the 5 characters read.
        {"real-cyconodyssey-1994-DOOR.SYS", DropForm::doorsys,
         {"COM0:", "0", "8", "2", "0", "Y", "N", "Y", "N", "CORPORAL CLEGG", "Media, PA", "215 566-4648",
          "215 566-4648", ";LKJJ", "255", "2060", "11/23/94", "1965360", "32756", "GR", "23", "N",
          "1234567", "7", "12/31/99", "1", "Z", "22", "4", "0", "999999", "10/05/78", "\\", "\\",
          "Corporal Clegg", "CORPORAL CLEGG", "00:00", "N", "N", "Y", "3", "0", "11/23/94", "4:59 ",
          "00:00", "32767", "0", "178230", "508", "Helluva Guy.", "0", "10"}},
        // 31 lines and comments: type 6, so only lines 1-31 go back; line 5 was N.
        {"real-edandd-short31-DOOR.SYS", DropForm::doorsys,
         {"COM0:", "0", "8", "1", "N", "Y", "Y", "Y", "Y", "JOHN STEPHENSON", "Kingston, Ont",
          "(613)542-884", "(613)542-884", "Mypass", "100", "14", "01/01/90", "86400", "1440", "GR", "25",
          "N", "1,2,3,4,5,6,7", "1", "01/01/99", "1", "X", "0", "0", "0", "9999"}},
        // Mixed LF and CR LF comes back all CR LF; the local speed is written as 0.
        {"real-spaceace-mixedeol-DOOR.SYS", DropForm::doorsys,
         {"COM0:", "38400", "8", "1", "0", "Y", "N", "Y", "Y", "BEAN ZILLA", "BBS Archives", "805-493-8318",
          "805-493-8328", "", "99", "2630", "01-01-71", "27120", "452", "GR", "25", "N", "", "", "", "43",
          "", "80", "203", "0", "65535", "01-01-71", "", "", "", "SYSOP", "SYSOP", "N", "N", "N", "N", "N",
          "N", "N", "N", "", "N", "0", "0", "N", "0", "0"}},
    };
}

// The working directory is not replaced here, so a test that calls read_dropfile has to set
// info_path first.
class DropfileWrite : public ::testing::Test {
protected:
    DropfileRecord record;
    NoBbsEnvironment env;
    TempDir dir;
};

TEST_F(DropfileWrite, EachWritableRealFileComesBackAsItsTableGives) {
    for (const RoundTrip &t : round_trips()) {
        SCOPED_TRACE(t.fixture);
        // The same record serves all the fixtures, so a kept line or a type left over from the
        // file before would show in this one's output.
        ASSERT_TRUE(read_dropfile_bytes(t.form, dropfile_fixture(t.fixture)));
        std::string bytes = dropfile_build();
        // lines_of accepts LF and CR LF alike and names the line that differs; the line ends
        // themselves are left to the next check.
        EXPECT_EQ(lines_of(bytes), t.written);
        EXPECT_EQ(bytes, joined(t.written));  // every line ends in CR LF
    }
}

TEST_F(DropfileWrite, WriteBackReplacesTheFileAtIpathAndFreesTheKeptLines) {
    std::string path = dir.write("CHAIN.TXT", dropfile_fixture("synchronet-CHAIN.TXT"));
    set_info_path(dir.str());
    ASSERT_TRUE(read_dropfile());
    gh_control.user_timelimit = 12;  // the session used time
    gh_control.baud = 0;             // and the call is local now
    // Built before the write, because write_dropfile frees the kept lines and a build after it
    // would give an empty text.
    std::string expected = dropfile_build();
    write_dropfile();
    EXPECT_EQ(dir.read("CHAIN.TXT"), expected);
    std::vector<std::string> lines = lines_of(expected);
    EXPECT_EQ(lines[14], "0");
    EXPECT_EQ(lines[15], "    720.00");
    EXPECT_EQ(lines[19], "KB");
    for (char *slot : storestr) EXPECT_EQ(slot, nullptr);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(DropfileWrite, AFailedWriteLeavesTheOldFileWhole) {
    std::string original = dropfile_fixture("synchronet-DOOR.SYS");
    dir.write("DOOR.SYS", original);
    set_info_path(dir.str());
    ASSERT_TRUE(read_dropfile());
    // A file size limit smaller than the new file makes every write of it fail.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Past the limit the kernel sends SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an error instead, and that is the case wanted here.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again.
    tiny.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    write_dropfile();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The limit is raised before the handler is put back, so no write can meet the signal's
    // default action. Both hold for the whole process and are restored before the checks.
    std::signal(SIGXFSZ, old_handler);
    // Writing over the file in place would have left at most 64 bytes of it.
    EXPECT_EQ(dir.read("DOOR.SYS"), original);
    // No part of the new file may stay behind either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(DropfileWrite, AnUnwritablePlaceIsPassedOver) {
    ASSERT_TRUE(read_dropfile_bytes(DropForm::sfdoors, dropfile_fixture("synchronet-SFDOORS.DAT")));
    // read_dropfile_bytes is given no path, so ipath is set by hand, to a directory that does not
    // exist.
    ipath = (dir.path() / "no-such-dir" / "SFDOORS.DAT").string();
    write_dropfile();
    EXPECT_FALSE(std::filesystem::exists(ipath));
    // The kept lines are freed although nothing could be written.
    for (char *slot : storestr) EXPECT_EQ(slot, nullptr);
}

TEST_F(DropfileWrite, FormsThatAreNotWrittenBack) {
    struct Case {
        const char *fixture;
        DropForm form;
    } cases[] = {{"synchronet-DORINFO1.DEF", DropForm::dorinfo}, {"synchronet-CALLINFO.BBS", DropForm::callinfo}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        // The write at the end of a pass may free the kept-line slots, so each form starts with a
        // new record.
        DropfileRecord fresh;
        std::string original = dropfile_fixture(c.fixture);
        std::string path = dir.write(c.fixture, original);
        ASSERT_TRUE(read_dropfile_bytes(c.form, original));
        // ipath names a real file, so that a write, if one took place, would show in the
        // comparison below.
        ipath = path;
        EXPECT_EQ(dropfile_build(), "");
        write_dropfile();
        EXPECT_EQ(dir.read(c.fixture), original);
    }
    for (int type : {GH_INFO_CUSTOM, GH_INFO_LOCAL, GH_INFO_EXITINFO, GH_INFO_EXITINFO_EXT, GH_INFO_EXITINFO_MENU,
                     GH_INFO_EXITINFO_RA2}) {
        // Missing slots give an empty text as well. They are allocated on each pass so that the
        // type alone is what makes the result empty.
        ASSERT_TRUE(allocate_kept_lines());
        gh_control.gh_info_type = static_cast<char>(type);
        EXPECT_EQ(dropfile_build(), "") << type;
    }
}

TEST_F(DropfileWrite, NoKeptLinesMeansNothingIsWritten) {
    ASSERT_TRUE(read_dropfile_bytes(DropForm::chain, dropfile_fixture("synchronet-CHAIN.TXT")));
    // gh_info_type still says CHAIN.TXT. With the slots gone there is no text for the kept lines,
    // and the build gives nothing rather than a file with gaps.
    free_kept_lines();
    EXPECT_EQ(dropfile_build(), "");
}

std::string long_doorsys(const char *line5, const char *line20, int lines = 52) {
    std::string text = "COM2:\r\n9600\r\n";
    for (int i = 3; i <= lines; ++i) {
        if (i == 5)
            text += std::string(line5) + "\r\n";
        else if (i == 20)
            text += std::string(line20) + "\r\n";
        else
            text.append("L").append(std::to_string(i)).append("\r\n");
    }
    return text;
}

TEST_F(DropfileWrite, DoorSysSpeedLineAndGraphicsComeBackAsRead) {
    struct Case {
        const char *line5, *line20, *written5, *written20;
    } cases[] = {
        {"Y", "RIP", "Y", "RIP"},   {"y", "GR", "Y", "GR"}, {"N", "NG", "N", "NG"},
        {"2400", "gr", "2400", "GR"}, {"1200", "xx", "1200", "NG"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line5);
        ASSERT_TRUE(read_dropfile_bytes(DropForm::doorsys, long_doorsys(c.line5, c.line20)));
        auto lines = lines_of(dropfile_build());
        // The indexes below need all the lines, so a short result ends the test here.
        ASSERT_EQ(lines.size(), 52u);
        EXPECT_EQ(lines[4], c.written5);
        EXPECT_EQ(lines[19], c.written20);
        EXPECT_EQ(lines[1], "9600");  // line 2 is kept as written, even with Y on line 5
    }
}

TEST_F(DropfileWrite, DoorSysOfFortyLinesWritesOnlyItsFirst31) {
    ASSERT_TRUE(read_dropfile_bytes(DropForm::doorsys, long_doorsys("2400", "GR", 40)));
    ASSERT_EQ(+gh_control.gh_info_type, GH_INFO_DOORSYS);
    auto lines = lines_of(dropfile_build());
    ASSERT_EQ(lines.size(), 31u);
    EXPECT_EQ(lines[30], "L31");
}

TEST_F(DropfileWrite, DoorSysUpperCasesTheNamesItWrites) {
    ASSERT_TRUE(read_dropfile_bytes(DropForm::doorsys, dropfile_fixture("enigma-DOOR.SYS")));
    // The result is not needed. The build raises the names in gh_control itself, so code that runs
    // after it sees them in upper case too.
    dropfile_build();
    EXPECT_STREQ(gh_control.user_name, "JOHN SMITH");
    EXPECT_STREQ(gh_control.user_handle, "SMITTY");
}

TEST_F(DropfileWrite, ShortDoorSys) {
    ASSERT_TRUE(read_dropfile_bytes(DropForm::doorsys, "John Smith\r\n2\r\n2400\r\n33\r\nG\r\n"));
    EXPECT_EQ(dropfile_build(), "John Smith\r\n2\r\n2400\r\n33\r\nG\r\n");
    gh_control.user_ansi = FALSE;
    gh_control.baud = 0;
    gh_control.user_timelimit = -3;
    EXPECT_EQ(dropfile_build(), "John Smith\r\n-1\r\n0\r\n-3\r\nM\r\n");
}

TEST_F(DropfileWrite, ChainSecondsAreTheMinutesTimes60) {
    struct Case {
        int16_t minutes;
        // Four blanks stand before the number whatever its length; it is not padded to a width.
        // The 600 minutes give 36000, more than an int16_t holds, so the product has to be worked
        // out in a wider type.
        const char *line16;
    } cases[] = {{60, "    3600.00"}, {0, "    0.00"}, {600, "    36000.00"}, {-1, "    -60.00"}};
    for (const Case &c : cases) {
        ASSERT_TRUE(read_dropfile_bytes(DropForm::chain, dropfile_fixture("synchronet-CHAIN.TXT")));
        gh_control.user_timelimit = c.minutes;
        EXPECT_EQ(lines_of(dropfile_build())[15], c.line16) << c.minutes;
    }
    // CHAIN.TXT holding 3600.00 gives 60 minutes and, unchanged, goes back as it came.
    std::string text = dropfile_fixture("synchronet-CHAIN.TXT");
    // The line ends in the search text make it match a whole line; + 2 steps over the first CR LF,
    // so just the four digits are replaced.
    text.replace(text.find("\r\n2700\r\n") + 2, 4, "3600.00");
    ASSERT_TRUE(read_dropfile_bytes(DropForm::chain, text));
    EXPECT_EQ(+gh_control.user_timelimit, 60);
    EXPECT_EQ(lines_of(dropfile_build())[15], "    3600.00");
}

TEST_F(DropfileWrite, SfdoorsLine33OnlyWhenItWasThere) {
    // The fixture has 32 lines, and without this addition 32 go back, as the table of round trips
    // shows.
    std::string text = dropfile_fixture("synchronet-SFDOORS.DAT") + "extra 33\r\n";
    ASSERT_TRUE(read_dropfile_bytes(DropForm::sfdoors, text));
    auto lines = lines_of(dropfile_build());
    ASSERT_EQ(lines.size(), 33u);
    EXPECT_EQ(lines[32], "extra 33");
}

TEST_F(DropfileWrite, AKeptLastLineWithoutALineEndGetsOne) {
    struct Case {
        const char *last_line, *written_end;
    } cases[] = {{"8N1", "\r\n12\r\n8N1\r\n"},
                 // Even an empty one (here a line of a NUL and junk) stays a line of its own.
                 {"\0junk", "\r\n12\r\n\r\n"}};
    for (const Case &c : cases) {
        std::string text = dropfile_fixture("synchronet-CHAIN.TXT");
        text.resize(text.size() - 5);  // drop "8N1\r\n"
        // strlen would stop at the NUL and give 0, so the length of that case is written out: the
        // NUL and four letters make 5.
        text.append(c.last_line, c.last_line[0] == '\0' ? 5 : std::strlen(c.last_line));
        ASSERT_TRUE(read_dropfile_bytes(DropForm::chain, text));
        std::string bytes = dropfile_build();
        EXPECT_TRUE(bytes.ends_with(c.written_end)) << bytes;
        // What was built must be accepted by the reader in turn.
        EXPECT_TRUE(read_dropfile_bytes(DropForm::chain, bytes));
    }
}

TEST_F(DropfileWrite, AMemberHoldingALineEndCannotShiftTheLinesAfterIt) {
    ASSERT_TRUE(read_dropfile_bytes(DropForm::sfdoors, dropfile_fixture("synchronet-SFDOORS.DAT")));
    std::strcpy(gh_control.user_name, "Evil\r\n255");
    std::strcpy(gh_control.user_password, "pw\nx");
    auto lines = lines_of(dropfile_build());
    ASSERT_EQ(lines.size(), 32u);
    EXPECT_EQ(lines[1], "Evil");
    EXPECT_EQ(lines[2], "pw");
    EXPECT_EQ(lines[10], "30");
}

TEST_F(DropfileWrite, ChainSexFromAnEmptyLineIsWrittenAsAnEmptyLine) {
    std::string text = dropfile_fixture("synchronet-CHAIN.TXT");
    text.replace(text.find("\r\nM\r\n") + 2, 1, "");
    ASSERT_TRUE(read_dropfile_bytes(DropForm::chain, text));
    auto lines = lines_of(dropfile_build());
    ASSERT_EQ(lines.size(), 30u);
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], "10485760");
}

}  // namespace
