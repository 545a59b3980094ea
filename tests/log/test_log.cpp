// test_log.cpp: the log file's exact bytes: session header, event lines, the kit's messages by
// number, the closing line by how the session ended, appending across sessions, and the
// failures (disabled, cannot open, bad message numbers).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "gatehouse.h"
#include "log/log.h"
#include "platform/clock.h"
#include "session/defaults.h"
#include "core/session_state.h"

namespace {

namespace fs = std::filesystem;

// Seconds since the epoch of a UTC date and time (the tests run with TZ=UTC).
std::time_t utc(int year, int month, int day, int hour, int min, int sec) {
    // The tm structure counts years from 1900 and months from 0, so 22 December 2025 goes in as
    // year 125, month 11. timegm then reads the fields as UTC, whatever the local zone is.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_sec = sec;
    return ::timegm(&tm);
}

// Gives each test its own directory, a freshly defaulted control record and a clock that moves
// only when the test sets it, so the file can be compared byte for byte. The record, the exit
// variables and the installed clock are global, so TearDown has to put them back before the next
// test.
class Log : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // mkdtemp writes the directory's real name over the X's, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/gh_log_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // Zeroed before the defaults are applied, because the defaults leave a log message that is
        // already set alone, and a value from an earlier test could otherwise live on.
        std::memset(&gh_control, 0, sizeof gh_control);
        apply_control_defaults();
        std::strcpy(gh_control.gh_prog_name, "Tourguide Door v1.0");
        std::strcpy(gh_control.user_name, "Jane Caller");
        set_log_name(dir_ + "/TOUR.LOG");
        // Tests that don't move the clock get this time on their lines, hence the many expected
        // lines at 9:05:07.
        clock_.set(utc(2025, 12, 22, 9, 5, 7));  // a Monday
        gh::platform::set_clock(&clock_);
        // The session counts as started, so the log never starts one itself.
        inited = TRUE;
        // These two choose the closing line, so a test starts from a plain exit and sets what it
        // needs.
        _exitreason = 0;
        _preorexit = FALSE;
    }
    // The log is closed while its directory and the fake clock still exist; only then are both
    // taken away.
    void TearDown() override {
        gh_control.gh_logfile_disable = TRUE;
        _close_logfile(0);  // closes an open log without a line
        // clock_ is a member and dies with the fixture, so the global pointer to it must not
        // outlast the test.
        gh::platform::set_clock(nullptr);
        inited = FALSE;
        _exitreason = 0;
        _preorexit = FALSE;
        std::memset(&gh_control, 0, sizeof gh_control);
        fs::remove_all(dir_);
    }

    // The strict comparison leaves room for the NUL that strcpy adds. A failed ASSERT returns only
    // from this helper, so the caller runs on with the old name.
    void set_log_name(const std::string &name) {
        ASSERT_LT(name.size(), sizeof gh_control.gh_logfile_name);
        std::strcpy(gh_control.gh_logfile_name, name.c_str());
    }
    // Reads through a stream of its own, so it sees only what has reached the file, even while the
    // log is open. Binary mode keeps the CR LF pairs as they are, and a file that can't be opened
    // gives an empty string.
    std::string contents(const std::string &name = "TOUR.LOG") const {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Changes the time of day only; the date stays the one in kHeader.
    void at(int hour, int min, int sec) { clock_.set(utc(2025, 12, 22, hour, min, sec)); }

    std::string dir_;
    gh::platform::FakeClock clock_;
};

// Holds only for the date and program name that SetUp puts in place. The leading CR LF leaves an
// empty line between sessions in an appended file.
const std::string kHeader = "\r\n----------  Mon 22 Dec 25, Tourguide Door v1.0\r\n";

TEST_F(Log, WholeSessionLineByLine) {
    ASSERT_TRUE(gh_log_open());
    // The rest of the kit reaches the log through these two hooks. Opening sets them and closing
    // clears them, so a null hook means no log is being kept.
    ASSERT_NE(_log_wrt, nullptr);
    ASSERT_NE(_log_close, nullptr);

    at(14, 5, 7);
    EXPECT_TRUE(gh_log_write("Viewed Info #3"));
    at(14, 6, 0);
    EXPECT_TRUE(_log_wrt(6));
    EXPECT_TRUE(_log_wrt(7));
    // Set before message 8 goes out, since that one call writes two lines: the page itself and
    // then this reason.
    std::strcpy(gh_control.user_reasonforchat, "Question about the files");
    EXPECT_TRUE(_log_wrt(8));
    EXPECT_TRUE(_log_wrt(9));
    at(14, 30, 59);
    EXPECT_TRUE(_log_wrt(10));
    // With reason 1 the closing line names the lost carrier, and the errorlevel passed to the
    // close does not appear.
    _exitreason = 1;
    _log_close(1);

    EXPECT_EQ(contents(), kHeader +
                              ">  9:05:07  Jane Caller entering door\r\n"
                              "> 14:05:07  Viewed Info #3\r\n"
                              "> 14:06:00  Invoking operating system shell\r\n"
                              "> 14:06:00  Returning from operating system shell\r\n"
                              "> 14:06:00  User paging system operator\r\n"
                              "> 14:06:00  Reason for chat: Question about the files\r\n"
                              "> 14:06:00  Entering sysop chat mode\r\n"
                              "> 14:30:59  Terminating sysop chat mode\r\n"
                              "> 14:30:59  Carrier lost, exiting door\r\n");
    EXPECT_FALSE(log_is_open());
    EXPECT_EQ(_log_wrt, nullptr);
    EXPECT_EQ(_log_close, nullptr);
}

// Checks which value decides the closing line: _preorexit first, then reasons 1 to 5 with a text
// each, and for the reasons 0 and 6 the errorlevel. Reason 6 with errorlevel 7 therefore ends in
// "errorlevel 7".
TEST_F(Log, ClosingLineByReason) {
    struct Case {
        char preorexit;
        uint8_t exitreason;
        int16_t errorlevel;
        const char *line;
    };
    const Case cases[] = {
        {FALSE, 1, 1, "Carrier lost, exiting door"},
        {FALSE, 2, 2, "System operator terminating call, exiting door"},
        {FALSE, 3, 3, "User's time limit expired, exiting door"},
        {FALSE, 4, 4, "User keyboard inactivity time limit exceeded, exiting door"},
        {FALSE, 5, 5, "System operator returning user to BBS, exiting door"},
        {FALSE, 0, 10, "Exiting door with errorlevel 10"},
        {FALSE, 6, 7, "Exiting door with errorlevel 7"},
        {TRUE, 0, 6, "Exiting door"},
        {TRUE, 1, 6, "Exiting door"},  // the exit handler's line wins over any reason
    };
    for (const auto &k : cases) {
        // Opening appends, so without the removal each round would also find the lines of the
        // rounds before it.
        fs::remove(dir_ + "/TOUR.LOG");
        at(10, 0, 0);
        ASSERT_TRUE(gh_log_open());
        _preorexit = k.preorexit;
        _exitreason = k.exitreason;
        _log_close(k.errorlevel);
        EXPECT_EQ(contents(), kHeader + "> 10:00:00  Jane Caller entering door\r\n> 10:00:00  " +
                                  k.line + "\r\n")
            << "reason " << int(k.exitreason) << " preorexit " << int(k.preorexit);
    }
}

TEST_F(Log, TwoSessionsAppend) {
    ASSERT_TRUE(gh_log_open());
    at(9, 10, 0);
    _log_close(0);

    clock_.set(utc(2026, 1, 3, 23, 59, 58));  // a Saturday
    std::strcpy(gh_control.user_name, "Second Caller");
    // Opens the log through the function a door stores in gh_logfile, which must write the same
    // header and entry line as gh_log_open.
    option_logfile();
    clock_.set(utc(2026, 1, 4, 0, 0, 1));
    // Makes the second session end with the bare "Exiting door", without the 6 passed below.
    _preorexit = TRUE;
    _log_close(6);

    EXPECT_EQ(contents(), kHeader +
                              ">  9:05:07  Jane Caller entering door\r\n"
                              ">  9:10:00  Exiting door with errorlevel 0\r\n"
                              "\r\n----------  Sat 03 Jan 26, Tourguide Door v1.0\r\n"
                              "> 23:59:58  Second Caller entering door\r\n"
                              ">  0:00:01  Exiting door\r\n");
}

// The day and the year are two digits with a leading zero: 1 March 2005 gives "01 Mar 05", and
// 2000 gives "00".
TEST_F(Log, HeaderDateFields) {
    struct Case {
        std::time_t when;
        const char *header;
    };
    const Case cases[] = {
        {utc(2005, 3, 1, 8, 0, 0), "\r\n----------  Tue 01 Mar 05, Tourguide Door v1.0\r\n"},
        {utc(1994, 7, 31, 8, 0, 0), "\r\n----------  Sun 31 Jul 94, Tourguide Door v1.0\r\n"},
        {utc(2000, 11, 9, 8, 0, 0), "\r\n----------  Thu 09 Nov 00, Tourguide Door v1.0\r\n"},
    };
    for (const auto &k : cases) {
        fs::remove(dir_ + "/TOUR.LOG");
        clock_.set(k.when);
        ASSERT_TRUE(gh_log_open());
        _log_close(0);
        std::string log = contents();
        // Compares only as many bytes as the expected header has; the entry and closing lines
        // after it are not this test's concern.
        EXPECT_EQ(log.substr(0, std::strlen(k.header)), k.header);
    }
}

TEST_F(Log, DayAndMonthNamesComeFromTheRecord) {
    // The record keeps the pointer and not a copy of the text, so the arrays are static.
    static char tag[] = "Montag";
    static char dec[] = "Dezember";
    // Days count from Sunday as 0 and months from January as 0, so these are the entries for a
    // Monday in December.
    gh_control.gh_day[1] = tag;
    gh_control.gh_month[11] = dec;
    ASSERT_TRUE(gh_log_open());
    _log_close(0);
    // The 48 bytes end inside the program name, just far enough to show that both longer names are
    // written whole and not cut to three letters.
    EXPECT_EQ(contents().substr(0, 48), "\r\n----------  Montag 22 Dezember 25, Tourguide D");
}

TEST_F(Log, EventLineAlignsTheHour) {
    ASSERT_TRUE(gh_log_open());
    at(9, 5, 7);
    gh_log_write("Viewed BBS list");
    at(14, 5, 7);
    gh_log_write("Viewed BBS list");
    at(0, 0, 0);
    gh_log_write("Viewed BBS list");
    std::string log = contents();
    EXPECT_NE(log.find(">  9:05:07  Viewed BBS list\r\n"), std::string::npos);
    EXPECT_NE(log.find("> 14:05:07  Viewed BBS list\r\n"), std::string::npos);
    EXPECT_NE(log.find(">  0:00:00  Viewed BBS list\r\n"), std::string::npos);
}

TEST_F(Log, FirstWriteOpensTheLog) {
    EXPECT_FALSE(log_is_open());
    // The write finds no open log and opens it first, so the header and entry line come before the
    // event.
    EXPECT_TRUE(gh_log_write("Viewed Info #0"));
    EXPECT_TRUE(log_is_open());
    EXPECT_NE(_log_wrt, nullptr);
    EXPECT_EQ(contents(), kHeader +
                              ">  9:05:07  Jane Caller entering door\r\n"
                              ">  9:05:07  Viewed Info #0\r\n");
}

TEST_F(Log, OpeningAgainWhileOpenWritesNoSecondHeader) {
    ASSERT_TRUE(gh_log_open());
    EXPECT_TRUE(gh_log_open());
    _log_close(0);
    EXPECT_EQ(contents(), kHeader +
                              ">  9:05:07  Jane Caller entering door\r\n"
                              ">  9:05:07  Exiting door with errorlevel 0\r\n");
}

TEST_F(Log, DisabledTouchesNoFile) {
    gh_control.gh_logfile_disable = TRUE;
    // A disabled log reports success, so a door can't take the caller's choice to switch it off
    // for a failure.
    EXPECT_TRUE(gh_log_open());
    EXPECT_TRUE(gh_log_write("Viewed Info #1"));
    EXPECT_EQ(_log_wrt, nullptr);
    EXPECT_EQ(_log_close, nullptr);
    // Called directly because the hook is null here, and calling through _log_close would crash.
    _close_logfile(0);
    EXPECT_FALSE(fs::exists(dir_ + "/TOUR.LOG"));
}

TEST_F(Log, DisabledWhileOpenClosesWithoutAClosingLine) {
    ASSERT_TRUE(gh_log_open());
    gh_control.gh_logfile_disable = TRUE;
    EXPECT_TRUE(gh_log_write("not logged"));
    // The hook is still set, as the log was opened before it was disabled. Closing must release
    // the file and clear both hooks even though it writes nothing.
    _log_close(3);
    EXPECT_FALSE(log_is_open());
    EXPECT_EQ(_log_wrt, nullptr);
    EXPECT_EQ(_log_close, nullptr);
    EXPECT_EQ(contents(), kHeader + ">  9:05:07  Jane Caller entering door\r\n");
}

TEST_F(Log, CannotOpenThenRetriesOnTheNextWrite) {
    set_log_name(dir_ + "/later/TOUR.LOG");
    gh_control.gh_error = 0;
    EXPECT_FALSE(gh_log_open());
    EXPECT_FALSE(gh_log_write("Viewed Info #2"));
    // The record is byte-packed, and EXPECT_EQ takes its arguments by reference, which can't bind
    // to a packed member. The unary plus passes a temporary copy instead.
    EXPECT_EQ(+gh_control.gh_error, 0);
    EXPECT_EQ(_log_wrt, nullptr);
    EXPECT_EQ(_log_close, nullptr);

    fs::create_directory(dir_ + "/later");
    // The failed tries left nothing behind that blocks another one: once the directory exists,
    // this write opens the log and adds its own line.
    EXPECT_TRUE(gh_log_write("Viewed Info #2"));
    EXPECT_EQ(contents("later/TOUR.LOG"), kHeader +
                                              ">  9:05:07  Jane Caller entering door\r\n"
                                              ">  9:05:07  Viewed Info #2\r\n");
}

TEST_F(Log, EmptyNameCannotBeOpened) {
    gh_control.gh_logfile_name[0] = '\0';
    EXPECT_FALSE(gh_log_open());
    EXPECT_FALSE(log_is_open());
}

TEST_F(Log, MessageNumbersOutOfRangeWriteNothing) {
    ASSERT_TRUE(gh_log_open());
    // Valid numbers end at 11, so 12 is the first one past the end and -1 the one before the
    // start.
    for (int16_t n : {int16_t(-1), int16_t(12), int16_t(13), int16_t(100)})
        EXPECT_FALSE(_log_wrt(n)) << n;
    // Message 11 is the entry line's pattern. Opening the log fills in the caller's name, but
    // _log_wrt writes the text as it stands, so the %s reaches the file.
    EXPECT_TRUE(_log_wrt(11));
    EXPECT_EQ(contents(), kHeader +
                              ">  9:05:07  Jane Caller entering door\r\n"
                              ">  9:05:07  %s entering door\r\n");
}

TEST_F(Log, ControlBytesFromOutsideCannotStartALogLine) {
    // A caller's name and a page reason come from outside (a drop file, the caller's typing).
    std::strcpy(gh_control.user_name, "Eve\r\n> 09:00:00  Sysop ok");  // fits the 36 bytes
    ASSERT_TRUE(gh_log_open());
    std::strcpy(gh_control.user_reasonforchat, "hi\x1b[2J\x07\x7f\tthere");
    _log_wrt(8);
    // The same rule covers the door's own text: the LF becomes ^J, and the event stays on one
    // line.
    EXPECT_TRUE(gh_log_write("own\nline"));
    EXPECT_EQ(contents(), kHeader +
                              ">  9:05:07  Eve^M^J> 09:00:00  Sysop ok entering door\r\n"
                              ">  9:05:07  User paging system operator\r\n"
                              ">  9:05:07  Reason for chat: hi^[[2J^G^?^Ithere\r\n"
                              ">  9:05:07  own^Jline\r\n");
}

TEST_F(Log, ACriticalErrorIsLoggedOnlyByADoorThatKeepsALog) {
    gh_control.gh_logfile = nullptr;  // no log hook: the door keeps no log
    log_critical_error("Critical Error [Gatehouse]: Not enough memory.");
    EXPECT_FALSE(fs::exists(dir_ + "/TOUR.LOG"));
    gh_control.gh_logfile = option_logfile;
    gh_control.gh_logfile_disable = TRUE;
    log_critical_error("Critical Error [Gatehouse]: Not enough memory.");
    EXPECT_FALSE(fs::exists(dir_ + "/TOUR.LOG"));
    gh_control.gh_logfile_disable = FALSE;
    // With no log open, the error gets a header and its own line, but neither an entry nor a
    // closing line, and the file is closed again at once.
    log_critical_error("Critical Error [Gatehouse]: Not enough memory.");
    EXPECT_EQ(contents(), kHeader + ">  9:05:07  Critical Error [Gatehouse]: Not enough memory.\r\n");
    EXPECT_FALSE(log_is_open());
}

TEST_F(Log, ReasonLineIsCutToSixtySevenCharacters) {
    ASSERT_TRUE(gh_log_open());
    std::string reason;
    // Running through the alphabet makes neighbouring characters differ, so a cut one place off
    // would show.
    for (int i = 0; i < 70; ++i) reason += static_cast<char>('A' + i % 26);
    std::strcpy(gh_control.user_reasonforchat, reason.c_str());
    _log_wrt(8);
    std::string log = contents();
    // The 67 characters count the label: "Reason for chat: " takes 17, which leaves 50 of the
    // reason.
    EXPECT_NE(log.find(">  9:05:07  User paging system operator\r\n"
                       ">  9:05:07  Reason for chat: " + reason.substr(0, 50) + "\r\n"),
              std::string::npos)
        << log;
}

TEST_F(Log, FullWidthRecordStringsAreReadWithinTheirMembers) {
    // Members filled to the last byte without a NUL must not be read past.
    std::memset(gh_control.user_name, 'N', sizeof gh_control.user_name);
    std::memset(gh_control.gh_prog_name, 'P', sizeof gh_control.gh_prog_name);
    std::memset(gh_control.user_reasonforchat, 'R', sizeof gh_control.user_reasonforchat);
    ASSERT_TRUE(gh_log_open());
    _log_wrt(8);
    std::string log = contents();
    // Each search includes what follows the filled text, so even one byte read from the
    // neighbouring member would make it fail.
    EXPECT_NE(log.find(", " + std::string(40, 'P') + "\r\n"), std::string::npos);
    EXPECT_NE(log.find("  " + std::string(36, 'N') + " entering door\r\n"), std::string::npos);
    EXPECT_NE(log.find("Reason for chat: " + std::string(50, 'R') + "\r\n"), std::string::npos);
}

TEST_F(Log, DoorsOwnEntryLineIsKept) {
    std::memset(&gh_control.gh_logfile_messages, 0, sizeof gh_control.gh_logfile_messages);
    static char own[] = "%s arrives at the tour";
    gh_control.gh_logfile_messages[11] = own;
    // Applied a second time, now with the door's text in place, to show that the defaults don't
    // overwrite it.
    apply_control_defaults();
    ASSERT_TRUE(gh_log_open());
    _exitreason = 3;
    _log_close(3);
    EXPECT_EQ(contents(), kHeader +
                              ">  9:05:07  Jane Caller arrives at the tour\r\n"
                              ">  9:05:07  User's time limit expired, exiting door\r\n");
}

TEST_F(Log, MissingMessageIsAParameterError) {
    ASSERT_TRUE(gh_log_open());
    gh_control.gh_error = 0;
    EXPECT_FALSE(gh_log_write(nullptr));
    EXPECT_EQ(+gh_control.gh_error, GH_ERR_PARAM);
    // An empty slot differs from a bad number: the call succeeds and writes no line, while a
    // number out of range returns FALSE.
    gh_control.gh_logfile_messages[6] = nullptr;
    EXPECT_TRUE(_log_wrt(6));  // nothing to write, but the number was valid
    EXPECT_EQ(contents(), kHeader + ">  9:05:07  Jane Caller entering door\r\n");
}

TEST_F(Log, FileFoundCaseBlindAndDosPath) {
    {
        // The inner block closes the stream, so the old line is in the file before the log opens
        // it.
        std::ofstream old(dir_ + "/tour.log", std::ios::binary);
        old << "old line\r\n";
    }
    // The name differs from the file on disk in case and uses a DOS separator, yet it must lead to
    // the existing tour.log and append there.
    set_log_name(dir_ + "\\TOUR.LOG");
    ASSERT_TRUE(gh_log_open());
    _log_close(0);
    EXPECT_FALSE(fs::exists(dir_ + "/TOUR.LOG"));
    EXPECT_EQ(contents("tour.log"), "old line\r\n" + kHeader +
                                        ">  9:05:07  Jane Caller entering door\r\n"
                                        ">  9:05:07  Exiting door with errorlevel 0\r\n");
}

TEST_F(Log, LinesReachTheFileAsTheyAreWritten) {
    ASSERT_TRUE(gh_log_open());
    gh_log_write("Viewed Info #4");
    // Still open: nothing waits in a buffer.
    EXPECT_EQ(contents(), kHeader +
                              ">  9:05:07  Jane Caller entering door\r\n"
                              ">  9:05:07  Viewed Info #4\r\n");
}

}  // namespace
