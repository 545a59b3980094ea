// test_kernel_shell.cpp: the shell key under the fake clock with a real shell program: the
// shell on the sysop's terminal (a pty here), the texts the caller sees around it, the two log
// lines, the door's callbacks with their flag, the caller's time standing still through a
// shell of 10:59, the inactivity count started afresh, a caller who hangs up meanwhile, the key
// ignored during a callback and in a headless session.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/kernel_state.h"
#include "core/shell_state.h"
#include "gatehouse.h"
#include "log/log.h"
#include "platform/child.h"
#include "test_kernel_fixture.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;

// Presses the shell key on a pty-backed console and lets gh_kernel() run a real script named by
// COMSPEC, then compares what the caller, the sysop's terminal and the log each received.
// ShellKeyTest installs the console, a log hook that fills logged, and a child-running hook that
// calls while_shell_runs, through which a test inspects state or moves the fake clock in the
// middle of a shell. Those two variables are at file level because the hooks are plain functions,
// and the fixture resets both. A test sets while_shell_runs first, then presses the key, then
// calls gh_kernel().
constexpr char kBefore[] = "\n\rPlease wait a moment...\n\r";
constexpr char kAfter[] = "\n\r...Thanks for waiting\n\r\n\r";

// The codes arrive in call order; the tests expect 6 before the shell runs and 7 after it.
std::vector<int16_t> logged;
int16_t record_log(int16_t n) {
    logged.push_back(n);
    return TRUE;
}

// Lets a test use a lambda with captures where the hook takes only a function pointer. It is empty
// unless a test sets it, hence the check before the call.
std::function<void()> while_shell_runs;
void run_while_shell_runs(void *) {
    if (while_shell_runs) while_shell_runs();
}

// The sysop's keyboard on a terminal of its own: a pty, whose other side the test reads.
class TerminalKeyboard : public ScriptedConsole {
public:
    TerminalKeyboard() {
        // O_NOCTTY keeps the pty from becoming the test program's controlling terminal, and
        // O_CLOEXEC keeps this descriptor from leaking into the shell.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        // The slave side can be opened only after the grant and the unlock. If a step fails,
        // slave_ stays -1 and ok() reports it.
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~TerminalKeyboard() override {
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    // This descriptor is what sets the console apart from a plain ScriptedConsole, which the
    // headless test uses as one with no terminal.
    int poll_fd() const override { return slave_; }
    void suspend() override { ++suspends; }
    void resume() override { ++resumes; }

    bool ok() const { return slave_ >= 0; }
    // What the terminal has shown so far.
    std::string shown() {
        std::string out;
        char buf[512];
        pollfd p{master_, POLLIN, 0};
        // The zero timeout takes only what is already there; a bare read() on an idle master would
        // block the test.
        while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }

    int suspends = 0, resumes = 0;

private:
    int master_ = -1;
    int slave_ = -1;
};

class ShellKeyTest : public SessionTest {
protected:
    ShellKeyTest() {
        char tmpl[] = "/tmp/gh-kshell-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        gh::platform::set_console(&terminal_);
        gh::platform::set_child_running_hook(run_while_shell_runs, nullptr);
        gh_control.gh_swapping_disable = TRUE;  // the swap file has tests of its own
        logged.clear();
        _log_wrt = record_log;
        const char *c = std::getenv("COMSPEC");
        // Kept apart from the value so that the destructor can tell an unset COMSPEC from an empty
        // one.
        had_comspec_ = c != nullptr;
        if (c) saved_comspec_ = c;
        comspec_ = (dir_ / "shell").string();
        // The second text appears only if both standard input and standard output are terminals,
        // so finding it proves where the shell was attached.
        shell("echo shell ran; [ -t 0 ] && [ -t 1 ] && echo on a terminal; exit 0");
        ::setenv("COMSPEC", comspec_.c_str(), 1);
        // Drops whatever was sent during setup, so tests can compare the caller's whole output
        // exactly.
        line_->clear_sent();
    }
    ~ShellKeyTest() override {
        // Members are destroyed after this body, so the console is detached here, while terminal_
        // still exists.
        gh::platform::set_console(nullptr);
        while_shell_runs = nullptr;
        gh::platform::set_child_running_hook(nullptr, nullptr);
        if (had_comspec_)
            ::setenv("COMSPEC", saved_comspec_.c_str(), 1);
        else
            ::unsetenv("COMSPEC");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // The shell program's script.
    void shell(const std::string &body) {
        // The temporary stream closes at the end of the statement, so the script is completely
        // written before anything executes it.
        std::ofstream(comspec_) << "#!/bin/sh\n" << body << "\n";
        ::chmod(comspec_.c_str(), 0755);
    }

    TerminalKeyboard terminal_;
    fs::path dir_;
    std::string comspec_;
    bool had_comspec_ = false;
    std::string saved_comspec_;
};

TEST_F(ShellKeyTest, ShellRunsOnTheSysopsTerminalBetweenTheTextsAndTheLogLines) {
    ASSERT_TRUE(terminal_.ok());
    // Starts false so that a hook that never ran fails the test; otherwise the checks inside the
    // lambda would be skipped unnoticed.
    bool shell_flag = false;
    std::string sent_meanwhile;
    while_shell_runs = [&] {
        shell_flag = is_shell;
        sent_meanwhile = line_->sent();
        EXPECT_EQ(logged, std::vector<int16_t>{6});
        EXPECT_EQ(line_->closes(), 1) << "the caller's line is closed while the shell runs";
    };
    terminal_.press(key::alt_j);
    gh_kernel();
    EXPECT_TRUE(shell_flag);
    EXPECT_FALSE(is_shell);
    EXPECT_EQ(sent_meanwhile, kBefore);
    EXPECT_EQ(line_->sent(), std::string(kBefore) + kAfter);
    EXPECT_EQ(logged, (std::vector<int16_t>{6, 7}));
    std::string shown = terminal_.shown();
    EXPECT_NE(shown.find("shell ran"), std::string::npos) << shown;
    EXPECT_NE(shown.find("on a terminal"), std::string::npos) << shown;
    EXPECT_EQ(line_->sent().find("shell ran"), std::string::npos);
    EXPECT_EQ(terminal_.suspends, 1);
    EXPECT_EQ(terminal_.resumes, 1);
    EXPECT_EQ(ring_keys(), "") << "the key is the sysop's, not the door's";
    EXPECT_FALSE(ended());
}

TEST_F(ShellKeyTest, CallersTimeStandsStillThroughAShellOfTenMinutesFiftyNine) {
    gh_control.user_timelimit = 45;
    // 659 seconds pass inside the shell. Were they charged, about ten of the 45 minutes would be
    // gone.
    while_shell_runs = [&] { clock().advance(10 * 60 + 59); };
    terminal_.press(key::alt_j);
    gh_kernel();
    EXPECT_EQ(int(gh_control.user_timelimit), 45);
    // The minute that was running when the shell started goes on where it left off.
    run_after(0);
    EXPECT_EQ(int(gh_control.user_timelimit), 45);
    run_after(60);
    EXPECT_EQ(int(gh_control.user_timelimit), 44);
}

TEST_F(ShellKeyTest, InactivityCountStartsAfreshWhenTheShellReturns) {
    while_shell_runs = [&] { clock().advance(30 * 60); };
    terminal_.press(key::alt_j);
    gh_kernel();
    // The 30 minutes in the shell are far beyond the limit, so surviving 190 more seconds shows
    // the count was restarted. The next 11 bring it to 201, just past 200.
    run_after(190);
    EXPECT_FALSE(ended()) << "200 seconds from the shell's end, not from the last key";
    run_after(11);
    ASSERT_TRUE(ended());
    EXPECT_EQ(end_record.reason, 4);
}

TEST_F(ShellKeyTest, CallbacksRunAroundTheShellWithTheirFlag) {
    // The callbacks are lambdas without captures, so they reach these through static storage,
    // which has to be set anew at the start of the test.
    static std::vector<std::string> order;
    static const ModemLine *line;
    order.clear();
    line = line_;
    gh_control.gh_cbefore_shell = [] {
        order.push_back(std::string("before ") + (_doing_cs_hook ? "flagged" : "unflagged") +
                        (line->sent().empty() ? ", nothing sent" : ", text sent"));
    };
    gh_control.gh_cafter_shell = [] {
        order.push_back(std::string("after ") + (_doing_cs_hook ? "flagged" : "unflagged") +
                        (line->sent().find("Thanks") != std::string::npos ? ", text sent" : ", no text"));
    };
    while_shell_runs = [&] { order.push_back(is_shell ? "shell" : "no shell flag"); };
    terminal_.press(key::alt_j);
    gh_kernel();
    // Fixes the order: the before callback runs ahead of the first text, and the after callback
    // follows the last one.
    EXPECT_EQ(order, (std::vector<std::string>{"before flagged, nothing sent", "shell",
                                                "after flagged, text sent"}));
    EXPECT_FALSE(_doing_cs_hook);
}

TEST_F(ShellKeyTest, NoTextsWhenTheDoorSetNone) {
    gh_control.gh_before_shell = nullptr;
    gh_control.gh_after_shell = nullptr;
    terminal_.press(key::alt_j);
    gh_kernel();
    EXPECT_EQ(line_->sent(), "");
    EXPECT_EQ(logged, (std::vector<int16_t>{6, 7}));
}

TEST_F(ShellKeyTest, NoLogLinesWithoutTheLogHook) {
    // With no hook installed logged stays empty in any case, so ran is what shows that the shell
    // still runs without a log.
    _log_wrt = nullptr;
    bool ran = false;
    while_shell_runs = [&] { ran = true; };
    terminal_.press(key::alt_j);
    gh_kernel();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(logged.empty());
}

TEST_F(ShellKeyTest, CallerWhoHangsUpDuringTheShellEndsTheSessionWhenItReturns) {
    while_shell_runs = [&] { line_->hang_up(); };
    terminal_.press(key::alt_j);
    // Queued behind the shell key as a probe: if it is still waiting at the end, the hang-up was
    // acted on before another key was taken.
    terminal_.press(key::a);
    gh_kernel();
    ASSERT_TRUE(ended());
    EXPECT_EQ(end_record.errorlevel, 1);
    EXPECT_EQ(end_record.reason, 1);
    EXPECT_EQ(terminal_.waiting(), 1u) << "the session ended before the next key";
}

TEST_F(ShellKeyTest, KeyIsIgnoredWhileAChatOrShellCallbackRuns) {
    bool ran = false;
    while_shell_runs = [&] { ran = true; };
    // Set by hand to stand for a running callback, and cleared again right after the kernel run.
    _doing_cs_hook = TRUE;
    terminal_.press(key::alt_j);
    gh_kernel();
    _doing_cs_hook = FALSE;
    EXPECT_FALSE(ran);
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(line_->sent(), "");
    // The ignored key is swallowed, not passed on to the door as input.
    EXPECT_EQ(ring_keys(), "");
}

TEST_F(ShellKeyTest, HeadlessSessionHasNoShell) {
    ScriptedConsole headless;  // no terminal behind it
    gh::platform::set_console(&headless);
    bool ran = false;
    while_shell_runs = [&] { ran = true; };
    headless.press(key::alt_j);
    gh_kernel();
    // The headless console is local to this test, so terminal_ is put back before it is destroyed.
    gh::platform::set_console(&terminal_);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(line_->sent(), "");
    EXPECT_EQ(line_->closes(), 0);
}

TEST_F(ShellKeyTest, MissingShellProgramStillBringsTheCallerBack) {
    ::setenv("COMSPEC", (dir_ / "no-such-shell").c_str(), 1);
    terminal_.press(key::alt_j);
    gh_kernel();
    // A shell that cannot be started still gives both texts and both log lines; only gh_error
    // tells of the failure, and the session goes on.
    EXPECT_EQ(line_->sent(), std::string(kBefore) + kAfter);
    EXPECT_EQ(logged, (std::vector<int16_t>{6, 7}));
    EXPECT_EQ(int(gh_control.gh_error), GH_ERR_FILE);
    EXPECT_FALSE(ended());
}

}  // namespace
}  // namespace gh::test
