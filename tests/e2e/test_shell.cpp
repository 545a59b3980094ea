// test_shell.cpp: the sysop's shell and a door's own child programs end to end on ptys.
//
// Alt-J in a local session and in a remote one with a sysop's terminal: a shell (COMSPEC,
// else SHELL) on the sysop's terminal that takes a command and shows its output, the caller's
// screen with "Please wait a moment..." and the after-shell text, the local screen as it was,
// the minutes left unchanged, the log's two lines, the caller's typing during the shell not
// taken afterwards, no descriptor of the caller's line in the shell, a caller who hangs up
// meanwhile. A door's own child in a remote session without a sysop's terminal: none of the
// caller's line reaches it either. The Tourguide door's help page and its shell.
//
// The shell is /bin/sh with a prompt of its own (PS1), so that the test types only once the
// shell reads the terminal: keys typed earlier would reach the door's presenter instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/pty_harness.h"
#include "test_tour_fixture.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRow24 = 23;
constexpr int kRow25 = 24;
constexpr char kPrompt[] = "gh-shell>";  // PS1 ends in a blank, which a row's text drops
constexpr char kPleaseWait[] = "Please wait a moment...";
constexpr char kThanks[] = "...Thanks for waiting";

// A DORINFO1.DEF for John Smith on the first port, ANSI, 45 minutes.
constexpr char kDorinfo[] =
    "LAKESIDE BBS\r\nJANE\r\nDOE\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nJOHN\r\nSMITH\r\n"
    "SPRINGFIELD\r\n1\r\n30\r\n45\r\n";

std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

class ShellE2eTest : public ::testing::Test {
protected:
    ShellE2eTest() {
        char tmpl[] = "/tmp/gh-shell-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    ~ShellE2eTest() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    void write(const std::string &name, const std::string &text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    // Starts a door with the shell's environment and waits for its READY.
    PtySession &start(PtySetup setup, std::vector<std::string> argv = {},
                      std::vector<std::pair<std::string, std::string>> env = {{"COMSPEC", "/bin/sh"}},
                      std::vector<std::string> unset = {}) {
        if (setup == PtySetup::local)
            write("SESSION.CFG", "LocalMode\r\nSysopName Ada Lovelace\r\n");
        else
            write("SESSION.CFG", "SysopName Ada Lovelace\r\n");
        PtyOptions opt;
        opt.argv = argv.empty() ? std::vector<std::string>{build_path("tests/e2e/test_door")} : argv;
        opt.cwd = dir_.string();
        opt.setup = setup;
        opt.env = env;
        opt.env.push_back({"PS1", std::string(kPrompt) + " "});
        opt.unset_env = unset;
        opt.unset_env.push_back("ENV");
        session_ = std::make_unique<PtySession>(opt);
        EXPECT_TRUE(session_->started()) << session_->error();
        EXPECT_TRUE(session_->wait_for_text(
            setup == PtySetup::remote_no_console ? Term::caller : Term::sysop, "READY"));
        return *session_;
    }

    std::vector<std::string> rows(Term t) {
        std::vector<std::string> out;
        auto &screen = session_->screen(t);
        for (int r = 0; r < screen.rows(); ++r) out.push_back(screen.row_text(r));
        return out;
    }

    // Alt-J, then the shell's prompt on the sysop's terminal.
    testing::AssertionResult open_shell() {
        session_->press_alt(Term::sysop, 'j');
        return session_->wait_for_text(Term::sysop, kPrompt);
    }
    // exit, then the presenter's page back with the after-shell text on it.
    testing::AssertionResult leave_shell() {
        session_->type(Term::sysop, "exit\r");
        auto back = session_->wait_until([&] { return session_->screen(Term::sysop).alt_screen(); },
                                         "the presenter's page back");
        if (!back) return back;
        return session_->wait_for_text(Term::sysop, kThanks);
    }

    fs::path dir_;
    std::unique_ptr<PtySession> session_;
};

TEST_F(ShellE2eTest, LocalShellRunsACommandAndTheScreenComesBackAsItWas) {
    auto &s = start(PtySetup::local);
    s.type(Term::sysop, "abc");
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "abc", 5s, 1));
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "60 mins", 5s, kRow25));
    const auto before = rows(Term::sysop);

    ASSERT_TRUE(open_shell());
    EXPECT_FALSE(s.screen(Term::sysop).alt_screen()) << "the presenter stepped aside";
    s.type(Term::sysop, "echo shell-$((6*7))\r");
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "shell-42"));
    ASSERT_TRUE(leave_shell());

    const auto after = rows(Term::sysop);
    EXPECT_EQ(after[2], kPleaseWait);
    EXPECT_EQ(after[4], kThanks);
    for (int r : {0, 1, 3, 5, 6, kRow24, kRow25}) EXPECT_EQ(after[r], before[r]) << "row " << r;
    // The door goes on reading its keys.
    s.type(Term::sysop, "k");
    EXPECT_TRUE(s.wait_for_text(Term::sysop, "k", 5s, 6));
    s.type(Term::sysop, "q");
    EXPECT_EQ(s.wait_exit(), 0);

    const std::string log = read_file(dir_ / "SESSION.LOG");
    auto invoke = log.find("Invoking operating system shell");
    auto back = log.find("Returning from operating system shell");
    EXPECT_NE(invoke, std::string::npos) << log;
    EXPECT_NE(back, std::string::npos) << log;
    EXPECT_LT(invoke, back);
}

TEST_F(ShellE2eTest, RemoteShellIsTheSysopsAndTheCallerWaitsForIt) {
    write("DORINFO1.DEF", kDorinfo);
    auto &s = start(PtySetup::remote, {}, {{"SHELL", "/bin/sh"}}, {"COMSPEC"});
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "45 mins", 5s, kRow25));
    const auto sysop_before = rows(Term::sysop);

    ASSERT_TRUE(open_shell()) << "SHELL when there is no COMSPEC";
    ASSERT_TRUE(s.wait_for_text(Term::caller, kPleaseWait));
    // Not one descriptor of the shell's is the caller's line (the door's standard input).
    s.type(Term::sysop,
           "L=$(readlink /proc/$PPID/fd/0); for f in /proc/$$/fd/*; do "
           "[ \"$(readlink $f)\" = \"$L\" ] && echo LE''AK-$f; done; echo fds-check''ed\r");
    // (The quotes keep the typed line, which the terminal echoes, from being taken for
    // the output.)
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "fds-checked"));
    EXPECT_EQ(s.screen(Term::sysop).text().find("LEAK-"), std::string::npos);
    // The caller types while the shell runs: none of it is taken afterwards.
    s.type(Term::caller, "zz");
    ASSERT_TRUE(leave_shell());
    ASSERT_TRUE(s.wait_for_text(Term::caller, kThanks));

    EXPECT_EQ(s.raw(Term::caller).find("fds-checked"), std::string::npos)
        << "nothing of the shell reaches the caller";
    const auto sysop_after = rows(Term::sysop);
    EXPECT_EQ(sysop_after[0], "READY");
    EXPECT_EQ(sysop_after[kRow24], sysop_before[kRow24]);
    EXPECT_EQ(sysop_after[kRow25], sysop_before[kRow25]) << "the minutes left are the same";
    s.type(Term::caller, "k");
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "k", 5s, 6));
    EXPECT_EQ(s.screen(Term::sysop).text().find("zz"), std::string::npos);
    s.type(Term::caller, "q");
    EXPECT_EQ(s.wait_exit(), 0);
    const std::string log = read_file(dir_ / "SESSION.LOG");
    EXPECT_NE(log.find("Returning from operating system shell"), std::string::npos) << log;
}

TEST_F(ShellE2eTest, CallerWhoHangsUpDuringTheShellEndsTheSessionWhenItReturns) {
    write("DOOR.SYS", read_file(fixture_path("dropfiles/synchronet-DOOR.SYS")));
    ASSERT_EQ(lines_of(read_file(dir_ / "DOOR.SYS"))[9], "John Smith");
    auto &s = start(PtySetup::remote);
    ASSERT_TRUE(open_shell());
    s.hang_up(Term::caller);
    s.type(Term::sysop, "echo still-''here\r");
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "still-here")) << "the shell is the sysop's to end";
    s.type(Term::sysop, "exit\r");
    EXPECT_EQ(s.wait_exit(), 1);
    // The drop file was written back (the name comes back in upper case).
    EXPECT_EQ(lines_of(read_file(dir_ / "DOOR.SYS"))[9], "JOHN SMITH");
    const auto log = lines_of(read_file(dir_ / "SESSION.LOG"));
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("Carrier lost, exiting door"), std::string::npos) << log.back();
}

TEST_F(ShellE2eTest, DoorsOwnChildWithoutASysopTerminalGetsNothingOfTheCallersLine) {
    write("DORINFO1.DEF", kDorinfo);
    write("check",
          "#!/bin/sh\n"
          "L=$(readlink /proc/$PPID/fd/0)\n"
          "for f in /proc/$$/fd/*; do [ \"$(readlink $f)\" = \"$L\" ] && echo $f >> LEAKS; done\n"
          "echo to-stdout; echo to-stderr >&2\n"
          "exit 5\n");
    fs::permissions(dir_ / "check", fs::perms::owner_all);
    auto &s = start(PtySetup::remote_no_console,
                    {build_path("tests/e2e/spawn_test_door"), "./check"});
    s.type(Term::caller, "s");
    ASSERT_TRUE(s.wait_for_text(Term::caller, "RESULT 5 ERRNO 0 LEFT 45"));
    EXPECT_FALSE(fs::exists(dir_ / "LEAKS")) << read_file(dir_ / "LEAKS");
    EXPECT_EQ(s.raw(Term::caller).find("to-std"), std::string::npos);
    s.type(Term::caller, "q");
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(ShellE2eTest, DoorsOwnMissingProgramComesBackWithNotFound) {
    write("DORINFO1.DEF", kDorinfo);
    auto &s = start(PtySetup::remote_no_console,
                    {build_path("tests/e2e/spawn_test_door"), "no-such-program-anywhere"});
    s.type(Term::caller, "s");
    ASSERT_TRUE(s.wait_for_text(Term::caller, "RESULT -1 ERRNO ENOENT LEFT 45"));
    s.type(Term::caller, "#");
    EXPECT_TRUE(s.wait_for_text(Term::caller, "#")) << "the line is open again";
    s.type(Term::caller, "q");
    EXPECT_EQ(s.wait_exit(), 0);
}

// ---- The Tourguide door ----

using TourShell = TourDoor;

TEST_F(TourShell, HelpPageOffersTheShellAndAltJRunsIt) {
    auto &s = start(local_config());
    ASSERT_TRUE(pass_welcome());
    s.press_f(Term::sysop, 9);
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "Alt: [C]hat [H]angup [L]ockout [J]Shell", 5s, kStatusRow24));
    s.press_f(Term::sysop, 1);
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "Ada Lovelace", 5s, kStatusRow24));
    s.press_alt(Term::sysop, 'j');
    ASSERT_TRUE(s.wait_until([&] { return !s.screen(Term::sysop).alt_screen(); }, "the shell's screen"));
    s.type(Term::sysop, "exit\r");
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "...Thanks for waiting"));
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "Your Command:"));
    s.type(Term::sysop, "q");
    EXPECT_EQ(s.wait_exit(5s), 0);
    auto events = log_events();
    EXPECT_NE(std::find(events.begin(), events.end(), "Invoking operating system shell"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "Returning from operating system shell"),
              events.end());
}

}  // namespace
}  // namespace gh::test
