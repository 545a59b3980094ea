// test_exit.cpp: the session end: the errorlevel and hang-up of every way a session ends,
// the time settlement, the "Terminating Call" notice, the hang-up on a remote line, the
// local screen put back, gh_noexit, the program-exit handler, and the process exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "gatehouse.h"
#include "platform/clock.h"
#include "platform/signals.h"
#include "screen/phys.h"
#include "serial/com.h"
#include "session/exit.h"
#include "core/session_state.h"
#include "test_kernel_fixture.h"
#include "support/text_info.h"

namespace gh::test {
namespace {

// ---- The table of endings ----

struct EndingCase {
    // What one ending must give: built_in is the errorlevel while gh_errorlevel[0] is zero, and
    // from_table is the one once the door has switched its own table on.
    Ending ending;
    uint8_t built_in;
    uint8_t from_table;  // with gh_errorlevel = {TRUE, 0, 10, 11, 12, 13, 14, 15}
    bool hangs_up;
};

// Joins the local session with the parameter, so each ending is checked in a session of its own
// and the table set by one case does not reach the next.
class EndingTableTest : public LocalSessionTest,
                        public ::testing::WithParamInterface<EndingCase> {};

TEST_P(EndingTableTest, ErrorlevelAndHangUpOfEachEnding) {
    const auto &e = GetParam();
    EXPECT_EQ(ending_errorlevel(e.ending), e.built_in);
    EXPECT_EQ(ending_hangs_up(e.ending), e.hangs_up);
    // The built-in level is checked before this table is copied in, because entry 0 being TRUE
    // switches all endings over to it. The entry used is the built-in level plus one: carrier_lost
    // has 1 and takes table[2], 10, and door_returned has 6 and takes table[7], 15. Entry 1
    // belongs to none of the six.
    const uint8_t table[8] = {TRUE, 0, 10, 11, 12, 13, 14, 15};
    std::copy(std::begin(table), std::end(table), gh_control.gh_errorlevel);
    EXPECT_EQ(ending_errorlevel(e.ending), e.from_table);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, EndingTableTest,
    ::testing::Values(EndingCase{Ending::carrier_lost, 1, 10, false},
                      EndingCase{Ending::sysop_hangup, 2, 11, true},
                      EndingCase{Ending::time_used, 3, 12, false},
                      EndingCase{Ending::inactivity, 4, 13, true},
                      EndingCase{Ending::drop_to_bbs, 5, 14, false},
                      EndingCase{Ending::door_returned, 6, 15, false}));

// ---- Local sessions ----

using ExitTest = LocalSessionTest;

// gh_exit comes back here because the session runs with gh_noexit set, so what it left behind can
// be looked at. end_record holds what the log-closing hook was given.
TEST_F(ExitTest, NoexitReturnsAfterClosingEverything) {
    phys_gotoxy(10, 10);
    phys_cputs("caller text");
    gh_exit(7, FALSE);
    EXPECT_EQ(end_record.calls, 1);
    EXPECT_EQ(end_record.errorlevel, 7);
    EXPECT_EQ(end_record.reason, 0) << "the door's own gh_exit leaves _exitreason alone";
    EXPECT_FALSE(inited);
    phys_text_info info{};
    phys_gettextinfo(&info);
    // The window is the full 80 by 25 again, the attribute is 0x07 and the cursor is at 1,1,
    // although the text was written at column 10 of row 10.
    EXPECT_EQ(info, (phys_text_info{1, 1, 80, 25, 0x07, 1, 1}));
    EXPECT_EQ(TestSession::screen_row(10), std::string(80, ' ')) << "cleared on exit";
}

TEST_F(ExitTest, WithoutClearOnExitTheScreenStaysAndTheCursorGoesHome) {
    gh_control.gh_clear_on_exit = FALSE;
    phys_gotoxy(10, 10);
    phys_cputs("caller text");
    gh_exit(0, FALSE);
    // Columns count from 1 and the string from 0, so column 10 is index 9; "caller text" has 11
    // characters.
    EXPECT_EQ(TestSession::screen_row(10).substr(9, 11), "caller text");
    phys_text_info info{};
    phys_gettextinfo(&info);
    EXPECT_EQ(info.curx, 1);
    EXPECT_EQ(info.cury, 1);
    EXPECT_EQ(info.winbottom, 25);
}

TEST_F(ExitTest, HangUpShowsTheNoticeWhileEndingAndRemovesIt) {
    // Static because _log_close takes a lambda without captures, which can reach only variables of
    // static storage.
    static std::string row10, row12, row14;
    // With clearing left on, the screen would be blank after the end, and the last check could not
    // tell whether the rows under the notice had been put back.
    gh_control.gh_clear_on_exit = FALSE;
    // Each row gets one repeated letter, different from its neighbours', so a row restored from
    // the wrong place would show: row 12 is all 'M', row 11 all 'L'.
    for (int r = 1; r <= 23; ++r) {
        phys_gotoxy(1, static_cast<uint8_t>(r));
        phys_cputs(std::string(79, static_cast<char>('A' + r % 26)).c_str());
    }
    std::string before12 = TestSession::screen_row(12);
    // The log is closed while the notice is still up, which makes this hook the moment to read it;
    // after end_session returns it has been removed. record_end is called so that end_record is
    // still filled.
    _log_close = [](int16_t level) {
        record_end(level);
        row10 = TestSession::screen_row(10);
        row12 = TestSession::screen_row(12);
        row14 = TestSession::screen_row(14);
    };
    end_session(Ending::sysop_hangup);
    ASSERT_EQ(end_record.calls, 1);
    // "Terminating Call" is 16 characters: the window is 20 wide, columns 30 to 49.
    EXPECT_EQ(static_cast<uint8_t>(row10[29]), 0xD6);
    // Column 49 is index 48: the window starts at column 30 and is 20 wide.
    EXPECT_EQ(static_cast<uint8_t>(row10[48]), 0xB7);
    EXPECT_EQ(static_cast<uint8_t>(row14[29]), 0xD3);
    EXPECT_EQ(static_cast<uint8_t>(row14[48]), 0xBD);
    // Index 31 is column 32: the border stands in column 30 and a blank in 31, so the 16
    // characters end in column 47, with a blank and the border after them.
    EXPECT_EQ(row12.substr(31, 16), "Terminating Call");
    EXPECT_EQ(row12[28], before12[28]) << "nothing left of column 30 is touched";
    EXPECT_EQ(TestSession::screen_row(12), before12) << "the notice is removed";
}

// 100 characters and the frame cannot fit in 80 columns. The test asks that the session still ends
// once and leaves a readable row; how the text is cut is not fixed here.
TEST_F(ExitTest, NoticeTextWiderThanTheScreenStaysOnTheScreen) {
    static std::string wide(100, 'W');
    static std::string row12;
    gh_control.gh_hanging_up = wide.data();
    _log_close = [](int16_t level) {
        record_end(level);
        row12 = TestSession::screen_row(12);
    };
    end_session(Ending::sysop_hangup);
    ASSERT_EQ(end_record.calls, 1);
    EXPECT_EQ(row12.size(), 80u);
}

// Reads row 12, where the notice's text would be, at the time the log is closed. row12 is static
// and keeps its value between tests, so each test first asserts that the hook ran.
class NoNoticeTest : public LocalSessionTest {
protected:
    NoNoticeTest() {
        _log_close = [](int16_t level) {
            record_end(level);
            row12 = TestSession::screen_row(12);
        };
    }
    static inline std::string row12;
};

TEST_F(NoNoticeTest, NoNoticeWithoutHangUp) {
    gh_exit(0, FALSE);
    ASSERT_EQ(end_record.calls, 1);
    EXPECT_EQ(row12, std::string(80, ' '));
}

// A hang-up is asked for, but with a null text no window is drawn at all, not even an empty frame.
TEST_F(NoNoticeTest, NoNoticeWithoutItsText) {
    gh_control.gh_hanging_up = nullptr;
    gh_exit(0, TRUE);
    ASSERT_EQ(end_record.calls, 1);
    EXPECT_EQ(row12, std::string(80, ' '));
}

TEST_F(ExitTest, TimeCutByTheMaximumIsGivenBackAndTimeUsedSettled) {
    // A door allowing 30 of the caller's 50 minutes; 10 minutes spent in the door.
    auto &c = gh_control;
    start_remaining = 50;
    c.gh_maxtime_deduction = 20;
    c.user_timelimit = 30;
    c.user_time_used = 5;
    // The limit still counts down with this flag set, as the ASSERT after the loop shows.
    c.gh_disable = GH_DISABLE_TIMELIMIT;
    // Ten minutes go by without a key; a running inactivity limit would end the session before
    // they are over.
    c.gh_inactivity = 0;
    for (int i = 0; i < 10; ++i) run_after(60);
    ASSERT_EQ(int(c.user_timelimit), 20);
    gh_exit(0, FALSE);
    // 20 minutes are left of the 30 allowed, and the 20 that were cut are added back: 40, which is
    // the caller's 50 less the 10 spent here.
    EXPECT_EQ(int(c.user_timelimit), 40);
    EXPECT_EQ(int(c.user_time_used), 5) << "the minutes counted down by the kernel are not extra";
}

// Two presses of down and one of up leave the limit one minute lower by the sysop's hand, and that
// minute is added to the time used: 5 becomes 6.
TEST_F(ExitTest, TimeUsedCountsTheSysopsAdjustments) {
    auto &c = gh_control;
    c.user_time_used = 5;
    keyboard_.press(key::down);
    keyboard_.press(key::down);
    gh_kernel();
    gh_kernel();
    keyboard_.press(key::up);
    gh_kernel();
    gh_exit(0, FALSE);
    EXPECT_EQ(int(c.user_time_used), 6);
}

TEST_F(ExitTest, LastHookRunsAfterTheSettlementWithoutAKernelRun) {
    static int kernel_runs = 0;
    static int16_t seen_limit = 0;
    // The statics are initialised once per process, so the count is set back for a repeated run of
    // this test.
    kernel_runs = 0;
    gh_control.gh_maxtime_deduction = 15;
    gh_control.user_timelimit = 30;
    // gh_ker_exec is called from the kernel, so the count rises if ending the session or the
    // output in the hook runs it.
    gh_control.gh_ker_exec = [] { ++kernel_runs; };
    gh_control.gh_before_exit = [] {
        seen_limit = gh_control.user_timelimit;
        gh_disp_str("goodbye");  // output here runs no kernel
        gh_exit(99, TRUE);       // and a second session end is not started
    };
    gh_exit(3, FALSE);
    // 30 minutes and the 15 cut are already added up when the hook runs, so the door's last code
    // sees the final limit.
    EXPECT_EQ(seen_limit, 45);
    EXPECT_EQ(kernel_runs, 0);
    EXPECT_EQ(end_record.calls, 1);
    // The level 3 of the outer call stands, and the 99 given inside the hook is ignored. A nested
    // end that did run would also raise calls to 2 and the limit to 60.
    EXPECT_EQ(end_record.errorlevel, 3);
    EXPECT_EQ(int(gh_control.user_timelimit), 45) << "the cut is given back once";
}

TEST_F(ExitTest, ProgramExitHandlerEndsARunningSessionOnce) {
    _preexit();
    ASSERT_EQ(end_record.calls, 1);
    // 6 is the built-in level of door_returned: a program that finishes without calling gh_exit is
    // taken as a normal return.
    EXPECT_EQ(end_record.errorlevel, 6);
    EXPECT_TRUE(end_record.preorexit);
    EXPECT_FALSE(inited);
    _preexit();
    EXPECT_EQ(end_record.calls, 1) << "an ended session is not ended again";
}

TEST_F(ExitTest, ProgramExitHandlerUsesTheNormalEndEntry) {
    const uint8_t table[8] = {TRUE, 0, 10, 11, 12, 13, 14, 15};
    std::copy(std::begin(table), std::end(table), gh_control.gh_errorlevel);
    _preexit();
    EXPECT_EQ(end_record.errorlevel, 15);
}

// While _starting is set the session is not complete, so the handler must not run the end steps on
// it, although inited is already TRUE.
TEST_F(ExitTest, ProgramExitHandlerLeavesASessionStillStarting) {
    _starting = TRUE;
    _preexit();
    // A global flag, put back before the checks so that it does not stay set for what runs later.
    _starting = FALSE;
    EXPECT_EQ(end_record.calls, 0);
    EXPECT_TRUE(inited);
}

// ---- Remote sessions ----

using RemoteExitTest = SessionTest;

TEST_F(RemoteExitTest, HangUpSendsPendingOutputThenDropsAndRaisesDtr) {
    // Keeps the text in the output queue, which the ASSERT confirms; without it the text could be
    // gone before the hang-up and the order would not be tested. The limit is lifted again so that
    // the queue can drain.
    line_->set_write_limit(0);  // the line is full for now
    gh_disp_str("last words");
    ASSERT_NE(_com_outbound(), 0);
    line_->set_write_limit(FakeLine::UNLIMITED);
    end_session(Ending::sysop_hangup);
    EXPECT_EQ(end_record.errorlevel, 2);
    // Only the bytes sent up to the moment DTR dropped are searched, so text that left afterwards
    // would not count.
    EXPECT_NE(line_->sent().substr(0, line_->sent_at_dtr_drop()).find("last words"),
              std::string::npos)
        << "the output left before DTR dropped";
    EXPECT_EQ(line_->dtr_drops(), 1);
    EXPECT_EQ(line_->dtr_raises(), 1);
    EXPECT_TRUE(line_->dtr());
    EXPECT_GE(line_->closes(), 1);
}

// Run for the four endings whose hangs_up is false in the table at the top; the line is still
// closed, but DTR is neither dropped nor raised.
class QuietEndingTest : public SessionTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(QuietEndingTest, EndingWithoutHangUpLeavesDtrAlone) {
    end_session(GetParam());
    ASSERT_EQ(end_record.calls, 1);
    EXPECT_EQ(line_->dtr_drops(), 0);
    EXPECT_EQ(line_->dtr_raises(), 0);
    EXPECT_GE(line_->closes(), 1);
}

INSTANTIATE_TEST_SUITE_P(Endings, QuietEndingTest,
                         ::testing::Values(Ending::carrier_lost, Ending::time_used,
                                           Ending::drop_to_bbs, Ending::door_returned));

// A clock whose seconds move on each time they are read, so a wait bounded by seconds ends
// after a few passes.
class SteppingClock : public gh::platform::FakeClock {
public:
    using FakeClock::FakeClock;
    // An ordinary FakeClock moves only when told to, so a loop waiting for a number of seconds to
    // pass would not end in a test.
    std::time_t seconds() override {
        advance(1);
        return FakeClock::seconds();
    }
};

TEST_F(RemoteExitTest, CarrierThatStaysIsWaitedForAtMostFiveSeconds) {
    auto stubborn = std::make_unique<FakeLine>();  // dropping DTR does not end this call
    // Taken before the line is moved into set_line, as the unique_ptr is empty afterwards; the
    // test reads the counters through it.
    FakeLine *line = stubborn.get();
    gh::serial::set_line(std::move(stubborn));
    // line_ referred to the line that has just been replaced, so it is cleared and not used again
    // here.
    line_ = nullptr;
    SteppingClock clock(session_.clock().seconds());
    gh::platform::set_clock(&clock);
    // The qualified call goes past the override, so reading the time for the measurement does not
    // itself move the clock.
    std::time_t before = clock.FakeClock::seconds();
    end_session(Ending::sysop_hangup);
    std::time_t waited = clock.FakeClock::seconds() - before;
    // The stepping clock is a local variable. The session's clock goes back before the ASSERT,
    // which may leave the test early and would otherwise let a pointer to a dead object remain.
    gh::platform::set_clock(&session_.clock());
    ASSERT_EQ(end_record.calls, 1);
    EXPECT_EQ(line->dtr_drops(), 1);
    EXPECT_EQ(line->dtr_raises(), 1) << "DTR is raised again after the wait";
    EXPECT_TRUE(line->carrier());
    EXPECT_GE(waited, 5);
    // Other readings of the clock during the end move it on as well, so the total can pass 5
    // without the wait being longer than meant.
    EXPECT_LE(waited, 10);
}

TEST_F(RemoteExitTest, SpeedFromTheDropFileIsPutBack) {
    _file_bps = 2400;
    gh_exit(0, FALSE);
    EXPECT_EQ(gh_control.baud, 2400u);
}

TEST_F(RemoteExitTest, AfterTheHostsSignalQueuedOutputIsNotWaitedFor) {
    // Replaces the default action of SIGTERM, which would end the test program at the raise below.
    gh::platform::install_session_signals(nullptr);
    line_->set_write_limit(0);  // a caller who is gone reads nothing
    gh_disp_str("never read");
    std::raise(SIGTERM);
    // The signal is only noted when it arrives; the session ends in this kernel run, with 1, the
    // level of carrier_lost.
    gh_kernel();
    // The default actions return before the ASSERT, so a failure here does not leave the session's
    // handlers installed for later tests.
    std::signal(SIGHUP, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    ASSERT_EQ(end_record.calls, 1);
    EXPECT_EQ(end_record.errorlevel, 1);
    EXPECT_EQ(tx_chars, 0) << "the queue was dropped, not drained for 10 seconds";
    EXPECT_EQ(line_->sent().find("never read"), std::string::npos);
}

// ---- The process exit code ----

class ExitCodeTest : public LocalSessionTest {
protected:
    // Here gh_exit is meant to end the process, so these tests call it inside EXPECT_EXIT, which
    // runs the statement in a child and checks how that ends.
    ExitCodeTest() { gh_control.gh_noexit = FALSE; }
};

TEST_F(ExitCodeTest, DoorsOwnExitEndsTheProcessWithItsErrorlevel) {
    EXPECT_EXIT(gh_exit(7, FALSE), ::testing::ExitedWithCode(7), "");
}

TEST_F(ExitCodeTest, TimeUsedUpEndsTheProcessWithErrorlevelThree) {
    // One minute is left, so 60 seconds use it up and the session ends as time_used, whose
    // built-in level is 3.
    gh_control.user_timelimit = 1;
    EXPECT_EXIT(run_after(60), ::testing::ExitedWithCode(3), "");
}

TEST_F(ExitCodeTest, ErrorlevelTableDecidesTheExitCode) {
    const uint8_t table[8] = {TRUE, 0, 10, 11, 12, 13, 14, 15};
    std::copy(std::begin(table), std::end(table), gh_control.gh_errorlevel);
    gh_control.user_timelimit = 1;
    // time_used has the built-in level 3 and takes table[4], which is 12.
    EXPECT_EXIT(run_after(60), ::testing::ExitedWithCode(12), "");
    // The first exit took place in a child, so this process still has its running session. The key
    // is queued here and the next child finds it: a hang-up by the sysop, level 2, table[3], 11.
    keyboard_.press(key::alt_h);
    EXPECT_EXIT(gh_kernel(), ::testing::ExitedWithCode(11), "");
}

// The session closes with 6, as door_returned, yet the program's own 42 has to survive, so the
// handler must not end the process itself even though gh_noexit is FALSE. The hook writes to
// stderr because that is the stream EXPECT_EXIT matches against.
TEST_F(ExitCodeTest, ReturningFromMainKeepsTheProgramsExitCode) {
    // The handler runs inside exit(): the code the program exits with stands.
    EXPECT_EXIT(
        {
            _log_close = [](int16_t level) { std::fprintf(stderr, "closing with %d\n", level); };
            std::atexit(_preexit);
            std::exit(42);
        },
        ::testing::ExitedWithCode(42), "closing with 6");
}

}  // namespace
}  // namespace gh::test
