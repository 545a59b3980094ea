// Reading the text drop files: every real file in tests/fixtures/dropfiles field by field,
// the required lines of each form, and the line rules (widths, name case, 16-bit numbers,
// long lines, kept lines, line ends, junk).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dropfile/dropfile.h"
#include "dropfile/dropfile_fields.h"
#include "dropfile/test_dropfile_fixture.h"

namespace {

using gh::dropfile::DropForm;
using gh::dropfile::read_dropfile_bytes;
using namespace gh::test;

// One expected value: what it is, how to read it now, and what it must be.
struct Expect {
    std::string what;
    std::function<std::string()> actual;
    std::string expected;
};

#define TEXT(member, value) \
    Expect { #member, [] { return std::string(gh_control.member); }, value }
#define NUM(member, value) \
    Expect { #member, [] { return std::to_string(gh_control.member); }, std::to_string(value) }
#define PORT(value) \
    Expect { "port", [] { return std::to_string(static_cast<signed char>(gh_control.port)); }, std::to_string(value) }
#define SLOT(k, value) \
    Expect { "storestr[" #k "]", [] { return std::string(storestr[k]); }, value }
#define VAR(name, value) \
    Expect { #name, [] { return std::to_string(name); }, std::to_string(value) }
#define STR(name, value) \
    Expect { #name, [] { return std::string(name); }, value }

struct RealFile {
    const char *fixture;
    const char *name_on_disk;  // the name the search finds it by
    int info_type;
    std::vector<Expect> fields;
};

// What each form maps, for each real file. Comments say where a host departs from the table.
std::vector<RealFile> real_files() {
    return {
        {"synchronet-DORINFO1.DEF", "DORINFO1.DEF", GH_INFO_DORINFO,
         {// Synchronet writes every line in upper case; the names come back in name case,
          // the system name as it is.
          TEXT(system_name, "LAKESIDE BBS"), TEXT(sysop_name, "Jane Doe"), PORT(0),
          NUM(baud, 38400), SLOT(0, "38400 BAUD,N,8,1\n"), SLOT(1, "0\n"),
          TEXT(user_name, "John Smith"), TEXT(user_location, "Springfield, Il"),
          NUM(user_ansi, 1), NUM(user_security, 30), NUM(user_timelimit, 45)}},
        {"enigma-DORINFO1.DEF", "DORINFO1.DEF", GH_INFO_DORINFO,
         {// ENiGMA repeats the first word of each name on the last-name line, writes the
          // speed without " BAUD,N,8,1", a fixed 546 minutes and a 13th line (ignored).
          TEXT(system_name, "Lakeside BBS"), TEXT(sysop_name, "Jane Jane"), PORT(0),
          NUM(baud, 57600), SLOT(0, "57600\n"), SLOT(1, "0\n"), TEXT(user_name, "Smitty Smitty"),
          TEXT(user_location, "Springfield, Il"), NUM(user_ansi, 1), NUM(user_security, 30),
          NUM(user_timelimit, 546)}},
        {"wwiv-DORINFO1.DEF", "DORINFO1.DEF", GH_INFO_DORINFO,
         {// WWIV puts the whole sysop name on line 2 and the handle on line 7, leaving lines
          // 3 and 8 empty: nothing is appended.
          TEXT(system_name, "Lakeside BBS"), TEXT(sysop_name, "Jane Doe"), PORT(0),
          NUM(baud, 38400), TEXT(user_name, "Smitty"), TEXT(user_location, "Springfield, Il"),
          NUM(user_ansi, 1), NUM(user_security, 30), NUM(user_timelimit, 44)}},
        {"real-jezebel-DORINFO1.DEF", "DORINFO1.DEF", GH_INFO_DORINFO,
         {TEXT(system_name, "Planet Zod"), TEXT(sysop_name, "Brian Schulteis"), PORT(1),
          NUM(baud, 38400), SLOT(0, "38400 BAUD,N,8,1\n"), TEXT(user_name, "Jason Kessler"),
          TEXT(user_location, "Port Orchard, Wa"), NUM(user_ansi, 1), NUM(user_security, 10),
          NUM(user_timelimit, 60)}},
        {"synchronet-CHAIN.TXT", "CHAIN.TXT", GH_INFO_CHAIN,
         {// Synchronet upper-cases lines 1-6, writes the seconds as a plain integer and puts
          // the sysop's name where the table has the password.
          NUM(user_num, 17), TEXT(user_handle, "Smitty"), TEXT(user_name, "John Smith"),
          TEXT(user_callsign, ""), SLOT(0, "53\n"), NUM(user_sex, 'M'), SLOT(1, "10485760\n"),
          TEXT(user_lastdate, "03/14/24"), NUM(user_screenwidth, 80), NUM(user_screen_length, 24),
          NUM(user_security, 30), VAR(is_sysop, 0), VAR(is_cosys, 0), NUM(user_ansi, 1),
          NUM(user_timelimit, 45), SLOT(3, "C:\\SBBS\\NODE1\\\n"), SLOT(4, "C:\\SBBS\\DATA\\\n"),
          SLOT(5, "node.log\n"), NUM(baud, 38400), PORT(0), SLOT(6, "Lakeside BBS\n"),
          TEXT(user_password, "Jane Doe"), SLOT(2, "0\n"), SLOT(7, "0\n"), SLOT(8, "250\n"),
          SLOT(9, "3\n"), SLOT(10, "1480\n"), SLOT(11, "12\n"), SLOT(12, "8N1\n")}},
        {"wwiv-CHAIN.TXT", "CHAIN.TXT", GH_INFO_CHAIN,
         {// WWIV writes 37 lines (31-37 are not the form's and are not read) and the
          // seconds with two decimals.
          NUM(user_num, 17), TEXT(user_handle, "Smitty"), TEXT(user_name, "John Smith"),
          SLOT(1, "      0.00\n"), NUM(user_timelimit, 45), NUM(baud, 33600), PORT(0),
          SLOT(2, "52200\n"), SLOT(7, "120\n"), SLOT(12, "8N1\n")}},
        {"synchronet-SFDOORS.DAT", "SFDOORS.DAT", GH_INFO_SFDOORS,
         {// 32 lines: no line 33, so slot 15 stays empty. Line 15 is the login in seconds
          // after midnight (52205 is 14:30:05).
          NUM(user_num, 17), TEXT(user_name, "John Smith"), TEXT(user_password, "Secret"),
          SLOT(0, "John\n"), NUM(baud, 38400), PORT(0), NUM(user_timelimit, 45),
          SLOT(13, "52330\n"), SLOT(14, "C:\\SBBS\\NODE1\\\n"), NUM(user_ansi, 1),
          NUM(user_security, 30), NUM(user_uploads, 3), NUM(user_downloads, 12), SLOT(1, "60\n"),
          SLOT(2, "52205\n"), TEXT(user_logintime, "14:30"), SLOT(3, "0\n"), NUM(sysop_next, 0),
          SLOT(4, "FALSE\n"), SLOT(5, "FALSE\n"), SLOT(6, "38400\n"), NUM(user_error_free, 0),
          NUM(user_msg_area, 0), NUM(user_file_area, 0), NUM(gh_node, 1), SLOT(10, "15\n"),
          SLOT(11, "0\n"), SLOT(12, "100000\n"), NUM(user_todayk, 0), NUM(user_upk, 250),
          NUM(user_downk, 1480), TEXT(user_homephone, "217-555-0142"),
          TEXT(user_location, "Springfield, Il"), SLOT(15, "")}},
        {"synchronet-DOOR.SYS", "DOOR.SYS", GH_INFO_DOORSYS_FULL,
         {// Line 23 holds flag letters rather than conferences, line 50 is empty.
          PORT(0), SLOT(0, "38400\n"), SLOT(1, "8\n"), NUM(gh_node, 1), VAR(doorsys_lock, 0),
          NUM(baud, 38400), SLOT(3, "Y\n"), SLOT(22, "Y\n"), TEXT(user_name, "John Smith"),
          TEXT(user_location, "Springfield, IL"), TEXT(user_homephone, "217-555-0142"),
          TEXT(user_dataphone, "217-555-0142"), TEXT(user_password, "SECRET"),
          NUM(user_security, 30), NUM(user_numcalls, 42), TEXT(user_lastdate, "03/14/24"),
          NUM(user_timelimit, 45), NUM(user_rip, 0), NUM(user_ansi, 1),
          NUM(user_screen_length, 24), SLOT(8, "N\n"), SLOT(9, "A\n"), SLOT(10, "0\n"),
          TEXT(user_subdate, "12/31/25"), NUM(user_num, 17), SLOT(6, "Z\n"),
          NUM(user_uploads, 3), NUM(user_downloads, 12), NUM(user_todayk, 0),
          SLOT(21, "10240\n"), TEXT(user_birthday, "07/04/70"),
          SLOT(11, "C:\\SBBS\\NODE1\\\n"), SLOT(12, "C:\\SBBS\\DATA\\\n"),
          TEXT(sysop_name, "Jane Doe"), TEXT(user_handle, "Smitty"),
          TEXT(event_starttime, "00:00"), NUM(user_error_free, 1), SLOT(7, "N\n"),
          SLOT(13, "Y\n"), SLOT(14, "7\n"), SLOT(15, "0\n"), SLOT(16, "06/01/24\n"),
          TEXT(user_logintime, "14:30"), TEXT(user_lasttime, "21:05"), SLOT(18, "999\n"),
          SLOT(19, "0\n"), NUM(user_upk, 250), NUM(user_downk, 1480), TEXT(user_comment, ""),
          SLOT(20, "0\n"), NUM(user_messages, 5)}},
        {"enigma-DOOR.SYS", "DOOR.SYS", GH_INFO_DOORSYS_FULL,
         {// ENiGMA: fixed 57600 and 256 minutes, conferences with commas on line 23 (line
          // 24 has none, so it is line 24), 12-hour times without am/pm.
          PORT(0), NUM(baud, 57600), TEXT(user_password, "NOPE"), NUM(user_timelimit, 256),
          SLOT(9, "1,2,3,4,5,6,7\n"), SLOT(10, "1\n"), TEXT(user_subdate, "01/01/99"),
          NUM(user_num, 17), SLOT(21, "999999\n"), TEXT(sysop_name, "Jane Doe"),
          TEXT(user_handle, "Smitty"), TEXT(event_starttime, "00:05"),
          TEXT(user_logintime, "02:30"), TEXT(user_lasttime, "02:30"),
          TEXT(user_comment, "None"), NUM(user_messages, 0)}},
        {"real-cyconodyssey-1994-DOOR.SYS", "DOOR.SYS", GH_INFO_DOORSYS_FULL,
         {// A local call (COM0:, speed 0). Line 44 is "4:59 pm": its first 5 characters are
          // kept. Line 48 is 178230, more than 16 bits: the 32-bit member takes it whole.
          PORT(-1), NUM(baud, 0), NUM(gh_node, 2), TEXT(user_name, "Corporal Clegg"),
          TEXT(user_location, "Media, PA"), TEXT(user_homephone, "215 566-4648"),
          TEXT(user_password, ";LKJJ"), NUM(user_security, 255), NUM(user_numcalls, 2060),
          TEXT(user_lastdate, "11/23/94"), NUM(user_timelimit, 32756), NUM(user_ansi, 1),
          NUM(user_screen_length, 23), SLOT(9, "1234567\n"), SLOT(10, "7\n"),
          NUM(user_uploads, 22), NUM(user_downloads, 4), TEXT(user_birthday, "10/05/78"),
          TEXT(sysop_name, "Corporal Clegg"), TEXT(user_handle, "Corporal Clegg"),
          NUM(user_error_free, 0), TEXT(user_logintime, "4:59 "), TEXT(user_lasttime, "00:00"),
          NUM(user_upk, 178230), NUM(user_downk, 508), TEXT(user_comment, "Helluva Guy."),
          NUM(user_messages, 10)}},
        {"real-edandd-short31-DOOR.SYS", "DOOR.SYS", GH_INFO_DOORSYS,
         {// 31 lines, two empty ones and three comment lines: lines 32-36 are there, so the
          // author's comments become the sysop's name (line 35) and the alias (line 36);
          // there is no line 37, so the file is the 31-line type. Line 5 is N: the speed is
          // line 2's, 0, and the call is local anyway. The phone numbers have 13 characters,
          // one more than the member takes.
          PORT(-1), VAR(doorsys_lock, 1), NUM(baud, 0), TEXT(user_name, "John Stephenson"),
          TEXT(user_location, "Kingston, Ont"), TEXT(user_homephone, "(613)542-884"),
          TEXT(user_password, "Mypass"), NUM(user_security, 100), NUM(user_timelimit, 1440),
          NUM(user_screen_length, 25), SLOT(10, "1\n"), SLOT(6, "X\n"), SLOT(21, "9999\n"),
          TEXT(user_birthday, ""), TEXT(sysop_name, ";       Only In The Most Dire Of Emerge"),
          TEXT(user_handle, ";       That Of Course Is Not My Pa")}},
        {"real-spaceace-mixedeol-DOOR.SYS", "DOOR.SYS", GH_INFO_DOORSYS_FULL,
         {// Mixed LF and CR LF. COM0: with 38400 on line 2 and "1" on line 5: local, speed
          // 0. Line 35 is empty, so the sysop's name is empty; lines 37-52 are "N" and
          // blanks that the table still maps; lines 53-55 are not read.
          PORT(-1), NUM(baud, 0), SLOT(0, "38400\n"), TEXT(user_name, "Bean Zilla"),
          TEXT(user_location, "BBS Archives"), TEXT(user_dataphone, "805-493-8328"),
          TEXT(user_password, ""), NUM(user_security, 99), NUM(user_numcalls, 2630),
          TEXT(user_lastdate, "01-01-71"), NUM(user_timelimit, 452), SLOT(9, "\n"),
          SLOT(10, "\n"), TEXT(user_subdate, ""), NUM(user_num, 43), SLOT(21, "65535\n"),
          TEXT(user_birthday, "01-01-71"), TEXT(sysop_name, ""), TEXT(user_handle, "Sysop"),
          TEXT(event_starttime, "SYSOP"), NUM(user_error_free, 0), SLOT(7, "N\n"),
          TEXT(user_logintime, "N"), TEXT(user_comment, "N"), NUM(user_messages, 0)}},
        {"synchronet-CALLINFO.BBS", "CALLINFO.BBS", GH_INFO_CALLINFO,
         {TEXT(user_name, "John Smith"), TEXT(user_location, "Springfield, Il"),
          NUM(user_security, 30), NUM(user_timelimit, 45), NUM(user_ansi, 1),
          TEXT(user_password, "Secret"), TEXT(user_homephone, "217-555-0142"),
          NUM(user_screen_length, 24), PORT(0), NUM(baud, 38400)}},
        {"synchronet-DOOR32.SYS", "DOOR32.SYS", GH_INFO_DOOR32,
         {// Comm type 2 with a socket handle (the socket mode): the session takes its line
          // from them. The real name and the alias go to their own members; the form gives no
          // screen length, so the default stays.
          VAR(door32_comm_type, 2), STR(door32_handle, "1234"), NUM(baud, 38400), PORT(0),
          TEXT(system_name, "Synchronet 3.20a"), NUM(user_num, 17), TEXT(user_name, "John Smith"),
          TEXT(user_handle, "Smitty"), NUM(user_security, 30), NUM(user_timelimit, 45),
          NUM(user_ansi, 1), NUM(user_avatar, 0), NUM(user_rip, 0), NUM(gh_node, 1),
          NUM(user_screen_length, 23)}},
        {"enigma-DOOR32.SYS", "door32.sys", GH_INFO_DOOR32,
         {// ENiGMA names the file in lower case and writes comm type 2 with no handle (-1):
          // the caller is on standard input and output. Its own user id, a fixed 546 minutes.
          VAR(door32_comm_type, 2), STR(door32_handle, "-1"), NUM(baud, 115200),
          TEXT(system_name, "Lakeside BBS"), NUM(user_num, 2), TEXT(user_name, "John Smith"),
          TEXT(user_handle, "Smitty"), NUM(user_security, 30), NUM(user_timelimit, 546),
          NUM(user_ansi, 1), NUM(gh_node, 1)}},
    };
}

class DropfileRead : public ::testing::Test {
protected:
    DropfileRecord record;
    NoBbsEnvironment env;
    TempDir dir;
};

TEST_F(DropfileRead, EveryRealFileReadsIntoTheMembersItsFormMaps) {
    for (const RealFile &f : real_files()) {
        SCOPED_TRACE(f.fixture);
        DropfileRecord fresh;
        TempDir bbs;
        bbs.write(f.name_on_disk, dropfile_fixture(f.fixture));
        set_info_path(bbs.str());
        ASSERT_TRUE(read_dropfile());
        EXPECT_EQ(+gh_control.gh_info_type, f.info_type);
        EXPECT_EQ(exitpath, bbs.str());
        EXPECT_EQ(ipath, (bbs.path() / f.name_on_disk).string());
        for (const Expect &e : f.fields) EXPECT_EQ(e.actual(), e.expected) << e.what;
    }
}

TEST_F(DropfileRead, Door32SysIsAFormOfItsOwnFoundByTheSearchAndByName) {
    std::string path = dir.write("DOOR32.SYS", dropfile_fixture("synchronet-DOOR32.SYS"));
    ScopedCwd cwd(dir.path());
    set_info_path(dir.str());
    ASSERT_TRUE(read_dropfile());
    EXPECT_EQ(+gh_control.gh_info_type, GH_INFO_DOOR32);
    EXPECT_EQ(ipath, path);
    // Named as the drop file itself, it is read by its name too.
    gh_control.gh_info_type = 0;
    set_info_path(path);
    ASSERT_TRUE(read_dropfile());
    EXPECT_EQ(+gh_control.gh_info_type, GH_INFO_DOOR32);
}

// ---- Required lines ----

std::string numbered_lines(int count, const char *first = nullptr) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += (i == 1 && first ? std::string(first) : std::to_string(i)) + "\r\n";
    return text;
}

struct RequiredLines {
    DropForm form;
    const char *first_line;  // line 1, where it decides the form
    int required;
    int lines_in_file;
    int info_type;
};

TEST_F(DropfileRead, EveryMissingRequiredLineFailsTheRead) {
    const RequiredLines forms[] = {
        {DropForm::dorinfo, nullptr, 12, 12, GH_INFO_DORINFO},
        {DropForm::chain, nullptr, 30, 30, GH_INFO_CHAIN},
        {DropForm::sfdoors, nullptr, 32, 33, GH_INFO_SFDOORS},
        {DropForm::doorsys, "COM1:", 31, 52, GH_INFO_DOORSYS_FULL},
        {DropForm::doorsys, "John Smith", 5, 5, GH_INFO_DOORSYS_SHORT},
        {DropForm::callinfo, nullptr, 31, 31, GH_INFO_CALLINFO},
    };
    for (const RequiredLines &f : forms) {
        for (int cut = 0; cut < f.required; ++cut) {
            SCOPED_TRACE(::testing::Message() << "form " << int(f.form) << " cut after " << cut << " lines");
            EXPECT_FALSE(read_dropfile_bytes(f.form, numbered_lines(cut, f.first_line)));
        }
        SCOPED_TRACE(::testing::Message() << "form " << int(f.form));
        EXPECT_TRUE(read_dropfile_bytes(f.form, numbered_lines(f.required, f.first_line)));
        EXPECT_TRUE(read_dropfile_bytes(f.form, numbered_lines(f.lines_in_file, f.first_line)));
        EXPECT_EQ(+gh_control.gh_info_type, f.info_type);
    }
}

TEST_F(DropfileRead, AFailedReadKeepsWhatItHadSetAndNamesTheForm) {
    // CHAIN.TXT cut after line 11: lines 1-11 are in the record, the rest is untouched.
    gh_control.user_timelimit = 99;
    std::string text = "17\nSmitty\nJohn Smith\n\n53\nM\n0\n03/14/24\n80\n24\n30\n";
    EXPECT_FALSE(read_dropfile_bytes(DropForm::chain, text));
    EXPECT_EQ(+gh_control.gh_info_type, GH_INFO_CHAIN);
    EXPECT_EQ(+gh_control.user_security, 30);
    EXPECT_STREQ(gh_control.user_name, "John Smith");
    EXPECT_EQ(+gh_control.user_timelimit, 99);
}

TEST_F(DropfileRead, AFoundFileThatFailsMakesTheWholeReadFail) {
    dir.write("DOOR.SYS", "COM1:\r\n38400\r\n");
    set_info_path(dir.str());
    EXPECT_FALSE(read_dropfile());
    EXPECT_EQ(+gh_control.gh_error, GH_ERR_FILE);
}

// ---- DOOR.SYS: the two forms and the lines with rules of their own ----

std::string doorsys(std::vector<std::pair<int, std::string>> changes, int lines = 52) {
    std::vector<std::string> l;
    for (int i = 1; i <= lines; ++i) l.push_back(std::to_string(i));
    l[0] = "COM2:";
    for (auto &[n, text] : changes) l[n - 1] = text;
    std::string out;
    for (auto &s : l) out += s + "\r\n";
    return out;
}

TEST_F(DropfileRead, DoorSysFirstLineDecidesTheForm) {
    struct Case {
        const char *line1;
        int info_type;
    } cases[] = {
        {"COM2:", GH_INFO_DOORSYS_FULL},
        {"COM0:", GH_INFO_DOORSYS_FULL},
        {"COM2", GH_INFO_DOORSYS_SHORT},    // WWIV writes no colon: the short form's name
        {"com2:", GH_INFO_DOORSYS_SHORT},   // the letters must be C, O, M
        {"COM12:", GH_INFO_DOORSYS_SHORT},  // the fifth character is no colon
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line1);
        ASSERT_TRUE(read_dropfile_bytes(DropForm::doorsys, doorsys({{1, c.line1}, {2, "1"}, {5, "G"}})));
        EXPECT_EQ(+gh_control.gh_info_type, c.info_type);
    }
}

TEST_F(DropfileRead, ShortDoorSys) {
    ASSERT_TRUE(read_dropfile_bytes(DropForm::doorsys, "jOHN sMITH\r\n2\r\n2400\r\n33\r\nGR\r\n"));
    EXPECT_EQ(+gh_control.gh_info_type, GH_INFO_DOORSYS_SHORT);
    EXPECT_STREQ(gh_control.user_name, "John Smith");
    EXPECT_EQ(+gh_control.port, 1);
    EXPECT_EQ(+gh_control.baud, 2400u);
    EXPECT_EQ(+gh_control.user_timelimit, 33);
    EXPECT_EQ(+gh_control.user_ansi, TRUE);

    ASSERT_TRUE(read_dropfile_bytes(DropForm::doorsys, "Local Sysop\n0\n2400\n10\nM\n"));
    EXPECT_EQ(static_cast<signed char>(gh_control.port), -1);
    EXPECT_EQ(+gh_control.baud, 0u);
    EXPECT_EQ(+gh_control.user_ansi, FALSE);
}

TEST_F(DropfileRead, DoorSysLineFiveSpeedAndLock) {
    struct Case {
        const char *line1, *line2, *line5;
        uint32_t baud;
        int lock;
    } cases[] = {
        {"COM2:", "38400", "2400", 2400, 0},
        {"COM2:", "38400", "Y", 19200, 2},  // Y: 19200 whatever line 2 says
        {"COM2:", "57600", "y", 19200, 2},
        {"COM2:", "38400", "N", 38400, 1},  // N: line 2's speed
        {"COM2:", "38400", "n", 38400, 1},
        {"COM0:", "38400", "N", 0, 1},      // local: no speed at all
        {"COM0:", "2400", "9600", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line5);
        ASSERT_TRUE(read_dropfile_bytes(DropForm::doorsys, doorsys({{1, c.line1}, {2, c.line2}, {5, c.line5}})));
        EXPECT_EQ(+gh_control.baud, c.baud);
        EXPECT_EQ(doorsys_lock, c.lock);
    }
}

TEST_F(DropfileRead, DoorSysGraphicsLine) {
    struct Case {
        const char *line20;
        char rip, ansi;
    } cases[] = {
        {"RIP", TRUE, TRUE}, {"rip", TRUE, TRUE}, {"GR", FALSE, TRUE}, {"G", FALSE, TRUE},
        {"NG", FALSE, FALSE}, {"7E", FALSE, FALSE}, {"RIPX", FALSE, FALSE}, {"", FALSE, FALSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line20);
        gh_control.user_rip = gh_control.user_ansi = 7;
        ASSERT_TRUE(read_dropfile_bytes(DropForm::doorsys, doorsys({{20, c.line20}})));
        EXPECT_EQ(+gh_control.user_rip, c.rip);
        EXPECT_EQ(+gh_control.user_ansi, c.ansi);
    }
}

TEST_F(DropfileRead, DoorSysOfFortyLinesIsTheShorterTypeWithLines32To38) {
    ASSERT_TRUE(read_dropfile_bytes(
        DropForm::doorsys, doorsys({{32, "07/04/70"}, {35, "jane doe"}, {36, "smitty"}, {37, "23:45"},
                                    {38, "Y"}, {39, "line39"}, {40, "line40"}},
                                   40)));
    EXPECT_EQ(+gh_control.gh_info_type, GH_INFO_DOORSYS);
    EXPECT_STREQ(gh_control.user_birthday, "07/04/70");
    EXPECT_STREQ(gh_control.sysop_name, "Jane Doe");
    EXPECT_STREQ(gh_control.user_handle, "Smitty");
    EXPECT_STREQ(gh_control.event_starttime, "23:45");
    EXPECT_EQ(+gh_control.user_error_free, TRUE);
    // Lines 39 and 40 replace what lines 32 and 35 left in slots 7 and 13.
    EXPECT_STREQ(storestr[7], "line39\n");
    EXPECT_STREQ(storestr[13], "line40\n");
    EXPECT_STREQ(storestr[11], "33\n");
}

TEST_F(DropfileRead, DoorSysWithoutLine36TakesNothingFromLines32To35) {
    std::strcpy(gh_control.sysop_name, "Before");
    ASSERT_TRUE(read_dropfile_bytes(DropForm::doorsys, doorsys({{32, "07/04/70"}, {35, "Jane"}}, 35)));
    EXPECT_EQ(+gh_control.gh_info_type, GH_INFO_DOORSYS);
    EXPECT_STREQ(gh_control.user_birthday, "");
    EXPECT_STREQ(gh_control.sysop_name, "Before");
    EXPECT_STREQ(storestr[7], "07/04/70\n");
}

TEST_F(DropfileRead, DoorSysLine24WithACommaStillBelongsToLine23) {
    std::string text = doorsys({{23, "1,2,3"}}, 31);
    // Lines 24 and 25 of this file continue line 23; "7" is the real line 24.
    text.replace(text.find("24\r\n"), 4, "4,5,6\r\n8,9\r\n7\r\n");
    ASSERT_TRUE(read_dropfile_bytes(DropForm::doorsys, text));
    EXPECT_STREQ(storestr[9], "1,2,3\n");
    EXPECT_STREQ(storestr[10], "7\n");
    EXPECT_STREQ(gh_control.user_subdate, "25");  // lines go on from the real line 24
    // A continuation that runs to the end of the file leaves line 24 missing.
    EXPECT_FALSE(read_dropfile_bytes(DropForm::doorsys, "COM1:\n2\n3\n4\n5\n6\n7\n8\n9\nA\nB\nC\nD\nE\n15\n16\n"
                                                        "17\n18\n19\nGR\n21\n22\n1,2\n3,4\n5,6\n"));
}

TEST_F(DropfileRead, DoorSysLongLine23KeepsItsFirst78CharactersAndItsLineEnd) {
    std::string conferences(120, '1');
    ASSERT_TRUE(read_dropfile_bytes(DropForm::doorsys, doorsys({{23, conferences}})));
    EXPECT_EQ(std::string(storestr[9]), std::string(78, '1') + "\n");
    EXPECT_STREQ(storestr[10], "24\n");
    // 78 characters fit with the line end; 79 do not.
    ASSERT_TRUE(read_dropfile_bytes(DropForm::doorsys, doorsys({{23, std::string(78, '2')}})));
    EXPECT_EQ(std::string(storestr[9]), std::string(78, '2') + "\n");
    ASSERT_TRUE(read_dropfile_bytes(DropForm::doorsys, doorsys({{23, std::string(79, '3')}})));
    EXPECT_EQ(std::string(storestr[9]), std::string(78, '3') + "\n");
}

// ---- DORINFO, CHAIN.TXT, SFDOORS.DAT details ----

TEST_F(DropfileRead, DorinfoCom0IsALocalSessionWhateverTheSpeed) {
    ASSERT_TRUE(read_dropfile_bytes(DropForm::dorinfo,
                                    "BBS\nJane\nDoe\nCOM0\n2400\n0\nJohn\nSmith\nTown\n1\n10\n20\n"));
    EXPECT_EQ(static_cast<signed char>(gh_control.port), -1);
    EXPECT_EQ(+gh_control.baud, 0u);
    EXPECT_STREQ(storestr[0], "2400\n");
}

TEST_F(DropfileRead, DorinfoAnsiLineAndNameWidths) {
    std::string longname(30, 'x');
    ASSERT_TRUE(read_dropfile_bytes(DropForm::dorinfo, "BBS\n" + longname + "\n" + longname + "\nCOM2\n9600\n0\n" +
                                                           longname + "\n" + longname + "\nTown\n0\n10\n20\n"));
    // 19 + 1 + 19 of the sysop, 17 + 1 + 17 of the caller.
    EXPECT_EQ(std::string(gh_control.sysop_name), "X" + std::string(18, 'x') + " X" + std::string(18, 'x'));
    EXPECT_EQ(std::string(gh_control.user_name), "X" + std::string(16, 'x') + " X" + std::string(16, 'x'));
    EXPECT_EQ(+gh_control.user_ansi, FALSE);
    ASSERT_TRUE(read_dropfile_bytes(DropForm::dorinfo, "BBS\nJ\n\nCOM2\n9600\n0\nJ\n\nT\n2\n10\n20\n"));
    EXPECT_EQ(+gh_control.user_ansi, TRUE);  // anything but a leading 0
}

TEST_F(DropfileRead, ChainSecondsLeft) {
    struct Case {
        const char *line16;
        int16_t minutes;
    } cases[] = {
        {"3600.00", 60},      {"    2700.00", 45}, {"2700", 45}, {"59", 0}, {"-120", -2},
        // Taken in 32 bits: 40000 seconds is 666 minutes, not a negative 16-bit number.
        {"40000", 666},       {"", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line16);
        std::string text = numbered_lines(30);
        text.replace(text.find("\r\n16\r\n") + 2, 2, c.line16);
        ASSERT_TRUE(read_dropfile_bytes(DropForm::chain, text));
        EXPECT_EQ(+gh_control.user_timelimit, c.minutes);
    }
}

TEST_F(DropfileRead, ChainLocalSpeedAndPort) {
    std::string text = numbered_lines(30);
    text.replace(text.find("\r\n20\r\n21\r\n") + 2, 6, "KB\r\n0");
    ASSERT_TRUE(read_dropfile_bytes(DropForm::chain, text));
    EXPECT_EQ(+gh_control.baud, 0u);
    EXPECT_EQ(static_cast<signed char>(gh_control.port), -1);
}

TEST_F(DropfileRead, PortLineAtTheEdgesOfItsRangeWrapsWithoutOverflow) {
    // Line 21 of CHAIN.TXT is the port number (port = number - 1); the smallest 32-bit number
    // once overflowed the subtraction.
    struct Case {
        const char *line21;
        int port;
    } cases[] = {{"-2147483648", -1}, {"2147483647", -2}, {"0", -1}, {"1", 0}, {"256", -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line21);
        std::string text = numbered_lines(30);
        text.replace(text.find("\r\n21\r\n") + 2, 2, c.line21);
        ASSERT_TRUE(read_dropfile_bytes(DropForm::chain, text));
        EXPECT_EQ(static_cast<signed char>(gh_control.port), c.port);
    }
}

TEST_F(DropfileRead, SfdoorsLoginTimeFromSecondsAfterMidnight) {
    struct Case {
        const char *line15, *time;
    } cases[] = {{"52205", "14:30"}, {"0", "00:00"}, {"86399", "23:59"}, {"86400", "00:00"},
                 {"", "00:00"},      {"-60", "23:59"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line15);
        std::string text = numbered_lines(32);
        text.replace(text.find("\r\n15\r\n") + 2, 2, c.line15);
        ASSERT_TRUE(read_dropfile_bytes(DropForm::sfdoors, text));
        EXPECT_STREQ(gh_control.user_logintime, c.time);
        EXPECT_EQ(std::string(storestr[2]), std::string(c.line15) + "\n");  // kept as written
    }
}

TEST_F(DropfileRead, SfdoorsLine33IsOptional) {
    ASSERT_TRUE(read_dropfile_bytes(DropForm::sfdoors, numbered_lines(33)));
    EXPECT_STREQ(storestr[15], "33\n");
    ASSERT_TRUE(read_dropfile_bytes(DropForm::sfdoors, numbered_lines(32)));
    EXPECT_STREQ(storestr[15], "");
}

TEST_F(DropfileRead, SfdoorsTruthLines) {
    std::string text = numbered_lines(32);
    auto set = [&](int n, const char *v) {
        std::string key = "\r\n" + std::to_string(n) + "\r\n";
        text.replace(text.find(key) + 2, key.size() - 4, v);
    };
    set(10, "true");
    set(17, "T");
    set(21, "FALSE");
    ASSERT_TRUE(read_dropfile_bytes(DropForm::sfdoors, text));
    EXPECT_EQ(+gh_control.user_ansi, TRUE);
    EXPECT_EQ(+gh_control.sysop_next, TRUE);
    EXPECT_EQ(+gh_control.user_error_free, FALSE);
}

// ---- Numbers, texts and lines ----

TEST_F(DropfileRead, NumbersTakeTheMembersWidth) {
    struct Case {
        const char *text;
        uint16_t security;   // 16-bit member: the low 16 bits
        uint32_t uploads;    // 32-bit member: the whole number, so the BBS gets it back
    } cases[] = {
        {"30", 30, 30},
        {"  +42xyz", 42, 42},
        {"70000", 4464, 70000},               // 70000 & 0xFFFF in 16 bits
        {"40000", 40000, 40000},
        {"-1", 65535, 0xFFFFFFFFu},
        {"abc", 0, 0},
        {"", 0, 0},
        {"99999999999999999999", 0xFFFF, 1661992959u},  // wraps in 32 bits, never overflows
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = numbered_lines(32);
        auto set = [&](int n) {
            std::string key = "\r\n" + std::to_string(n) + "\r\n";
            text.replace(text.find(key) + 2, key.size() - 4, c.text);
        };
        set(11);
        set(12);
        ASSERT_TRUE(read_dropfile_bytes(DropForm::sfdoors, text));
        EXPECT_EQ(+gh_control.user_security, c.security);
        EXPECT_EQ(+gh_control.user_uploads, c.uploads);
    }
}

TEST(DropfileNumbers, ParseLikeADosLibrary) {
    using gh::dropfile::parse_long;
    EXPECT_EQ(parse_long(" \t-17 apples"), -17);
    EXPECT_EQ(parse_long("38400 BAUD,N,8,1"), 38400);
    EXPECT_EQ(parse_long("KB"), 0);
    EXPECT_EQ(parse_long("- 5"), 0);
    EXPECT_EQ(parse_long("4294967297"), 1);  // wraps at 32 bits
    EXPECT_EQ(gh::dropfile::parse_int16("65536"), 0);
    EXPECT_EQ(gh::dropfile::parse_int16("32768"), -32768);
}

TEST_F(DropfileRead, TextWidthsAndNameCase) {
    std::string text = numbered_lines(32);
    auto set = [&](int n, const std::string &v) {
        std::string key = "\r\n" + std::to_string(n) + "\r\n";
        text.replace(text.find(key) + 2, key.size() - 4, v);
    };
    set(2, "mcDONALD o'REILLY jr " + std::string(40, 'q'));
    set(3, "PaSsWoRd-That-Is-Too-Long");
    set(31, "1-800-555-0199 ext 42");
    set(32, "NEW YORK CITY, NEW YORK STATE");
    ASSERT_TRUE(read_dropfile_bytes(DropForm::sfdoors, text));
    EXPECT_EQ(std::string(gh_control.user_name), "Mcdonald O'reilly Jr Qqqqqqqqqqqqqq");  // 35
    EXPECT_STREQ(gh_control.user_password, "Password-that-i");                       // 15
    EXPECT_STREQ(gh_control.user_homephone, "1-800-555-01");                         // 12
    EXPECT_STREQ(gh_control.user_location, "New York City, New York S");             // 25
}

TEST_F(DropfileRead, KeptLinesAreCutToFitTheirSlotWithTheirLineEnd) {
    std::string text = numbered_lines(30);
    std::string long_line(200, 'k');
    text.replace(text.find("\r\n5\r\n") + 2, 1, long_line);
    ASSERT_TRUE(read_dropfile_bytes(DropForm::chain, text));
    EXPECT_EQ(std::string(storestr[0]), std::string(78, 'k') + "\n");
    EXPECT_EQ(+gh_control.user_sex, '6');  // the next line is still line 6
}

TEST_F(DropfileRead, ALineFarLongerThanTheBufferIsCutAndItsRestSkipped) {
    // Line 1 of 5000 characters: the system name takes 39 of them, and line 2 is still line 2.
    std::string text = std::string(5000, 'S') + "\r\nJane\r\nDoe\r\nCOM1\r\n9600\r\n0\r\nJohn\r\nSmith\r\nTown\r\n1\r\n10\r\n20\r\n";
    ASSERT_TRUE(read_dropfile_bytes(DropForm::dorinfo, text));
    EXPECT_EQ(std::string(gh_control.system_name), std::string(39, 'S'));
    EXPECT_STREQ(gh_control.sysop_name, "Jane Doe");
    EXPECT_EQ(+gh_control.user_timelimit, 20);
}

TEST_F(DropfileRead, LfAndCrLfFilesReadAlike) {
    std::string lf = dropfile_fixture("synchronet-DOOR.SYS");
    std::string unix_text;
    for (char ch : lf)
        if (ch != '\r') unix_text += ch;
    ASSERT_TRUE(read_dropfile_bytes(DropForm::doorsys, lf));
    gh_control_record crlf_record = gh_control;
    std::vector<std::string> crlf_slots(storestr, storestr + gh::dropfile::kSlots);
    ASSERT_TRUE(read_dropfile_bytes(DropForm::doorsys, unix_text));
    EXPECT_EQ(std::memcmp(&crlf_record, &gh_control, sizeof gh_control), 0);
    for (std::size_t k = 0; k < gh::dropfile::kSlots; ++k) EXPECT_EQ(crlf_slots[k], storestr[k]) << k;
}

TEST_F(DropfileRead, BinaryJunkNeverOverrunsAMember) {
    // NUL bytes, bytes above 127, lone CRs and a Ctrl-Z in the lines of a DORINFO file.
    const std::string junk("\xff\xfe\x00\x01" "BBS\rname\x1a", 13);
    std::string text;
    for (int i = 0; i < 12; ++i) text += junk + std::string(300, '\x80') + "\n";
    ASSERT_TRUE(read_dropfile_bytes(DropForm::dorinfo, text));
    EXPECT_LT(std::strlen(gh_control.system_name), sizeof gh_control.system_name);
    EXPECT_LT(std::strlen(gh_control.user_name), sizeof gh_control.user_name);
    EXPECT_STREQ(gh_control.system_name, "\xff\xfe");  // a member's text ends at a NUL
    for (std::size_t k = 0; k < gh::dropfile::kSlots; ++k) EXPECT_LT(std::strlen(storestr[k]), gh::dropfile::kSlotSize);
}

}  // namespace
