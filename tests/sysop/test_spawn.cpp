// test_spawn.cpp: a door's own gh_spawnvpe in a session, with real child programs and the
// fake clock: the screen, window, attribute and cursor exactly as before, the console stepping
// aside and back, the line drained, closed and opened again, the directory, the time frozen
// or its whole minutes deducted (and not counted twice), the inactivity count, the input
// emptied of everything typed meanwhile, the swap file (its directories, its contents, gone
// afterwards), and every failure: no memory, no program, the limits, the mode, no swap file,
// a program that cannot start, a child killed by a signal.
//
// "While the child runs" is the platform's running hook: it moves the fake clock, types as
// the caller, looks at the screen and the swap directory, and changes directory.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/session_state.h"
#include "core/shell_state.h"
#include "gatehouse.h"
#include "platform/child.h"
#include "platform/console.h"
#include "screen/cursor_store.h"
#include "screen/phys.h"
#include "serial/com.h"
#include "support/failing_new.h"
#include "support/scripted_console.h"
#include "support/test_session.h"
#include "support/text_info.h"
#include "sysop/shell.h"
#include "sysop/swap.h"
#include "terminal/input.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;

// The hook runs in this process, not in the child, so a test can look at the session's globals and
// change the parent's own directory from it. The fixture's destructor empties it because the
// lambdas refer to locals of a test body.
std::function<void()> while_child_runs;
void run_while_child_runs(void *) {
    if (while_child_runs) while_child_runs();
}

// A console that counts its stepping aside.
struct CountingConsole : ScriptedConsole {
    void suspend() override { ++suspends; }
    void resume() override {
        ++resumes;
        resumed_after_child = suspends == resumes;
    }
    int suspends = 0, resumes = 0;
    bool resumed_after_child = false;
};

// Stands in for the question of how much room a directory has. A directory named "full" reports no
// free blocks and others report 1000, so a search through several directories has to pass over the
// first and take the next.
std::optional<sysop::SpaceFigure> first_dir_full(const std::string &dir) {
    sysop::SpaceFigure f{4096, 1000, false};
    if (fs::path(dir).filename() == "full") f.free_blocks = 0;
    return f;
}
std::optional<sysop::SpaceFigure> nothing_free(const std::string &) {
    return sysop::SpaceFigure{4096, 0, false};
}

// The order of a directory listing is unspecified. The tests compare the result with at most one
// name, so no sorting is needed.
std::vector<std::string> names_in(const fs::path &dir) {
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
    return out;
}

// Each test gets its own temporary directory, a session, a console and a screen whose state
// differs from what the child is given. s_ is declared before console_, so the console is
// destroyed first, and the destructor has to detach it from the platform before that.
class SpawnTest : public ::testing::Test {
protected:
    SpawnTest() {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/gh-spawn-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        fs::create_directories(dir_ / "swap");
        std::strcpy(gh_control.gh_swapping_path, (dir_ / "swap").c_str());
        gh::platform::set_console(&console_);
        gh::platform::set_child_running_hook(run_while_child_runs, nullptr);
        // The swap counter and the result of the expanded memory test last for the whole run.
        // Clearing them lets a test expect fixed values: the first swap file after a reset is
        // swp2.
        sysop::reset_swap_state();
        old_cwd_ = fs::current_path();
        // A screen to come back to: a pattern, the caller's window, a colour, a cursor.
        for (int i = 0; i < PHYS_PAGE_BYTES; ++i) phys_buffer[i] = static_cast<uint8_t>(i * 7 + 3);
        // Window, colour and cursor all differ from what the child sees, which is 25 rows, 0x07
        // and the top left corner. A part that was not restored therefore can't pass by chance.
        phys_window(1, 1, 80, 23);
        phys_setattrib(0x1E);
        phys_gotoxy(5, 7);
    }
    ~SpawnTest() override {
        gh::platform::set_console(nullptr);
        while_child_runs = nullptr;
        gh::platform::set_child_running_hook(nullptr, nullptr);
        sysop::set_space_probe(nullptr);
        sysop::reset_swap_state();
        is_shell = FALSE;
        // A test may have moved the process elsewhere. The old directory comes back before the
        // temporary tree is deleted, and the error_code form of remove_all reports failure without
        // throwing from a destructor.
        fs::current_path(old_cwd_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string script(const std::string &name, const std::string &body, mode_t mode = 0755) {
        fs::path p = dir_ / name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement. A script still open for writing could be refused by the system when it is
        // started.
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        ::chmod(p.c_str(), mode);
        return p.string();
    }
    int16_t spawn(const std::string &program, char *const argv[] = nullptr) {
        return gh_spawnvpe(0, program.c_str(), argv, nullptr);
    }
    static std::vector<uint8_t> page() { return {phys_buffer, phys_buffer + PHYS_PAGE_BYTES}; }
    static phys_text_info info() {
        phys_text_info t{};
        phys_gettextinfo(&t);
        return t;
    }
    // Everything that must be as before after a spawn, whatever its result.
    void expect_session_restored(const std::vector<uint8_t> &page_before,
                                 const phys_text_info &info_before) {
        EXPECT_EQ(page(), page_before) << "the screen";
        EXPECT_EQ(info(), info_before) << "window, attribute and cursor";
        EXPECT_EQ(fs::current_path(), old_cwd_);
        EXPECT_EQ(b_head, b_tail) << "the input is empty";
        EXPECT_EQ(rx_chars, 0);
        EXPECT_EQ(console_.suspends, 1);
        EXPECT_EQ(console_.resumes, 1);
        EXPECT_EQ(s_.line()->closes(), 1) << "the line was closed for the child";
        s_.clear_sent();
        gh_disp_str("back");
        EXPECT_EQ(s_.sent(), "back") << "and opened again";
        EXPECT_TRUE(names_in(dir_ / "swap").empty()) << "no swap file is left";
    }

    TestSession s_;
    CountingConsole console_;
    fs::path dir_;
    fs::path old_cwd_;
};

TEST_F(SpawnTest, SessionComesBackExactlyAsItWas) {
    std::string prog = script("ok", "exit 0");
    // One key waits in the input ring and more characters wait on the line. Both must be gone
    // afterwards, along with what is typed during the child's run.
    add_to_buffer('k', 0);
    s_.type("before");
    const auto page_before = page();
    const auto info_before = info();
    bool looked = false;
    while_child_runs = [&] {
        looked = true;
        // The page was cleared for the child in grey, the whole screen the window.
        EXPECT_EQ(phys_buffer[0], ' ');
        EXPECT_EQ(phys_buffer[1], 0x07);
        EXPECT_EQ(phys_buffer[PHYS_PAGE_BYTES - 1], 0x07);
        EXPECT_EQ(info().winbottom, 25);
        EXPECT_EQ(console_.suspends, 1) << "the console stepped aside";
        EXPECT_EQ(s_.line()->closes(), 1) << "the line is closed while the child runs";
        // More than the receive ring holds: all of it is dropped afterwards.
        s_.type(std::string(1000, 'z'));
        ::chdir("/");
        s_.clock().advance(30);
    };
    EXPECT_EQ(spawn(prog), 0);
    // The expectations inside the hook count only if it was called, which this confirms.
    EXPECT_TRUE(looked);
    EXPECT_EQ(s_.line()->pending_input(), 0u);
    EXPECT_EQ(last_activity, s_.clock().seconds()) << "the inactivity count starts afresh";
    expect_session_restored(page_before, info_before);
}

TEST_F(SpawnTest, QueuedOutputLeavesBeforeTheLineCloses) {
    std::string prog = script("ok", "exit 0");
    // With a limit of 0 the text stays queued. The callback set below lifts the limit once a write
    // is tried, so the text can leave only if the spawn keeps sending before it closes the line.
    s_.line()->set_write_limit(0);  // nothing leaves for now
    gh_disp_str("Please wait");
    EXPECT_EQ(s_.sent(), "");
    s_.line()->on_write([](FakeLine &l) { l.set_write_limit(FakeLine::UNLIMITED); });
    while_child_runs = [&] { EXPECT_EQ(s_.sent(), "Please wait"); };
    EXPECT_EQ(spawn(prog), 0);
}

// The text stays on the screen, but the child still gets the full 25 row window, grey and a cursor
// at 1,1. The caller's column 5 comes back afterwards.
TEST_F(SpawnTest, WithoutClearOnExitTheCursorIsOnlyHomed) {
    std::string prog = script("ok", "exit 0");
    gh_control.gh_clear_on_exit = FALSE;
    const auto page_before = page();
    while_child_runs = [&] {
        EXPECT_EQ(page(), page_before) << "not cleared";
        auto t = info();
        EXPECT_EQ(t.curx, 1);
        EXPECT_EQ(t.cury, 1);
        EXPECT_EQ(t.wintop, 1);
        EXPECT_EQ(t.winbottom, 25);
        EXPECT_EQ(t.attrib, 0x07);
    };
    EXPECT_EQ(spawn(prog), 0);
    EXPECT_EQ(info().curx, 5);
}

TEST_F(SpawnTest, TimeSpentIsFrozenOrItsWholeMinutesDeductedOnce) {
    struct Case {
        const char *what;
        bool freeze, shell;
        int seconds;
        int16_t left;          // user_timelimit after the spawn (60 before)
        int next_minute_moved;  // seconds
    };
    // 659 seconds are 10 whole minutes and 59 seconds: 60 - 10 leaves 50, and next_minute moves by
    // 600, so the odd 59 seconds still count towards the next minute. Frozen time moves
    // next_minute by all 659 seconds and deducts nothing, whether the door or the shell flag asks
    // for it.
    const Case cases[] = {
        {"10:59 deducted", false, false, 659, 50, 600},
        {"59 seconds deducted", false, false, 59, 60, 0},
        {"10:59 frozen by the door", true, false, 659, 60, 659},
        {"10:59 in the sysop's shell", false, true, 659, 60, 659},
    };
    std::string prog = script("ok", "exit 0");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        gh_control.user_timelimit = 60;
        gh_control.gh_spawn_freeze_time = c.freeze;
        is_shell = c.shell;
        const std::time_t before = next_minute;
        while_child_runs = [&] { s_.clock().advance(c.seconds); };
        EXPECT_EQ(spawn(prog), 0);
        is_shell = FALSE;
        EXPECT_EQ(int(gh_control.user_timelimit), c.left);
        EXPECT_EQ(next_minute - before, c.next_minute_moved);
        // The kernel does not count the child's minutes again.
        gh_kernel();
        EXPECT_EQ(int(gh_control.user_timelimit), c.left);
        next_minute = s_.clock().seconds() + 60;
    }
}

TEST_F(SpawnTest, MissingProgramFailsWithNotFoundAndTheSessionIsRestored) {
    const auto page_before = page();
    const auto info_before = info();
    // Cleared so that the value checked comes from this spawn. The error number must also survive
    // the work of restoring the session, which makes system calls of its own.
    errno = 0;
    EXPECT_EQ(spawn((dir_ / "missing").string()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(int(gh_control.gh_error), GH_ERR_FILE);
    expect_session_restored(page_before, info_before);
}

TEST_F(SpawnTest, LimitsAndTheModeFailWithTheirErrorNumbers) {
    std::string prog = script("ok", "exit 0");
    std::string tail(125, 'x');  // with its space, 126 bytes
    char *argv[] = {prog.data(), tail.data(), nullptr};
    EXPECT_EQ(spawn(prog, argv), -1);
    EXPECT_EQ(errno, E2BIG);
    EXPECT_EQ(int(gh_control.gh_error), GH_ERR_PARAM);
    // Reset so that the second check can't pass on the error left by the first. The two failures
    // share GH_ERR_PARAM and differ only in errno.
    gh_control.gh_error = 0;
    EXPECT_EQ(gh_spawnvpe(1, prog.c_str(), nullptr, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(int(gh_control.gh_error), GH_ERR_PARAM);
    EXPECT_EQ(s_.line()->closes(), 2) << "the session went through both, and came back";
}

TEST_F(SpawnTest, NoMemoryForTheScreenCopyChangesNothing) {
    std::string prog = script("mark", "touch " + (dir_ / "ran").string());
    const auto page_before = page();
    const auto info_before = info();
    // Only the next nothrow array allocation fails, and that is the screen copy. It is made before
    // anything else is touched, so no close and no suspend is expected here and
    // expect_session_restored would not fit.
    gh::test::fail_next_nothrow_array_new();
    EXPECT_EQ(spawn(prog), -1);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(int(gh_control.gh_error), GH_ERR_MEMORY);
    EXPECT_FALSE(fs::exists(dir_ / "ran"));
    EXPECT_EQ(page(), page_before);
    EXPECT_EQ(info(), info_before);
    EXPECT_EQ(s_.line()->closes(), 0);
    EXPECT_EQ(console_.suspends, 0);
}

TEST_F(SpawnTest, ChildKilledByASignalGivesItsNumberInTheHighByte) {
    // $$ is the script's own process number, so the shell that was started is the one that dies.
    // SIGTERM is 15 and gives 15 << 8 = 3840, while an exit code such as 42 is returned as it is.
    std::string prog = script("die", "kill -TERM $$");
    const auto page_before = page();
    const auto info_before = info();
    EXPECT_EQ(spawn(prog), SIGTERM << 8);
    expect_session_restored(page_before, info_before);
}

TEST_F(SpawnTest, ExitCodeAndArgumentsReachTheDoor) {
    // The script exits with 42 only if both arguments arrive in their places, and with 1
    // otherwise. argv[0] is the program, so $1 is argv[1].
    std::string prog = script("args", "[ \"$1\" = one ] && [ \"$2\" = two ] && exit 42; exit 1");
    char *argv[] = {prog.data(), const_cast<char *>("one"), const_cast<char *>("two"), nullptr};
    EXPECT_EQ(spawn(prog, argv), 42);
}

// ---- The swap file ----

TEST_F(SpawnTest, SwapFileHoldsTheScreenAndTheQueuesWhileTheChildRunsOnly) {
    std::string prog = script("ok", "exit 0");
    fs::create_directories(dir_ / "full");
    // The directories are separated by a semicolon and tried in order. The probe calls the first
    // one full, so the file has to land in the second.
    std::strcpy(gh_control.gh_swapping_path,
                ((dir_ / "full").string() + ";" + (dir_ / "swap").string()).c_str());
    sysop::set_space_probe(first_dir_full);
    const auto page_before = page();
    std::vector<std::string> seen;
    std::vector<uint8_t> held;
    while_child_runs = [&] {
        seen = names_in(dir_ / "swap");
        EXPECT_TRUE(names_in(dir_ / "full").empty());
        std::ifstream in(dir_ / "swap" / "swp2", std::ios::binary);
        held.assign(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(spawn(prog), 0);
    EXPECT_EQ(seen, std::vector<std::string>{"swp2"});
    // The screen copy (not the page cleared for the child), the input ring and its sources,
    // the receive and transmit rings.
    ASSERT_EQ(held.size(), 4000u + 256 + 256 + 256 + 1024);
    EXPECT_TRUE(std::equal(page_before.begin(), page_before.end(), held.begin()));
    EXPECT_TRUE(names_in(dir_ / "swap").empty());

    EXPECT_EQ(spawn(prog), 0);
    EXPECT_EQ(seen, std::vector<std::string>{"swp3"}) << "the counter lives for the run";
}

TEST_F(SpawnTest, SwapFileIsRemovedWhenTheChildCannotStart) {
    std::string prog = script("noexec", "exit 0", 0644);
    EXPECT_EQ(spawn(prog), -1);
    // A refused swap file gives EACCES as well, so the counter is what shows that this spawn got
    // as far as making its file before the start failed.
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(sysop::swap_counter(), 2) << "a swap file was made for it";
    EXPECT_TRUE(names_in(dir_ / "swap").empty());
}

TEST_F(SpawnTest, NoDirectoryForTheSwapFileKeepsTheChildFromRunning) {
    std::string prog = script("mark", "touch " + (dir_ / "ran").string());
    sysop::set_space_probe(nothing_free);
    const auto page_before = page();
    const auto info_before = info();
    EXPECT_EQ(spawn(prog), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(int(gh_control.gh_error), GH_ERR_FILE);
    EXPECT_FALSE(fs::exists(dir_ / "ran"));
    expect_session_restored(page_before, info_before);
}

TEST_F(SpawnTest, SwappingDisableRunsTheChildWithoutASwapFile) {
    std::string prog = script("mark", "touch " + (dir_ / "ran").string());
    gh_control.gh_swapping_disable = TRUE;
    sysop::set_space_probe(nothing_free);  // would refuse, were it asked
    // Starts out non-empty, so an empty list at the end proves both that the hook ran and that it
    // found no swap file.
    std::vector<std::string> seen{"not looked"};
    while_child_runs = [&] { seen = names_in(dir_ / "swap"); };
    EXPECT_EQ(spawn(prog), 0);
    EXPECT_TRUE(fs::exists(dir_ / "ran"));
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(sysop::ems_tests(), 0u);
}

TEST_F(SpawnTest, ExpandedMemoryIsLookedForOnceUnlessSwappingNoEms) {
    std::string prog = script("ok", "exit 0");
    gh_control.gh_swapping_noems = TRUE;
    EXPECT_EQ(spawn(prog), 0);
    EXPECT_EQ(sysop::ems_tests(), 0u);
    gh_control.gh_swapping_noems = FALSE;
    EXPECT_EQ(spawn(prog), 0);
    EXPECT_EQ(spawn(prog), 0);
    EXPECT_EQ(sysop::ems_tests(), 1u) << "the answer holds for the run";
    // The counter stands at 1 after a reset and goes up with each file: three spawns give 4,
    // including the one made with the memory test switched off.
    EXPECT_EQ(sysop::swap_counter(), 4) << "a disk file each time all the same";
}

// ---- Without the session handling ----

TEST_F(SpawnTest, UnderscoreSpawnsLeaveTheSessionAloneAndOnlyOneSearchesThePath) {
    script("ok", "exit 9");
    const char *path = std::getenv("PATH");
    std::string saved = path ? path : "";
    ::setenv("PATH", dir_.c_str(), 1);
    errno = 0;
    // Without a path search "ok" means a file in the current directory, which is not dir_, so it
    // is not found. The other call looks through PATH. The script still runs with the narrowed
    // PATH because its first line names /bin/sh in full and exit is built into the shell.
    EXPECT_EQ(_spawnve(0, "ok", nullptr, nullptr), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(_spawnvpe(0, "ok", nullptr, nullptr), 9);
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(s_.line()->closes(), 0);
    EXPECT_EQ(console_.suspends, 0);
    // Two calls but only one step from 1 to 2: the missing program was refused before a swap file
    // was made.
    EXPECT_EQ(sysop::swap_counter(), 2) << "they swap all the same";
}

TEST(ShellProgram, ComspecElseShellElseBinSh) {
    const char *c = std::getenv("COMSPEC");
    const char *s = std::getenv("SHELL");
    // Copied at once, since a later setenv may invalidate the pointers from getenv. After that c
    // and s only tell whether the variables were set, and both are unset when the last check is
    // done.
    std::string saved_c = c ? c : "", saved_s = s ? s : "";
    ::setenv("COMSPEC", "/opt/comspec", 1);
    ::setenv("SHELL", "/bin/zsh", 1);
    EXPECT_STREQ(sysop::shell_program(), "/opt/comspec");
    ::setenv("COMSPEC", "", 1);
    EXPECT_STREQ(sysop::shell_program(), "/bin/zsh") << "an empty COMSPEC counts as none";
    ::unsetenv("COMSPEC");
    EXPECT_STREQ(sysop::shell_program(), "/bin/zsh");
    ::unsetenv("SHELL");
    EXPECT_STREQ(sysop::shell_program(), "/bin/sh");
    if (c) ::setenv("COMSPEC", saved_c.c_str(), 1);
    if (s) ::setenv("SHELL", saved_s.c_str(), 1);
}

}  // namespace
}  // namespace gh::test
