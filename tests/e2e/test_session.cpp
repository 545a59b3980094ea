// test_session.cpp: a local session seen on a real terminal. The small test door runs on an
// 80x25 pty; the sysop's screen is read back through the terminal emulator: the caller's rows
// 1-23, the status line on rows 24 and 25, the help page and the line switched off, the time
// keys and the flag keys, and every way the session ends with its errorlevel and log line.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/pty_harness.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 0-based rows of the status line on the terminal.
constexpr int kRow24 = 23;
constexpr int kRow25 = 24;

// Gives each test a temporary directory as the door's working directory, so SESSION.CFG and
// SESSION.LOG belong to that one run. start() has to come before row(), because session_ is null
// until then; the log helpers need only the directory.
class SessionE2eTest : public ::testing::Test {
protected:
    // mkdtemp() writes the chosen name over the X characters, so the template must be a writable
    // array and not a pointer to a literal.
    SessionE2eTest() {
        char tmpl[] = "/tmp/gh-session-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    ~SessionE2eTest() override {
        // With an error code, remove_all() reports a failure there instead of throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The temporary stream closes at the end of the statement, so the file is complete before a
    // door is started.
    void write_config(const std::string &text) { std::ofstream(dir_ / "SESSION.CFG") << text; }

    // Starts the door in a local session for the sysop "Ada Lovelace" and waits for it.
    PtySession &start(const std::string &config = "LocalMode\r\nSysopName Ada Lovelace\r\n") {
        write_config(config);
        PtyOptions opt;
        opt.argv = {build_path("tests/e2e/test_door")};
        opt.cwd = dir_.string();
        opt.setup = PtySetup::local;
        session_ = std::make_unique<PtySession>(opt);
        // ASSERT_ macros return without a value and cannot be used in a function that returns a
        // reference, so a failed start is recorded and the test goes on.
        EXPECT_TRUE(session_->started()) << session_->error();
        EXPECT_TRUE(session_->wait_for_text(Term::sysop, "READY"));
        return *session_;
    }

    std::string row(int r) { return session_->screen(Term::sysop).row_text(r); }

    // A missing log gives an empty string. Binary mode keeps the line ends as the door wrote them.
    std::string log_text() {
        std::ifstream f(dir_ / "SESSION.LOG", std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // The text of the log's last line, after its time stamp ("> hh:mm:ss  ", 12 columns).
    std::string last_log_line() {
        std::string text = log_text();
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // With a single line rfind() returns npos, and npos + 1 wraps to 0, so the whole text is
        // taken. "> 12:34:56  Exiting door" then becomes "Exiting door".
        std::string line = text.substr(text.rfind('\n') + 1);
        return line.size() > 12 ? line.substr(12) : line;
    }

    fs::path dir_;
    std::unique_ptr<PtySession> session_;
};

TEST_F(SessionE2eTest, StatusLineShowsTheCallerBelowTheCallersRows) {
    auto &s = start();
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "Ada Lovelace of Unknown Location at 0 BPS", 5s, kRow24));
    EXPECT_TRUE(s.wait_for_text(Term::sysop, "[Node:", 5s, kRow24));
    std::string r25 = row(kRow25);
    EXPECT_EQ(r25.substr(0, 9), "Security:");
    EXPECT_EQ(r25.substr(17, 5), "Time:");
    // Offsets in the string are screen columns, because the row is plain ASCII.
    EXPECT_EQ(r25.substr(23, 7), "60 mins");
    EXPECT_EQ(r25.substr(39, 6), "[ANSI]");
    // Compared up to the end of the row's text, so nothing may follow the help hint.
    EXPECT_EQ(r25.substr(69), "[F9]=Help");
    auto &screen = s.screen(Term::sysop);
    EXPECT_EQ(screen.cell(kRow24, 0).pc_attribute(), 0x70);
    // The hint ends in column 77, so column 79 shows that the bar's colour, black on light grey,
    // runs to the edge.
    EXPECT_EQ(screen.cell(kRow25, 79).pc_attribute(), 0x70);
    EXPECT_EQ(row(0), "READY");
    s.type(Term::sysop, "q");
    EXPECT_EQ(s.wait_exit(5s), 0);
}

TEST_F(SessionE2eTest, KeysAreEchoedInTheCallersRowsAndLinesScrollAboveTheStatusLine) {
    auto &s = start();
    s.type(Term::sysop, "hello");
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "hello", 5s, 1));
    for (int i = 0; i < 30; ++i) {
        s.type(Term::sysop, "line" + std::to_string(i));
        s.press_enter(Term::sysop);
    }
    // The caller's area is rows 0 to 22. line29 is typed on row 22, and the Enter after it scrolls
    // it up to row 21.
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "line29", 5s, 21));
    EXPECT_TRUE(s.wait_for_text(Term::sysop, "Ada Lovelace", 5s, kRow24)) << "the status line stays";
    EXPECT_EQ(row(kRow25).substr(0, 9), "Security:");
    s.type(Term::sysop, "q");
    EXPECT_EQ(s.wait_exit(5s), 0);
}

TEST_F(SessionE2eTest, FunctionKeysShowTheHelpPageTurnTheLineOffAndBackOn) {
    auto &s = start();
    s.press_f(Term::sysop, 9);
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "Alt: [C]hat [H]angup [L]ockout [J]Shell", 5s, kRow24));
    s.press_f(Term::sysop, 10);
    // Blank rows have no text to wait for, so the condition is polled.
    ASSERT_TRUE(s.wait_until([&] { return row(kRow24).empty() && row(kRow25).empty(); },
                             "status rows blank"));
    s.press_f(Term::sysop, 1);
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "Ada Lovelace of Unknown Location", 5s, kRow24));
    EXPECT_TRUE(s.wait_for_text(Term::sysop, "Security:", 5s, kRow25));
    s.type(Term::sysop, "q");
    EXPECT_EQ(s.wait_exit(5s), 0);
}

TEST_F(SessionE2eTest, CursorKeysChangeTheMinutesShown) {
    auto &s = start();
    s.press(Term::sysop, Key::up);
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "61 mins", 5s, kRow25));
    // The minutes go from 61 through 60 to 59, one for each press.
    s.press(Term::sysop, Key::down);
    s.press(Term::sysop, Key::down);
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "59 mins", 5s, kRow25));
    EXPECT_EQ(row(0), "READY") << "the time keys do not reach the door";
    s.type(Term::sysop, "q");
    EXPECT_EQ(s.wait_exit(5s), 0);
}

TEST_F(SessionE2eTest, FlagKeysShowTheirFlags) {
    auto &s = start();
    s.press_alt(Term::sysop, 'k');
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "[Keyboard]", 5s, kRow24));
    EXPECT_EQ(row(kRow24).find("[Keyboard]"), 57u);
    EXPECT_TRUE(s.screen(Term::sysop).cell(kRow24, 57).blink);
    s.press_alt(Term::sysop, 'n');
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "[SN]", 5s, kRow25));
    EXPECT_EQ(row(kRow25).find("[SN]"), 34u);
    s.press_alt(Term::sysop, 'k');
    // The second Alt-K must take the flag away again; a missing text can only be polled for.
    ASSERT_TRUE(s.wait_until([&] { return row(kRow24).find("[Keyboard]") == std::string::npos; },
                             "keyboard flag gone"));
    s.type(Term::sysop, "q");
    EXPECT_EQ(s.wait_exit(5s), 0);
}

// One way for the sysop to end the session. The name becomes part of the test's name, so it must
// consist of letters and digits; log_line is compared without the time stamp.
struct EndingKey {
    const char *name;
    char alt;
    int errorlevel;
    const char *log_line;
};

class EndingKeyE2eTest : public SessionE2eTest, public ::testing::WithParamInterface<EndingKey> {};

TEST_P(EndingKeyE2eTest, SysopKeyEndsTheSessionWithItsErrorlevelAndLogLine) {
    const auto &k = GetParam();
    auto &s = start();
    s.press_alt(Term::sysop, k.alt);
    // The exit is awaited before the log is read, so the closing line has been written.
    EXPECT_EQ(s.wait_exit(5s), k.errorlevel);
    EXPECT_EQ(last_log_line(), k.log_line);
    EXPECT_NE(log_text().find("Ada Lovelace entering door"), std::string::npos);
}

// Hang-up and lockout share errorlevel 2 and their log line; dropping to the BBS has its own of
// both.
INSTANTIATE_TEST_SUITE_P(
    SysopKeys, EndingKeyE2eTest,
    ::testing::Values(
        EndingKey{"Hangup", 'h', 2, "System operator terminating call, exiting door"},
        EndingKey{"Lockout", 'l', 2, "System operator terminating call, exiting door"},
        EndingKey{"DropToBbs", 'd', 5, "System operator returning user to BBS, exiting door"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SessionE2eTest, ReturningFromMainEndsTheSessionOnceAndRestoresTheTerminal) {
    auto &s = start();
    s.type(Term::sysop, "q");
    EXPECT_EQ(s.wait_exit(5s), 0);
    EXPECT_EQ(last_log_line(), "Exiting door");
    std::string log = log_text();
    // The first and the last occurrence are at the same place just when there is one; the check
    // above has already made sure that there is one.
    EXPECT_EQ(log.find("Exiting door"), log.rfind("Exiting door")) << "ended once";
    auto modes = s.modes(Term::sysop);
    ASSERT_TRUE(modes.has_value());
    EXPECT_TRUE(modes->c_lflag & ICANON) << "the sysop's terminal is cooked again";
    EXPECT_TRUE(modes->c_lflag & ECHO);
}

TEST_F(SessionE2eTest, DoorsOwnExitLogsItsErrorlevel) {
    auto &s = start();
    // The x makes the door exit by itself with 9, and the log line must carry that number, unlike
    // the plain line after a return from main.
    s.type(Term::sysop, "x");
    EXPECT_EQ(s.wait_exit(5s), 9);
    EXPECT_EQ(last_log_line(), "Exiting door with errorlevel 9");
}

TEST_F(SessionE2eTest, InactivityEndsTheSessionWithErrorlevelFour) {
    auto &s = start("LocalMode\r\nSysopName Ada Lovelace\r\nInactivityTimeout 2\r\n");
    // No key is typed, so the configured limit runs out; the wait is longer to leave room for it.
    EXPECT_EQ(s.wait_exit(10s), 4);
    EXPECT_EQ(last_log_line(), "User keyboard inactivity time limit exceeded, exiting door");
}

// The parameter is the number of the signal to send.
class SignalE2eTest : public SessionE2eTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalE2eTest, HostSignalEndsTheSessionThroughTheSessionEnd) {
    auto &s = start();
    auto sent = std::chrono::steady_clock::now();
    ::kill(s.pid(), GetParam());
    // An exit code of 1 rather than death by the signal shows that the session's own end ran, as
    // the log line confirms.
    EXPECT_EQ(s.wait_exit(5s), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 5s) << "well within the host's grace";
    EXPECT_EQ(last_log_line(), "Carrier lost, exiting door");
}

INSTANTIATE_TEST_SUITE_P(HostSignals, SignalE2eTest, ::testing::Values(SIGHUP, SIGTERM),
                         [](const auto &info) {
                             return std::string(info.param == SIGHUP ? "Hangup" : "Terminate");
                         });

TEST_F(SessionE2eTest, ClosingTheSysopsTerminalEndsTheSessionLikeALostCarrier) {
    auto &s = start();
    // In a local session this pty is the caller's line as well, so its loss has the same
    // errorlevel and log line as a host signal.
    s.hang_up(Term::sysop);
    EXPECT_EQ(s.wait_exit(5s), 1);
    EXPECT_EQ(last_log_line(), "Carrier lost, exiting door");
}

TEST_F(SessionE2eTest, WithoutLocalModeOrDropFileTheDoorStopsWithACriticalError) {
    // start() is not used, because it waits for a READY that this door does not reach. Without
    // LocalMode the door needs a drop file, and the fresh directory has none.
    write_config("SysopName Ada Lovelace\r\n");
    PtyOptions opt;
    opt.argv = {build_path("tests/e2e/test_door")};
    opt.cwd = dir_.string();
    opt.setup = PtySetup::local;
    opt.capture_stderr = true;
    PtySession s(opt);
    ASSERT_TRUE(s.started()) << s.error();
    EXPECT_EQ(s.wait_exit(5s), 1) << "a door that cannot start must not report success";
    // The whole text is compared, so the message must be the single thing written to standard
    // error.
    EXPECT_EQ(s.stderr_text(),
              "Critical Error [Gatehouse]: Unable to read door information (drop) file.\n\n");
    // The host may keep no standard error: the log has the line too, and nothing else.
    EXPECT_EQ(last_log_line(), "Critical Error [Gatehouse]: Unable to read door information (drop) file.");
}

}  // namespace
}  // namespace gh::test
