// test_init.cpp: session start through the real gh_init: both phases around the configuration
// reader, the local session, the drop file and the door's no-file hook, the node number, the
// time-limit cap, the caller's window and the status line, the log hook, the critical errors,
// and a second start after gh_noexit.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gatehouse.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "screen/phys.h"
#include "serial/line.h"
#include "core/critical.h"
#include "dropfile/dropfile.h"
#include "dropfile/exitinfo.h"
#include "session/kernel.h"
#include "core/session_state.h"
#include "support/failing_new.h"
#include "support/test_session.h"
#include "sysop/status.h"
#include "terminal/input.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;

// Cleared before each test and put back after it. TASK alone can change the node number, and with
// it which DORINFO file is looked for, so a value left in the developer's shell would change the
// results.
constexpr const char *kSearchVariables[] = {"TASK", "RA", "QUICK", "PCB", "BBS"};

// What a child process wrote to standard error and how it ended.
struct ChildResult {
    // Stays -1 when the pipe could not be made or the child was killed by a signal. No test here
    // expects it.
    int exit_code = -1;
    std::string err;
};

// A critical error ends the process, so a test of one runs its body in a forked child. The child
// starts with a copy of the fixture's state (cleared globals, own directory, environment), and
// what it changes in memory is not seen by the parent.
ChildResult run_in_child(const std::function<void()> &body) {
    int p[2];
    if (::pipe(p) != 0) return {};
    // Output still in stdio buffers would be copied by fork, and a child leaving through exit()
    // would write it a second time.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(p[1], STDERR_FILENO);
        ::close(p[0]);
        // A body that comes back falls through to _exit(100), a code no test expects, so a
        // critical error that fails to end the process shows up as a wrong exit code. _exit also
        // keeps the child from running the test program's own exit handlers.
        body();
        ::_exit(100);
    }
    ::close(p[1]);
    ChildResult r;
    char buf[512];
    // The parent has closed its write end, so read gives 0 once the child's copies are closed too.
    // Draining the pipe before waitpid matters: a child that filled the pipe would block on its
    // write while the parent waited for it to end.
    for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) r.err.append(buf, static_cast<size_t>(n));
    ::close(p[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // WEXITSTATUS has a meaning only after a normal exit; death by a signal becomes -1.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Session start as a door runs it: in a directory of its own, with no drop-file variables,
// no terminal for the sysop (standard input is a pipe), and the fake clock.
class InitTest : public ::testing::Test {
protected:
    InitTest() {
        // Taken before the change of directory, since the destructor has to go back there.
        saved_cwd_ = fs::current_path();
        // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/gh-init-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        fs::current_path(dir_);
        for (const char *v : kSearchVariables) {
            // The value is copied into a string first, because the pointer from getenv must not be
            // used once the variable is unset.
            if (const char *value = std::getenv(v)) saved_env_.emplace_back(v, value);
            ::unsetenv(v);
        }
        // The read end becomes standard input and the write end stays open in stdin_writer_. With
        // the writer closed, a read of standard input would meet end of file instead of merely
        // finding no data.
        int p[2];
        if (::pipe(p) == 0) {
            saved_stdin_ = ::dup(STDIN_FILENO);
            ::dup2(p[0], STDIN_FILENO);
            ::close(p[0]);
            stdin_writer_ = p[1];
        }
        // Installed before the test body can call gh_init, so the session's times come from clock_
        // from the start.
        gh::platform::set_clock(&clock_);
        gh::platform::set_console(nullptr);
        gh::serial::set_line(nullptr);
        reset_state();
    }

    ~InitTest() override {
        // A test may leave its session running, and it has to be ended before the state under it
        // is cleared. gh_noexit makes gh_exit return here; without it the whole test program would
        // end.
        if (session_running()) {
            gh_control.gh_noexit = TRUE;
            gh_exit(0, FALSE);
        }
        reset_state();
        input_ring_free();
        free_kept_lines();
        exitinfo_reset();
        gh::platform::set_console(nullptr);
        // clock_ is a member and is destroyed after this body, so the platform must let go of its
        // address first.
        gh::platform::set_clock(nullptr);
        // Still -1 when the constructor's pipe failed; then standard input was not replaced and
        // there is nothing to put back or close.
        if (saved_stdin_ >= 0) {
            ::dup2(saved_stdin_, STDIN_FILENO);
            ::close(saved_stdin_);
            ::close(stdin_writer_);
        }
        // Removes what the test itself set, such as TASK in the node tests, before the saved
        // values return. A variable that was unset at the start is not in saved_env_ and so ends
        // unset again.
        for (const char *v : kSearchVariables) ::unsetenv(v);
        for (const auto &[name, value] : saved_env_) ::setenv(name.c_str(), value.c_str(), 1);
        // Leaves the temporary directory before it is deleted, so the next test does not start in
        // a directory that no longer exists.
        fs::current_path(saved_cwd_);
        std::error_code ec;
        // The overload with an error code does not throw when something cannot be removed; an
        // exception leaving a destructor would end the program.
        fs::remove_all(dir_, ec);
    }

    // Puts the kit's globals back to what they are before a first gh_init. It clears the flags
    // without ending a session, so a running one must go through gh_exit first.
    // LocalModeTakesTheNamesItIsGiven also calls it between its cases.
    static void reset_state() {
        std::memset(&gh_control, 0, sizeof gh_control);
        inited = FALSE;
        _starting = FALSE;
        _is_callback = FALSE;
        _called_from_config = FALSE;
        // Zero would count as a node number given by the configuration; -1 says that none was
        // given.
        _node_number = -1;
        // 1 and 0xFF stand for no forced speed and no forced port, so zeroing these two would not
        // be a reset.
        _forced_bps = 1;
        _forced_port = 0xFF;
        sysop_name_set = FALSE;
        forced_sysop_name[0] = '\0';
        system_name_set = FALSE;
        forced_system_name[0] = '\0';
        status_line = STATUS_OFF;
        current_status_function = nullptr;
        _exitreason = 0;
        _preorexit = FALSE;
        _log_close = nullptr;
        _log_wrt = nullptr;
        ipath.clear();
        exitpath.clear();
    }

    // Ends each line with CR LF; binary mode writes the pair just as given.
    void write_file(const std::string &name, const std::vector<std::string> &lines) {
        std::ofstream f(dir_ / name, std::ios::binary);
        for (const auto &l : lines) f << l << "\r\n";
    }

    // A DORINFO1.DEF for a caller on the local port (COM0).
    void write_local_dorinfo(const std::string &sysop_first = "John",
                             const std::string &sysop_last = "Sysop") {
        // COM0 is what makes this caller local: the session ends up with baud 0 and needs no
        // device. The names are in capitals, while the session is expected to show them as "Jane
        // Caller".
        write_file("DORINFO1.DEF", {"Test BBS", sysop_first, sysop_last, "COM0", "0 BAUD,N,8,1",
                                    " 0", "JANE", "CALLER", "SPRINGFIELD", "1", "100", "45"});
    }

    // The platform holds this object's address from the constructor until the destructor takes it
    // back.
    gh::platform::FakeClock clock_;
    fs::path saved_cwd_;
    fs::path dir_;
    std::vector<std::pair<std::string, std::string>> saved_env_;
    int saved_stdin_ = -1;
    int stdin_writer_ = -1;
};

// ---- The local session ----

TEST_F(InitTest, LocalModeStartsWithoutADropFile) {
    gh_control.gh_force_local = TRUE;
    gh_init();
    ASSERT_TRUE(session_running());
    const auto &c = gh_control;
    EXPECT_EQ(c.gh_info_type, GH_INFO_LOCAL);
    EXPECT_EQ(c.baud, 0u);
    EXPECT_TRUE(c.user_ansi);
    // No limit was set by the door, so the local session's default of 60 minutes applies, and
    // start_remaining begins from the same figure.
    EXPECT_EQ(int(c.user_timelimit), 60);
    EXPECT_STREQ(c.user_name, "Sysop");
    EXPECT_STREQ(c.user_location, "Unknown Location");
    EXPECT_EQ(int(c.gh_node), 1);
    EXPECT_EQ(int(start_remaining), 60);
    EXPECT_EQ(_file_bps, 0u);
    EXPECT_EQ(gh::serial::line(), nullptr) << "a local session has no line";
}

// The system name becomes the caller's location: a forced one wins over gh_control's, and with
// neither it reads "Unknown Location". The user is the door's own name if given, the forced sysop
// name if that is given, and "Sysop" when both are absent.
TEST_F(InitTest, LocalModeTakesTheNamesItIsGiven) {
    struct Case {
        const char *system_name;
        const char *forced_system;
        const char *forced_sysop;
        const char *door_user;
        const char *location;
        const char *user;
    };
    const Case cases[] = {
        {"Gatehouse BBS", nullptr, nullptr, nullptr, "Gatehouse BBS", "Sysop"},
        {"Gatehouse BBS", "Forced BBS", "Jane Sysop", nullptr, "Forced BBS", "Jane Sysop"},
        {"", nullptr, nullptr, "Door User", "Unknown Location", "Door User"},
        {"A system name far longer than a location", nullptr, nullptr, nullptr,
         "A system name far longer ", "Sysop"},  // cut to 25 characters
    };
    for (const auto &k : cases) {
        // Names from the case before would count as given by the door, so each case begins from
        // cleared state.
        reset_state();
        gh_control.gh_force_local = TRUE;
        std::strcpy(gh_control.system_name, k.system_name);
        if (k.forced_system) {
            system_name_set = TRUE;
            std::strcpy(forced_system_name, k.forced_system);
        }
        if (k.forced_sysop) {
            sysop_name_set = TRUE;
            std::strcpy(forced_sysop_name, k.forced_sysop);
        }
        if (k.door_user) std::strcpy(gh_control.user_name, k.door_user);
        gh_init();
        EXPECT_STREQ(gh_control.user_location, k.location) << k.system_name;
        EXPECT_STREQ(gh_control.user_name, k.user) << k.system_name;
        // The session has to end here, because gh_init on a running session changes nothing and
        // the next case would then see this one's names. gh_noexit makes gh_exit come back to the
        // loop.
        gh_control.gh_noexit = TRUE;
        gh_exit(0, FALSE);
    }
}

TEST_F(InitTest, CallersRowsAreOneToTwentyThreeWithTheStatusLineBelow) {
    gh_control.gh_force_local = TRUE;
    gh_control.user_security = 0;
    gh_init();
    phys_text_info info{};
    phys_gettextinfo(&info);
    EXPECT_EQ(info.wintop, 1);
    // The window stops at 23 so that the caller's text cannot scroll into rows 24 and 25, where
    // the status line is.
    EXPECT_EQ(info.winbottom, 23);
    EXPECT_EQ(info.winright, 80);
    EXPECT_EQ(status_line, 0);
    // The first 32 characters end inside the word after the rate; the 0 is the local session's
    // baud.
    EXPECT_EQ(TestSession::screen_row(24).substr(0, 32), "Sysop of Unknown Location at 0 B");
    std::string row25 = TestSession::screen_row(25);
    EXPECT_EQ(row25.substr(0, 9), "Security:");
    // Rows are numbered from 1 but substr counts from 0, so offset 17 is screen column 18.
    EXPECT_EQ(row25.substr(17, 5), "Time:");
    EXPECT_EQ(row25.substr(23, 10), "60 mins   ");
    EXPECT_EQ(row25.substr(39, 6), "[ANSI]");
    EXPECT_EQ(row25.substr(69, 10), "[F9]=Help ");
    EXPECT_EQ(int(gh_control.key_hangup), 0x2300) << "the personality set the sysop keys";
    EXPECT_EQ(current_status_function, &pdef_gatehouse);
}

TEST_F(InitTest, DoorsPersonalityIsInitialisedAndDrawsPageZero) {
    // A lambda with captures cannot become a plain function pointer, so the list is static. That
    // also makes it outlive the test, hence the clear before use when the test is repeated in one
    // process.
    static std::vector<int> ops;
    ops.clear();
    gh_control.gh_force_local = TRUE;
    gh_control.gh_default_personality = [](uint8_t op) { ops.push_back(op); };
    gh_init();
    // The whole list is compared: 20 must come before 0, and one call more or less fails the test.
    EXPECT_EQ(ops, (std::vector<int>{20, 0}));
}

// No drop file is written and gh_force_local stays off, which would otherwise be a critical error.
// The door's limit of 25 minutes is kept instead of the local default of 60.
TEST_F(InitTest, DisableBit1SkipsTheDropFileAndKeepsTheDoorsCaller) {
    gh_control.gh_disable = GH_DISABLE_DROPFILE;
    gh_control.user_timelimit = 25;
    std::strcpy(gh_control.user_name, "Door Caller");
    gh_init();
    ASSERT_TRUE(session_running());
    EXPECT_EQ(gh_control.gh_info_type, GH_INFO_LOCAL);
    EXPECT_EQ(int(gh_control.user_timelimit), 25);
    EXPECT_STREQ(gh_control.user_name, "Door Caller");
}

// ---- The drop file ----

TEST_F(InitTest, DropFileGivesTheCaller) {
    write_local_dorinfo();
    gh_init();
    ASSERT_TRUE(session_running());
    const auto &c = gh_control;
    EXPECT_EQ(c.gh_info_type, GH_INFO_DORINFO);
    // First and last name stand on separate lines in capitals; they are joined with a space and
    // only the initials stay large.
    EXPECT_STREQ(c.user_name, "Jane Caller");
    EXPECT_STREQ(c.sysop_name, "John Sysop");
    EXPECT_EQ(int(c.user_timelimit), 45);
    EXPECT_EQ(int(c.user_security), 100);
    EXPECT_EQ(c.baud, 0u);
}

TEST_F(InitTest, EmptySysopNameFromTheDropFileBecomesSysop) {
    write_local_dorinfo("", "");
    gh_init();
    ASSERT_TRUE(session_running());
    EXPECT_STREQ(gh_control.sysop_name, "Sysop");
}

TEST_F(InitTest, NoDropFileIsACriticalError) {
    auto r = run_in_child([] {
        // Slot 1 holds the exit code for critical errors. The 9 differs from the code used when
        // none is set, which shows that the door's choice is honoured.
        gh_control.gh_errorlevel[1] = 9;
        gh_init();
    });
    EXPECT_EQ(r.exit_code, 9);
    EXPECT_EQ(r.err, "Critical Error [Gatehouse]: Unable to read door information (drop) file.\n\n");
}

TEST_F(InitTest, CriticalErrorTextAndCode) {
    auto r = run_in_child([] {
        // Zero means the door set no code, and the process then ends with 1.
        gh_control.gh_errorlevel[1] = 0;
        gh_critical_error("Not enough memory.");
    });
    EXPECT_EQ(r.exit_code, 1) << "a door that set no code must not end with success";
    EXPECT_EQ(r.err, "Critical Error [Gatehouse]: Not enough memory.\n\n");
}

TEST_F(InitTest, NoMemoryForTheInputRingIsACriticalError) {
    auto r = run_in_child([] {
        gh_control.gh_force_local = TRUE;
        gh_control.gh_errorlevel[1] = 6;
        // Armed as the last step before gh_init, so that no allocation made by the test uses up
        // the one failure.
        fail_next_nothrow_array_new();
        gh_init();
    });
    EXPECT_EQ(r.exit_code, 6);
    EXPECT_EQ(r.err, "Critical Error [Gatehouse]: Not enough memory.\n\n");
}

TEST_F(InitTest, SerialPortThatCannotBeUsedIsTheSerialCriticalError) {
    write_file("DORINFO1.DEF", {"Test BBS", "John", "Sysop", "COM1", "38400 BAUD,N,8,1", " 0",
                                "JANE", "CALLER", "SPRINGFIELD", "1", "100", "45"});
    ::setenv("GH_COM1", (dir_ / "no-such-device").c_str(), 1);
    // GH_COM1 was set before the fork, so the child inherits it. It names a path in the test's
    // fresh directory, where no such device exists, so opening the port must fail.
    auto r = run_in_child([] {
        gh_control.gh_errorlevel[1] = 7;
        gh_control.gh_no_fossil = TRUE;  // the kit's own driver on the named device
        gh_init();
    });
    ::unsetenv("GH_COM1");
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(r.err, "Critical Error [Gatehouse]: No UART at specified port address.\n\n");
}

TEST_F(InitTest, MissingConfigurationFileStillStartsTheSession) {
    gh_control.gh_force_local = TRUE;
    gh_control.gh_config_file = option_config;
    // The field is a plain char pointer, hence the cast; the text is a literal, and nothing may
    // write through it.
    gh_control.gh_config_filename = const_cast<char *>("NO-SUCH.CFG");
    gh_init();
    ASSERT_TRUE(session_running());
    EXPECT_EQ(int(gh_control.gh_inactivity), 200) << "phase 2's defaults";
    EXPECT_EQ(gh_control.gh_info_type, GH_INFO_LOCAL);
}

TEST_F(InitTest, NoFileHookMayChooseALocalSession) {
    // Called once the search has found no drop file. gh_force_local is looked at again after the
    // hook returns, so setting it here still leads to a local session instead of the critical
    // error.
    gh_control.gh_no_file_func = [] { gh_control.gh_force_local = TRUE; };
    gh_init();
    ASSERT_TRUE(session_running());
    EXPECT_EQ(gh_control.gh_info_type, GH_INFO_LOCAL);
    EXPECT_EQ(int(gh_control.user_timelimit), 60);
}

// The hook stands in for the drop file: what it says of the caller stands, and the session's
// own settings are put in after it, as they are after a drop file.
TEST_F(InitTest, NoFileHookMayFillTheCallerItself) {
    gh_control.gh_no_file_func = [] {
        gh_control.gh_info_type = GH_INFO_DORINFO;
        std::strcpy(gh_control.user_name, "Hooked Caller");
        gh_control.user_timelimit = 33;
        gh_control.user_ansi = TRUE;
        gh_control.sysop_next = TRUE;
        // From here on the hook sets the session's own fields, and these do not survive: 600
        // becomes 200, gh_noexit goes back to FALSE and the warning text is replaced. The caller's
        // fields above them stay.
        gh_control.gh_inactivity = 600;
        gh_control.gh_noexit = TRUE;
        gh_control.gh_time_warning = const_cast<char *>("hook's text");
    };
    gh_init();
    ASSERT_TRUE(session_running());
    EXPECT_STREQ(gh_control.user_name, "Hooked Caller");
    EXPECT_EQ(int(gh_control.user_timelimit), 33);
    EXPECT_EQ(gh_control.user_ansi, TRUE);
    EXPECT_EQ(gh_control.sysop_next, TRUE);
    EXPECT_EQ(int(gh_control.gh_inactivity), 200);
    EXPECT_EQ(gh_control.gh_noexit, FALSE);
    EXPECT_STRNE(gh_control.gh_time_warning, "hook's text");
}

// ---- Node number ----

struct NodeCase {
    const char *name;
    // nullopt leaves TASK unset, which differs from a TASK without a number: "x7" gives node 0 and
    // does not fall back to the configuration or the door.
    std::optional<const char *> task;
    // -1 stands for no node in the configuration.
    int16_t config_node;
    // 0 stands for no node from the door; with no other source the session then takes node 1.
    uint16_t door_node;
    uint16_t expected;
};

class NodeTest : public InitTest, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(NodeTest, NodeNumberComesFromTaskThenConfigurationThenDoor) {
    const auto &k = GetParam();
    // The destructor unsets TASK again, so the next case does not inherit it.
    if (k.task) ::setenv("TASK", *k.task, 1);
    _node_number = k.config_node;
    gh_control.gh_node = k.door_node;
    gh_control.gh_force_local = TRUE;
    gh_init();
    EXPECT_EQ(int(gh_control.gh_node), k.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, NodeTest,
    ::testing::Values(NodeCase{"TaskWinsOverConfiguration", "3", 5, 0, 3},
                      NodeCase{"TaskWithoutANumberGivesZero", "x7", -1, 0, 0},
                      NodeCase{"ConfigurationWithoutTask", std::nullopt, 5, 0, 5},
                      NodeCase{"DoorsNodeWithoutEither", std::nullopt, -1, 7, 7},
                      NodeCase{"OneWhenNothingIsGiven", std::nullopt, -1, 0, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(InitTest, NodeZeroLooksForDorinfo0) {
    ::setenv("TASK", "none", 1);
    write_file("DORINFO0.DEF", {"Zero BBS", "A", "B", "COM0", "0", "0", "NODE", "ZERO", "X",
                                "1", "10", "20"});
    // With both files present the caller's name tells which one was read: "Node Zero" from
    // DORINFO0.DEF, "Jane Caller" from this one.
    write_local_dorinfo();
    gh_init();
    ASSERT_TRUE(session_running());
    EXPECT_EQ(int(gh_control.gh_node), 0);
    EXPECT_STREQ(gh_control.user_name, "Node Zero");
}

// ---- The time-limit cap ----

struct CapCase {
    // A cap works from 1 to 1440 minutes. With 1440 a limit of 1500 becomes 1440 and the deduction
    // is 60; 0 and 1441 leave a limit of 45 alone.
    uint16_t maxtime;
    int16_t given;
    int16_t limit;
    // What the cap took off, given minus limit: 45 capped at 30 leaves 15. It stays 0 when the
    // given time is within the cap.
    int16_t deduction;
};

class CapTest : public InitTest, public ::testing::WithParamInterface<CapCase> {};

TEST_P(CapTest, MaximumDoorTimeCapsTheLimit) {
    const auto &k = GetParam();
    // Without a drop file to read, the door's own user_timelimit is the value that gets capped.
    gh_control.gh_disable = GH_DISABLE_DROPFILE;
    gh_control.user_timelimit = k.given;
    gh_control.gh_maxtime = k.maxtime;
    gh_init();
    EXPECT_EQ(int(gh_control.user_timelimit), k.limit);
    EXPECT_EQ(int(gh_control.gh_maxtime_deduction), k.deduction);
    // start_remaining keeps the time from before the cut: 45, not 30, in the first case.
    EXPECT_EQ(int(start_remaining), k.given);
}

INSTANTIATE_TEST_SUITE_P(Caps, CapTest,
                         ::testing::Values(CapCase{30, 45, 30, 15}, CapCase{30, 20, 20, 0},
                                           CapCase{30, 30, 30, 0}, CapCase{1441, 45, 45, 0},
                                           CapCase{0, 45, 45, 0}, CapCase{1440, 1500, 1440, 60}));

// ---- Phases and the configuration reader ----

TEST_F(InitTest, ReaderRunsBetweenThePhasesAndCallsPhaseTwoBack) {
    // Static because the hooks are plain function pointers and cannot capture.
    static std::vector<std::string> steps;
    steps.clear();
    gh_control.gh_force_local = TRUE;
    gh_control.gh_mps = [] { steps.emplace_back("mps"); };
    gh_control.gh_config_file = [] {
        // The keyword table has to be filled in before the reader runs, since a reader looks its
        // keywords up there. One entry is enough to tell the two states apart.
        steps.emplace_back(std::strcmp(gh_control.gh_cfg_text[38], "LocalMode") == 0
                               ? "reader sees the keyword table"
                               : "reader without tables");
        // While this flag is set, gh_init and gh_kernel return at once; otherwise a kit call from
        // inside the reader would try to start the session a second time.
        _is_callback = TRUE;
        gh_init();  // a kit call while the reader reads: returns at once
        gh_kernel();
        steps.emplace_back(session_running() ? "running" : "not yet");
        _is_callback = FALSE;
        // Tells gh_init that this call is the reader asking for phase 2, so the session is running
        // when it returns.
        _called_from_config = TRUE;
        gh_init();
        _called_from_config = FALSE;
        steps.emplace_back(session_running() ? "running" : "not yet");
        // It survives only if the outer gh_init does not run phase 2 again after the reader
        // returns; a second run would put 200 back.
        gh_control.gh_inactivity = 321;  // a late setting wins over phase 2's default
    };
    gh_init();
    EXPECT_EQ(steps, (std::vector<std::string>{"mps", "reader sees the keyword table", "not yet",
                                               "running"}));
    EXPECT_EQ(int(gh_control.gh_inactivity), 321);
}

TEST_F(InitTest, ReaderThatNeverCallsBackStillGetsItsSession) {
    gh_control.gh_force_local = TRUE;
    // A reader that returns without asking for phase 2 leaves it to the outer gh_init.
    gh_control.gh_config_file = [] {};
    gh_init();
    EXPECT_TRUE(session_running());
}

TEST_F(InitTest, CallWhileTheReaderReadsDoesNothing) {
    _is_callback = TRUE;
    // No drop file exists and no local mode is set, so a call that did go on would end in a
    // critical error.
    gh_init();
    EXPECT_FALSE(inited);
    _is_callback = FALSE;
}

TEST_F(InitTest, DoorsSpeedAndPortAreForced) {
    static uint32_t bps;
    static uint8_t port;
    gh_control.baud = 19200;
    gh_control.port = 2;
    gh_control.gh_config_file = [] {
        // Copied while the reader runs, after phase 1 has taken baud and port from gh_control and
        // before the lines below undo it.
        bps = _forced_bps;
        port = _forced_port;
        // No line in this test: back to a local session before phase 2.
        _forced_bps = 1;
        _forced_port = 0xFF;
        gh_control.baud = 0;
        gh_control.gh_force_local = TRUE;
        _called_from_config = TRUE;
        gh_init();
        _called_from_config = FALSE;
    };
    gh_init();
    EXPECT_EQ(bps, 19200u);
    EXPECT_EQ(port, 2);
}

TEST_F(InitTest, CustomDropFileReadByTheReaderIsKept) {
    gh_control.gh_config_file = [] {
        auto &c = gh_control;
        c.gh_info_type = GH_INFO_CUSTOM;
        // Port -1 is the local port, so the 2400 set on the next line does not stand and the
        // session ends with baud 0.
        c.port = -1;
        c.baud = 2400;
        c.user_ansi = TRUE;
        c.user_avatar = TRUE;
        c.user_screen_length = 40;
        std::strcpy(c.user_name, "Custom Caller");
        _called_from_config = TRUE;
        gh_init();
        _called_from_config = FALSE;
    };
    gh_init();
    ASSERT_TRUE(session_running());
    const auto &c = gh_control;
    EXPECT_EQ(c.gh_info_type, GH_INFO_CUSTOM);
    // A custom file without a time gets 30 minutes, unlike the 60 of a local session without a
    // drop file.
    EXPECT_EQ(int(c.user_timelimit), 30) << "no time given: 30 minutes";
    EXPECT_EQ(c.baud, 0u) << "the local port";
    EXPECT_TRUE(c.user_avatar) << "the caller's terminal is the custom file's";
    EXPECT_EQ(int(c.user_screen_length), 40);
    EXPECT_STREQ(c.user_name, "Custom Caller");
}

// ---- After the start ----

TEST_F(InitTest, LogHookRunsLastWithTheCallerKnown) {
    static std::string seen;
    seen.clear();
    gh_control.gh_force_local = TRUE;
    gh_control.gh_logfile = [] {
        // Copied at the moment the hook runs; looking after gh_init returns would not show that
        // the name, the status line and the running flag were already settled by then.
        seen = std::string(gh_control.user_name) + "|" + std::to_string(status_line) + "|" +
               (session_running() ? "running" : "starting");
    };
    gh_init();
    EXPECT_EQ(seen, "Sysop|0|running");
}

TEST_F(InitTest, SecondCallChangesNothing) {
    gh_control.gh_force_local = TRUE;
    gh_init();
    // Values that a second pass through the start would replace, the inactivity time by its
    // default of 200.
    gh_control.user_timelimit = 5;
    gh_control.gh_inactivity = 17;
    gh_init();
    EXPECT_EQ(int(gh_control.user_timelimit), 5);
    EXPECT_EQ(int(gh_control.gh_inactivity), 17);
}

TEST_F(InitTest, AnyKitCallStartsTheSession) {
    gh_control.gh_force_local = TRUE;
    std::strcpy(gh_control.user_name, "Early Bird");
    gh_kernel();
    ASSERT_TRUE(session_running());
    EXPECT_STREQ(gh_control.user_name, "Early Bird");
}

TEST_F(InitTest, ExitHandlerIsRegisteredOnce) {
    gh_control.gh_force_local = TRUE;
    gh_init();
    // reset_state leaves _preset alone, so the flag carries over from test to test within one
    // process.
    EXPECT_FALSE(_preset);
}

TEST_F(InitTest, SecondSessionAfterNoexitStartsAfresh) {
    // The limit of 50 is cut to 30 with a deduction of 20, and gh_exit gives the 20 back. In the
    // second session nothing is cut, so 50 must remain; a leftover deduction would make it 70 at
    // the second exit.
    gh_control.gh_disable = GH_DISABLE_DROPFILE;
    gh_control.user_timelimit = 50;
    gh_control.gh_maxtime = 30;
    gh_init();
    ASSERT_EQ(int(gh_control.gh_maxtime_deduction), 20);
    gh_control.gh_noexit = TRUE;
    gh_exit(0, FALSE);
    ASSERT_FALSE(inited);
    EXPECT_EQ(int(gh_control.user_timelimit), 50);
    phys_clrscr();

    gh_control.gh_maxtime = 0;
    gh_init();
    ASSERT_TRUE(session_running());
    EXPECT_EQ(int(gh_control.gh_maxtime_deduction), 0) << "the first session's cut is gone";
    // Has to be set again, because gh_init puts gh_noexit back to FALSE.
    gh_control.gh_noexit = TRUE;
    gh_exit(0, FALSE);
    EXPECT_EQ(int(gh_control.user_timelimit), 50) << "and is not given back a second time";
}

TEST_F(InitTest, SecondSessionDrawsItsStatusLineAgain) {
    gh_control.gh_force_local = TRUE;
    gh_init();
    gh_control.gh_noexit = TRUE;
    gh_exit(0, FALSE);
    // Row 25 is blank after the exit, so the text found later must come from the second session
    // and not from the first.
    ASSERT_EQ(TestSession::screen_row(25), std::string(80, ' '));
    gh_init();
    ASSERT_TRUE(session_running());
    EXPECT_EQ(TestSession::screen_row(25).substr(0, 9), "Security:");
}

}  // namespace
}  // namespace gh::test
