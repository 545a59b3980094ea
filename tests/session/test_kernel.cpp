// test_kernel.cpp: the kernel under the fake clock: carrier and the host's signals,
// inactivity, minute deduction and its warnings, the time-out, the sysop keys, the door's hot
// keys, local and caller input into the ring, the status refresh and the re-entry guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "gatehouse.h"
#include "platform/signals.h"
#include "serial/com.h"
#include "session/exit.h"
#include "session/kernel.h"
#include "core/session_state.h"
#include "sysop/chat.h"
#include "sysop/status.h"
#include "terminal/input.h"
#include "test_kernel_fixture.h"

namespace gh::test {
namespace {

// These texts are matched byte for byte against the session's output, including the order of \n
// and \r, so a change to the messages themselves has to be repeated here.
constexpr char kWarning[] =
    "\n\rWARNING: Inactivity timeout in 5 seconds, press a key now to remain online.\n\r\n\r";
constexpr char kTimeout[] =
    "\n\rMaximum user inactivity time has elapsed, please call again.\n\r\n\r";
constexpr char kNoTime[] = "\n\rSorry, you have used up of your time for this session.\n\r\n\r";

// Gives the text with the number already filled in, so a test that compares against it also proves
// that the kernel formats the message before sending it or handing it to a callback.
std::string minutes_warning(int minutes) {
    return "\n\rWARNING: You only have " + std::to_string(minutes) +
           " minute(s) remaining for this session.\n\r\n\r";
}

// The search resumes one character after the start of the last match, so overlapping matches count
// too: "aa" is found twice in "aaa". The needle must not be empty, since an empty one matches at
// every position.
size_t count_of(const std::string &hay, const std::string &needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

// ---- Carrier and the host's signals ----

using CarrierTest = SessionTest;

// The first run, with the carrier still up, shows that the later end comes from the lost carrier
// alone. Zero drops and raises mean that the end does not pulse DTR on a line that is already
// gone.
TEST_F(CarrierTest, LostCarrierEndsWithErrorlevelOneAndLeavesDtrAlone) {
    gh_kernel();
    EXPECT_FALSE(ended());
    line_->set_carrier(false);
    gh_kernel();
    ASSERT_TRUE(ended());
    EXPECT_EQ(end_record.errorlevel, 1);
    EXPECT_EQ(end_record.reason, 1);
    EXPECT_EQ(line_->dtr_drops(), 0);
    EXPECT_EQ(line_->dtr_raises(), 0);
    EXPECT_FALSE(inited);
}

TEST_F(CarrierTest, CarrierIsNotWatchedWithDisableBit2) {
    gh_control.gh_disable = GH_DISABLE_CARRIER;
    line_->set_carrier(false);
    gh_kernel();
    EXPECT_FALSE(ended());
}

// The table entries differ, so the result shows which one was read: 10 stands at index 2, one past
// the carrier's reason code 1.
TEST_F(CarrierTest, ErrorlevelTableGivesTheCarrierCode) {
    const uint8_t table[8] = {TRUE, 0, 10, 11, 12, 13, 14, 15};
    std::copy(std::begin(table), std::end(table), gh_control.gh_errorlevel);
    line_->set_carrier(false);
    gh_kernel();
    EXPECT_EQ(end_record.errorlevel, 10);
}

using LocalCarrierTest = LocalSessionTest;

TEST_F(LocalCarrierTest, LocalSessionHasNoCarrierToLose) {
    run_after(1);
    EXPECT_FALSE(ended());
}

// SIGHUP and SIGTERM are noted by the handler and acted on by the next run, as a lost
// carrier, in a local session too and whatever gh_disable says.
class SignalTest : public LocalSessionTest, public ::testing::WithParamInterface<int> {
protected:
    // Runs for each parameter after the session fixture is built, so the handlers are in place
    // before the test body raises anything.
    SignalTest() { gh::platform::install_session_signals(nullptr); }
    // Signal handlers belong to the whole process, so the defaults are put back; otherwise a later
    // test would run with the session's handlers still installed.
    ~SignalTest() override {
        std::signal(SIGHUP, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
    }
};

TEST_P(SignalTest, SignalEndsTheSessionOnTheNextRun) {
    // With the carrier watch off, a session that still ends can only have ended through the noted
    // signal.
    gh_control.gh_disable = GH_DISABLE_CARRIER;
    // raise() returns after the handler has run, so the note can be checked at once without
    // waiting.
    std::raise(GetParam());
    EXPECT_TRUE(gh::platform::termination_noted());
    EXPECT_EQ(gh::platform::noted_signal(), GetParam());
    EXPECT_FALSE(ended()) << "the handler itself only notes the signal";
    gh_kernel();
    ASSERT_TRUE(ended());
    EXPECT_EQ(end_record.errorlevel, 1);
    EXPECT_EQ(end_record.reason, 1);
}

INSTANTIATE_TEST_SUITE_P(HostSignals, SignalTest, ::testing::Values(SIGHUP, SIGTERM));

// ---- Inactivity ----

using InactivityTest = SessionTest;

// Traced from the start: at 190 s there are 10 s left and no warning, at 191 s there are 9 left
// and it is sent, at 196 and 200 s nothing is added, and at 201 s the session ends.
TEST_F(InactivityTest, WarnsOnceThenDisconnectsOneRunAfterTheLimitHasFullyPassed) {
    // The steps below are worked out from these two defaults, so a changed default stops the test
    // here and not at a puzzling later check.
    ASSERT_EQ(int(gh_control.gh_inactivity), 200);
    ASSERT_EQ(int(gh_control.gh_inactive_warning), 10);
    run_after(190);  // 10 s left: not yet fewer than 10
    EXPECT_EQ(count_of(sent(), kWarning), 0u);
    run_after(1);
    EXPECT_EQ(count_of(sent(), kWarning), 1u);
    run_after(5);
    run_after(4);  // exactly 200 s: not yet past
    EXPECT_EQ(count_of(sent(), kWarning), 1u) << "one warning per idle stretch";
    EXPECT_FALSE(ended());
    run_after(1);
    ASSERT_TRUE(ended());
    EXPECT_EQ(end_record.errorlevel, 4);
    EXPECT_EQ(end_record.reason, 4);
    EXPECT_NE(sent().find(kTimeout), std::string::npos);
    // Hanging up is one drop followed by one raise, so the line is left with DTR up again.
    EXPECT_EQ(line_->dtr_drops(), 1) << "inactivity hangs up";
    EXPECT_EQ(line_->dtr_raises(), 1);
}

// The key arrives at 195 s, when the first warning is already out. The last run comes at 390 s,
// which is 195 s after the key: 5 s are left, so a second warning is due. Had the key not counted,
// 390 s would be past the limit of 200 and the session would be over.
TEST_F(InactivityTest, CallerKeyRestartsTheCountAndTheWarning) {
    run_after(195);
    EXPECT_EQ(count_of(sent(), kWarning), 1u);
    line_->type("x");
    gh_kernel();  // the key counts as activity
    run_after(1);  // warned is cleared on the following run
    run_after(194);
    EXPECT_EQ(count_of(sent(), kWarning), 2u);
    EXPECT_FALSE(ended());
}

TEST_F(InactivityTest, CallerKeysCountWhileTheCallersKeyboardIsOff) {
    gh_control.gh_user_keyboard_on = FALSE;
    run_after(150);
    line_->type("zz");
    gh_kernel();
    EXPECT_EQ(ring_keys(), "") << "characters from a switched-off keyboard are discarded";
    // The characters are read off the line and dropped, not left waiting, so they cannot turn up
    // later when the keyboard is switched on again.
    EXPECT_EQ(line_->pending_input(), 0u);
    // This makes 300 s in all, beyond the limit of 200, but 150 s since the keys were typed.
    run_after(150);
    EXPECT_FALSE(ended()) << "they still counted as activity";
}

// The 500 s spent with the time-out off must not be charged afterwards, or the first run with a
// limit of 200 would end the session at once.
TEST_F(InactivityTest, SwitchingTheTimeoutOnStartsTheCountFromThatMoment) {
    gh_control.gh_inactivity = 0;
    gh_kernel();
    run_after(500);
    EXPECT_FALSE(ended());
    EXPECT_EQ(count_of(sent(), kWarning), 0u) << "no warning while switched off";
    gh_control.gh_inactivity = 200;
    // This run notices the change and starts the count; the 200 s and the one second more are
    // measured from here.
    gh_kernel();
    run_after(200);
    EXPECT_FALSE(ended());
    run_after(1);
    EXPECT_TRUE(ended());
}

TEST_F(InactivityTest, TimeoutMessageGoesToTheDoorsCallback) {
    // The callback is a plain function pointer, so its lambda can capture nothing and has to write
    // to a static. That outlives the test, hence the clear() before use.
    static std::vector<std::string> messages;
    messages.clear();
    gh_control.gh_time_msg_func = [](char *m) { messages.emplace_back(m); };
    // A single jump past the limit skips the warning stage, so the time-out text is the one
    // message the callback gets.
    run_after(201);
    ASSERT_TRUE(ended());
    EXPECT_EQ(messages, (std::vector<std::string>{kTimeout}));
    EXPECT_EQ(sent().find(kTimeout), std::string::npos);
}

// ---- Minute deduction and the time limit ----

class TimeLimitTest : public SessionTest {
protected:
    TimeLimitTest() : SessionTest(TestSessionOptions{.timelimit = 4}) {
        // The fourth minute ends at 240 s, past the default inactivity limit of 200, so that limit
        // is off and cannot end the session first.
        gh_control.gh_inactivity = 0;
    }
};

// Starting from 4, each 60 s takes one minute and sends the warning for what is left. The fourth
// step reaches 0, where the warning for 0 and then the no-time text go out before the session
// ends.
TEST_F(TimeLimitTest, WarnsAtThreeTwoOneAndZeroThenEndsInTheSameRun) {
    for (int left = 3; left >= 1; --left) {
        run_after(60);
        EXPECT_EQ(int(gh_control.user_timelimit), left);
        EXPECT_EQ(count_of(sent(), minutes_warning(left)), 1u) << left;
        EXPECT_FALSE(ended());
    }
    run_after(60);
    ASSERT_TRUE(ended());
    std::string out = sent();
    size_t warning = out.find(minutes_warning(0));
    size_t no_time = out.find(kNoTime);
    ASSERT_NE(warning, std::string::npos);
    ASSERT_NE(no_time, std::string::npos);
    EXPECT_LT(warning, no_time);
    EXPECT_EQ(end_record.errorlevel, 3);
    EXPECT_EQ(end_record.reason, 3);
    EXPECT_EQ(line_->dtr_drops(), 0) << "the time-out does not hang up";
}

TEST_F(TimeLimitTest, NoMinuteBeforeSixtySeconds) {
    run_after(59);
    EXPECT_EQ(int(gh_control.user_timelimit), 4);
    run_after(1);
    EXPECT_EQ(int(gh_control.user_timelimit), 3);
}

// A jump of 180 s makes three minutes due, but one run takes one: 4 becomes 3, then 2, then 1
// without the clock moving. The fourth run changes nothing, as the next minute is due at 240 s.
TEST_F(TimeLimitTest, MissedMinutesAreCaughtUpOnePerRun) {
    gh_control.gh_disable = GH_DISABLE_TIMELIMIT;
    run_after(180);
    EXPECT_EQ(int(gh_control.user_timelimit), 3);
    gh_kernel();
    EXPECT_EQ(int(gh_control.user_timelimit), 2);
    gh_kernel();
    EXPECT_EQ(int(gh_control.user_timelimit), 1);
    gh_kernel();
    EXPECT_EQ(int(gh_control.user_timelimit), 1);
}

// The bit stops the messages and the end but not the counting: six minutes taken from 4 leave -2,
// so user_timelimit has to stay signed.
TEST_F(TimeLimitTest, DisableBit4StopsWarningsAndTheTimeout) {
    gh_control.gh_disable = GH_DISABLE_TIMELIMIT;
    for (int i = 0; i < 6; ++i) run_after(60);
    EXPECT_EQ(int(gh_control.user_timelimit), -2);
    EXPECT_FALSE(ended());
    EXPECT_EQ(sent(), "");
}

TEST_F(TimeLimitTest, WarningGoesToTheDoorsCallbackFormatted) {
    static std::vector<std::string> messages;
    messages.clear();
    gh_control.gh_time_msg_func = [](char *m) { messages.emplace_back(m); };
    run_after(60);
    EXPECT_EQ(messages, (std::vector<std::string>{minutes_warning(3)}));
    EXPECT_EQ(sent(), "");
}

// A null text leaves out the message but not its effect: the last minute goes from 1 to 0 and the
// session ends silently.
TEST_F(TimeLimitTest, NullMessageTextsShowNothing) {
    gh_control.gh_time_warning = nullptr;
    gh_control.gh_no_time = nullptr;
    gh_control.user_timelimit = 1;
    run_after(60);
    EXPECT_TRUE(ended());
    EXPECT_EQ(sent(), "");
}

// ---- Sysop keys ----

using SysopKeyTest = LocalSessionTest;

// One row for each key that ends the session, with the values expected in end_record and whether
// user_security is cleared on the way.
struct EndingKey {
    const char *name;
    uint16_t key;
    int16_t errorlevel;
    uint8_t reason;
    bool zeroes_security;
};

class EndingKeyTest : public LocalSessionTest, public ::testing::WithParamInterface<EndingKey> {};

TEST_P(EndingKeyTest, KeyEndsTheSessionWithItsErrorlevel) {
    const auto &k = GetParam();
    // Starts away from zero so that clearing it shows. Hangup and lockout share errorlevel and
    // reason 2, so this value is what tells them apart here.
    gh_control.user_security = 100;
    keyboard_.press(k.key);
    gh_kernel();
    ASSERT_TRUE(ended());
    EXPECT_EQ(end_record.errorlevel, k.errorlevel);
    EXPECT_EQ(end_record.reason, k.reason);
    EXPECT_EQ(int(gh_control.user_security), k.zeroes_security ? 0 : 100);
}

// The name field becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    SysopKeys, EndingKeyTest,
    ::testing::Values(EndingKey{"hangup", key::alt_h, 2, 2, false},
                      EndingKey{"lockout", key::alt_l, 2, 2, true},
                      EndingKey{"drop2bbs", key::alt_d, 5, 5, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SysopKeyTest, ToggleKeysFlipTheirFlags) {
    keyboard_.press(key::alt_k);
    gh_kernel();
    EXPECT_FALSE(gh_control.gh_user_keyboard_on);
    keyboard_.press(key::alt_k);
    gh_kernel();
    EXPECT_TRUE(gh_control.gh_user_keyboard_on);
    keyboard_.press(key::alt_n);
    gh_kernel();
    EXPECT_TRUE(gh_control.sysop_next);
    keyboard_.press(key::alt_n);
    gh_kernel();
    EXPECT_FALSE(gh_control.sysop_next);
    EXPECT_EQ(ring_keys(), "");
}

// One press moves the limit by one minute, and 1440 is the ceiling. A press beyond a bound leaves
// the value as it is.
TEST_F(SysopKeyTest, TimeKeysStopAtTheirBounds) {
    struct Case {
        int16_t before;
        uint16_t key;
        int16_t after;
    };
    for (const auto &c : {Case{60, key::up, 61}, Case{1440, key::up, 1440},
                          Case{60, key::down, 59}}) {
        gh_control.user_timelimit = c.before;
        keyboard_.press(c.key);
        gh_kernel();
        EXPECT_EQ(int(gh_control.user_timelimit), c.after) << c.before;
    }
    // A limit of 0 would normally end the session in this run, so the check is switched off to let
    // the lower bound be seen by itself.
    gh_control.gh_disable = GH_DISABLE_TIMELIMIT;
    gh_control.user_timelimit = 0;
    keyboard_.press(key::down);
    gh_kernel();
    EXPECT_EQ(int(gh_control.user_timelimit), 0);
    EXPECT_FALSE(ended());
}

// The press takes the limit from 1 to 0, and the run still checks the time after handling the key,
// so no further run is needed to end the session.
TEST_F(SysopKeyTest, LessTimeAtOneMinuteEndsTheSessionInTheSameRun) {
    gh_control.user_timelimit = 1;
    keyboard_.press(key::down);
    gh_kernel();
    ASSERT_TRUE(ended());
    EXPECT_EQ(end_record.errorlevel, 3);
}

// A flag key closes key handling for its run, so the second key stays in the keyboard's queue.
// Ordinary keys differ: several can be taken in one run.
TEST_F(SysopKeyTest, AFlagKeyLeavesTheOtherKeysForTheNextRun) {
    keyboard_.press(key::alt_k);
    keyboard_.press(key::a);
    gh_kernel();
    EXPECT_EQ(ring_keys(), "");
    EXPECT_EQ(keyboard_.waiting(), 1u);
    gh_kernel();
    EXPECT_EQ(ring_keys(), "a");
}

TEST_F(SysopKeyTest, ShellKeyWithoutASysopTerminalIsTakenAndDoesNothing) {
    // The scripted keyboard has no terminal, as a headless session has none: no shell.
    keyboard_.press(key::alt_j);
    gh_kernel();
    EXPECT_EQ(ring_keys(), "");
    for (int row = 1; row <= 23; ++row)
        EXPECT_EQ(TestSession::screen_row(row).find("Please wait"), std::string::npos) << row;
    EXPECT_FALSE(ended());
}

TEST_F(SysopKeyTest, EscapeEndsARunningChatAndStaysOutOfTheRing) {
    gh_control.gh_chat_active = TRUE;
    keyboard_.press(key::esc);
    gh_kernel();
    EXPECT_FALSE(gh_control.gh_chat_active);
    EXPECT_EQ(ring_keys(), "");
    keyboard_.press(key::esc);
    gh_kernel();
    EXPECT_EQ(ring_keys(), "\x1b") << "without a chat ESC is an ordinary key";
}

TEST_F(SysopKeyTest, ChatKeyEndsARunningChat) {
    gh_control.gh_chat_active = TRUE;
    keyboard_.press(key::alt_c);
    gh_kernel();
    EXPECT_FALSE(gh_control.gh_chat_active);
}

// While _doing_cs_hook is set, a press flips _sfunc_pending instead of touching the chat. Two
// presses therefore cancel out, and a third leaves one pending for later.
TEST_F(SysopKeyTest, ChatKeyDuringACallbackIsDeferredAndASecondPressCancelsIt) {
    gh_control.gh_chat_active = TRUE;
    _doing_cs_hook = TRUE;
    keyboard_.press(key::alt_c);
    gh_kernel();
    EXPECT_EQ(_sfunc_pending, 1);
    EXPECT_TRUE(gh_control.gh_chat_active);
    keyboard_.press(key::alt_c);
    gh_kernel();
    EXPECT_EQ(_sfunc_pending, 0);

    keyboard_.press(key::alt_c);
    gh_kernel();
    // No key is waiting now, so the run that follows can end the chat only through the pending
    // press.
    _doing_cs_hook = FALSE;
    gh_kernel();
    EXPECT_EQ(_sfunc_pending, 0);
    EXPECT_FALSE(gh_control.gh_chat_active) << "the deferred press acted once the callback was over";
}

TEST_F(SysopKeyTest, ChatKeyRunsTheChatWithTheKernelReleased) {
    // Inside the chat the kernel runs again: it takes the ESC that ends the chat.
    keyboard_.press(key::alt_c);
    keyboard_.press(key::esc);
    // The guard has to be free while the chat runs. If it were still held, the nested run would
    // return at once and the ESC would stay in the queue.
    gh_kernel();
    EXPECT_TRUE(chatted);
    EXPECT_FALSE(gh_control.gh_chat_active);
    EXPECT_EQ(keyboard_.waiting(), 0u);
    EXPECT_FALSE(kernal_active);
    EXPECT_FALSE(ended());
    // A global that the kernel does not clear here, so it is reset for the tests that follow.
    chatted = FALSE;
}

TEST_F(SysopKeyTest, StatusKeysSelectPagesWhileTheStatusLineIsOn) {
    gh_control.gh_status_on = TRUE;
    current_status_function = pdef_gatehouse;
    kernel_start(clock().seconds());
    gh_set_statusline(0);
    keyboard_.press(key::f9);
    gh_kernel();
    EXPECT_EQ(status_line, 7);
    keyboard_.press(key::f10);
    gh_kernel();
    EXPECT_EQ(status_line, 8);
    keyboard_.press(key::f1);
    gh_kernel();
    EXPECT_EQ(status_line, 0);
    // With the status line off, F9 is still taken and stays out of the ring, but the page does not
    // change.
    gh_control.gh_status_on = FALSE;
    keyboard_.press(key::f9);
    gh_kernel();
    EXPECT_EQ(status_line, 0);
    EXPECT_EQ(ring_keys(), "");
}

// Begins on page 0 so that the move to 1 is visible. The zero code is used up as a status key and
// does not reach the ring.
TEST_F(SysopKeyTest, KeyCodeZeroMatchesTheFirstEmptyStatusKey) {
    gh_control.gh_status_on = TRUE;
    current_status_function = pdef_gatehouse;
    gh_set_statusline(0);
    kernel_start(clock().seconds());
    keyboard_.press(0);
    gh_kernel();
    EXPECT_EQ(status_line, 1);
    EXPECT_EQ(ring_keys(), "");
}

// The personality gets its op before the door's function runs, and gh_last_hot records the key
// even when its slot has no function, as with slot 0 here.
TEST_F(SysopKeyTest, DoorHotKeyCallsItsFunctionAfterTellingThePersonality) {
    static std::vector<std::string> calls;
    calls.clear();
    current_status_function = [](uint8_t op) { calls.push_back("op" + std::to_string(op)); };
    gh_control.gh_num_keys = 2;
    gh_control.gh_hot_key[0] = 0x2C7A;  // 'z'
    gh_control.gh_hot_key[1] = static_cast<int16_t>(key::f5);
    gh_control.gh_hot_function[1] = [] { calls.push_back("hot"); };
    keyboard_.press(key::f5);
    gh_kernel();
    EXPECT_EQ(calls, (std::vector<std::string>{"op21", "hot"}));
    EXPECT_EQ(int(gh_control.gh_last_hot), static_cast<int16_t>(key::f5));
    keyboard_.press(0x2C7A);  // a hot key without a function
    gh_kernel();
    EXPECT_EQ(int(gh_control.gh_last_hot), 0x2C7A);
    EXPECT_EQ(ring_keys(), "");
}

// The key matches no hot key, so the whole search has to finish. It must stop at the table's end,
// not at the count of 100, and then pass the key on to the ring.
TEST_F(SysopKeyTest, HotKeyCountBeyondTheTableIsCut) {
    gh_control.gh_num_keys = 100;
    keyboard_.press(key::a);
    gh_kernel();
    EXPECT_EQ(ring_keys(), "a");
}

// ---- Local and caller input ----

using InputTest = SessionTest;

// F5 enters as a zero byte and then its scan code 3F, so two keys fill three slots and give three
// source marks, where 1 means local. The callback sees whole codes, one call for each key.
TEST_F(InputTest, LocalKeysEnterTheRingAsLocalAndExtendedKeysTakeTwoSlots) {
    static std::vector<int16_t> seen;
    seen.clear();
    gh_control.gh_local_input = [](int16_t k) { seen.push_back(k); };
    keyboard_.press(key::a);
    keyboard_.press(key::f5);
    gh_kernel();
    std::string sources;
    // The length is given because the text holds a zero byte, at which a plain string literal
    // would be cut off.
    EXPECT_EQ(ring_keys(&sources), std::string("a\0\x3F", 3));
    EXPECT_EQ(sources, "111");
    EXPECT_TRUE(sysop_key);
    EXPECT_EQ(seen, (std::vector<int16_t>{static_cast<int16_t>(key::a), static_cast<int16_t>(key::f5)}));
}

// The callback and the sysop keys come before the check of this bit, so it blocks nothing but the
// entry into the ring.
TEST_F(InputTest, DisableBit20KeepsLocalKeysOutOfTheRingButTheDoorStillSeesThem) {
    static int seen = 0;
    seen = 0;
    gh_control.gh_local_input = [](int16_t) { ++seen; };
    gh_control.gh_disable = GH_DISABLE_LOCALKEYS;
    keyboard_.press(key::a);
    gh_kernel();
    EXPECT_EQ(ring_keys(), "");
    EXPECT_EQ(seen, 1);
    keyboard_.press(key::alt_k);
    gh_kernel();
    EXPECT_FALSE(gh_control.gh_user_keyboard_on) << "hot keys still work";
}

// Source marks are kept per slot, so "100" is one local key followed by two from the caller, while
// sysop_key has gone back to false with the caller's input.
TEST_F(InputTest, CallerCharactersEnterTheRingAsTheCallers) {
    keyboard_.press(key::a);
    gh_kernel();
    line_->type("hi");
    gh_kernel();
    std::string sources;
    EXPECT_EQ(ring_keys(&sources), "ahi");
    EXPECT_EQ(sources, "100");
    EXPECT_FALSE(sysop_key);
}

// Only the sysop's ESC ends a chat; the caller's goes into the ring and leaves the chat running.
TEST_F(InputTest, EscapeFromTheCallerIsAnOrdinaryKeyEvenInAChat) {
    gh_control.gh_chat_active = TRUE;
    line_->type("\x1b");
    gh_kernel();
    EXPECT_TRUE(gh_control.gh_chat_active);
    EXPECT_EQ(ring_keys(), "\x1b");
}

// Both letters count in either case, and Ctrl-C, Ctrl-K and Ctrl-X are recorded as 's' too. A null
// from_caller marks a row that is pressed on the sysop's keyboard.
TEST_F(InputTest, StopAndPauseKeysAreRecordedFromEitherSide) {
    struct Case {
        const char *from_caller;
        uint16_t from_sysop;
        char expected;
    };
    for (const auto &c : {Case{"s", 0, 's'}, Case{"S", 0, 's'}, Case{"\x03", 0, 's'},
                          Case{"\x0b", 0, 's'}, Case{"\x18", 0, 's'}, Case{"p", 0, 'p'},
                          Case{"P", 0, 'p'}, Case{nullptr, key::s, 's'},
                          Case{nullptr, key::p, 'p'}, Case{nullptr, key::ctrl_c, 's'}}) {
        // Cleared for each row, since several neighbours expect the same letter and a key that was
        // missed would otherwise pass on the old value.
        _last_control_key = 0;
        if (c.from_caller)
            line_->type(c.from_caller);
        else
            keyboard_.press(c.from_sysop);
        gh_kernel();
        EXPECT_EQ(_last_control_key, c.expected) << (c.from_caller ? c.from_caller : "local");
    }
    _last_control_key = 0;
    line_->type("x");
    keyboard_.press(key::f5);  // its scan code is not a plain character
    gh_kernel();
    EXPECT_EQ(_last_control_key, 0);
}

class SmallRingTest : public SessionTest {
protected:
    SmallRingTest() : SessionTest(TestSessionOptions{.in_buf_size = 4}) {}
};

// Equal head and tail mean an empty ring, so one slot stays unused and 4 slots hold 3 keys. The
// rest must stay in the serial ring until there is room.
TEST_F(SmallRingTest, CallerKeysWaitInTheSerialRingWhileTheInputRingIsFull) {
    line_->type("abcdef");
    gh_kernel();
    EXPECT_EQ(ring_keys(), "abc") << "a ring of 4 slots holds 3 keys";
    std::string got;
    // ring_keys() above only looked, so a, b and c are still there to be read. Once the ring is
    // empty, another run brings over what is waiting on the line.
    for (int i = 0; i < 6; ++i) {
        if (b_head == b_tail) gh_kernel();
        got += static_cast<char>(get_char());
    }
    EXPECT_EQ(got, "abcdef") << "nothing the caller typed was lost";
}

// ---- Status line refresh ----

class RefreshTest : public LocalSessionTest {
protected:
    // The status line and its callback must be set before the page is selected. The first clear()
    // drops what an earlier test left; the second drops what this setup recorded, so each test
    // starts with an empty list.
    RefreshTest() {
        ops.clear();
        gh_control.gh_status_on = TRUE;
        current_status_function = [](uint8_t op) { ops.push_back(op); };
        gh_set_statusline(0);
        kernel_start(clock().seconds());
        ops.clear();
    }
    // Static because the callback cannot capture the fixture.
    static inline std::vector<int> ops;
};

// After 34 s without a change nothing is drawn. The later runs use run_after(0), so a redraw there
// cannot come from passing time, and the unchanged run between the two changes adds none.
TEST_F(RefreshTest, RedrawsWhenWhatItShowsChangesNotOnATimer) {
    run_after(4);
    run_after(30);
    EXPECT_TRUE(ops.empty());  // nothing it shows has changed
    gh_control.user_security = 77;
    run_after(0);
    EXPECT_EQ(ops, std::vector<int>{10});
    run_after(0);
    gh_control.user_wantchat = TRUE;
    run_after(0);
    EXPECT_EQ(ops, (std::vector<int>{10, 10}));
}

TEST_F(RefreshTest, FlagKeysAndTheMinuteRefreshAtOnce) {
    keyboard_.press(key::alt_n);
    gh_kernel();
    EXPECT_EQ(ops, std::vector<int>{10});
    // Brings the next minute forward to one second from now, so it falls due without waiting 60 s.
    next_minute = clock().seconds() + 1;
    run_after(1);  // nothing else changed
    EXPECT_EQ(ops.size(), 2u) << "the minute forces a refresh";
}

// Position, attribute and window are set apart from the redraw and read back after it: the door
// must find its cursor at 5,7 and its window ending at row 23 as if nothing had been drawn.
TEST_F(RefreshTest, RefreshRestoresTheCallersWindowAndCursor) {
    phys_gotoxy(5, 7);
    phys_setattrib(0x1E);
    gh_control.sysop_next = TRUE;  // a flag it shows changes: it is redrawn
    run_after(1);
    ASSERT_EQ(ops, std::vector<int>{10});
    phys_text_info info{};
    phys_gettextinfo(&info);
    EXPECT_EQ(info.winbottom, 23);
    EXPECT_EQ(info.curx, 5);
    EXPECT_EQ(info.cury, 7);
    EXPECT_EQ(info.attrib, 0x1E);
}

// The request gives the page's own op, 0, and not the refresh op 10. The flag is cleared
// afterwards, so one request leads to one redraw.
TEST_F(RefreshTest, UpdateNowRedrawsTheCurrentPage) {
    gh_control.gh_update_status_now = TRUE;
    gh_kernel();
    EXPECT_EQ(ops, std::vector<int>{0});
    EXPECT_FALSE(gh_control.gh_update_status_now);
}

// F10 selects page 8, where neither the key nor the ten seconds lead to a call. Page 3 does ask: a
// refresh op is the page number plus 10, hence 13.
TEST_F(RefreshTest, NoRefreshWhileOffOrOnAnotherPage) {
    keyboard_.press(key::f10);
    gh_kernel();
    run_after(10);
    EXPECT_TRUE(ops.empty());
    gh_set_statusline(3);
    ops.clear();
    run_after(10);
    EXPECT_EQ(ops, std::vector<int>{13}) << "the personality is asked; the standard one draws nothing";
}

TEST_F(RefreshTest, SwitchingTheStatusLineOnSelectsPageZero) {
    gh_set_statusline(7);
    ops.clear();
    gh_control.gh_status_on = FALSE;
    // The kernel compares the flag from run to run, so it needs this run to see it off. Without it
    // the flag would look as if it had been on all along and the page would stay at 7.
    gh_kernel();
    gh_control.gh_status_on = TRUE;
    gh_kernel();
    EXPECT_EQ(status_line, 0);
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.front(), 0);
}

// ---- Re-entry and the door's kernel callback ----

using ReentryTest = LocalSessionTest;

// Without the guard the callback and the kernel would call each other without end. Two outer runs
// give exactly two calls, which also shows that the guard is released after the first.
TEST_F(ReentryTest, NestedRunsReturnAtOnce) {
    static int calls = 0;
    calls = 0;
    gh_control.gh_ker_exec = [] {
        ++calls;
        gh_kernel();  // nested: returns at once
    };
    gh_kernel();
    gh_kernel();
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(kernal_active);
}

// The minute goes from 3 to 2 and its warning reaches the callback, which prints while the kernel
// is still active. A nested run would raise the difference to 2.
TEST_F(ReentryTest, OutputFromTheMessageCallbackRunsNoNestedKernel) {
    static int runs = 0;
    runs = 0;
    gh_control.gh_ker_exec = [] { ++runs; };
    gh_control.gh_time_msg_func = [](char *m) { gh_disp_str(m); };
    gh_control.user_timelimit = 3;
    int before = runs;
    run_after(60);
    EXPECT_EQ(runs - before, 1);
}

TEST_F(ReentryTest, LastKernelTakesTheTickCount) {
    clock().advance_ticks(1234);
    gh_kernel();
    EXPECT_EQ(_last_kernel, clock().ticks());
}

// While _starting is set the run returns before it reaches the door's callback; the same call
// works again once the flag is cleared.
TEST_F(ReentryTest, KernelDoesNothingWhileSessionStartRuns) {
    static int calls = 0;
    calls = 0;
    gh_control.gh_ker_exec = [] { ++calls; };
    _starting = TRUE;
    gh_kernel();
    _starting = FALSE;
    EXPECT_EQ(calls, 0);
    gh_kernel();
    EXPECT_EQ(calls, 1);
}

// Alt-D ends the session in the middle of the key handling, so the run must stop there: the second
// key stays queued, the end is recorded once and the guard is still released.
TEST_F(ReentryTest, RunStopsOnceTheSessionHasEnded) {
    keyboard_.press(key::alt_d);
    keyboard_.press(key::a);
    gh_kernel();
    EXPECT_EQ(end_record.calls, 1);
    EXPECT_EQ(keyboard_.waiting(), 1u) << "keys after the end are left alone";
    EXPECT_FALSE(kernal_active);
}

}  // namespace
}  // namespace gh::test
