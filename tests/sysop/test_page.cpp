// test_page.cpp: paging the sysop: the paging hours, the reason field, the rings, the log
// lines, and a page answered with the chat key.
//
// Time is the fake clock's, read in UTC (the fixture sets TZ). The rings' ticks move through
// the kernel's gh_ker_exec hook, so no test waits for a real second. The sysop's keys come
// from a scripted console, read by the kernel as the sysop's keyboard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "gatehouse.h"
#include "log/log.h"
#include "platform/console.h"
#include "screen/phys.h"
#include "support/test_session.h"
#include "sysop/chat.h"
#include "sysop/page.h"
#include "terminal/input.h"
#include "support/scripted_console.h"

namespace {

using gh::test::TestSession;
using gh::test::TestSessionOptions;

constexpr std::time_t kMonday = 1766361600;  // 2025-12-22 00:00:00 UTC, a Monday
// A key is one word with the scan code in the high byte and the character in the low byte. Alt-C
// has no character, so its low byte is 0, while ESC carries 0x1B. The plain letters scripted later
// have a zero high byte.
constexpr uint16_t kAltC = 0x2E00;
constexpr uint16_t kEsc = 0x011B;

// Gives the session's start time from a time of day. at(16, 59) is kMonday + 57600 + 3540, which
// reads as 16:59 only while TZ is UTC, so the fixture's SetUp has to run first.
std::time_t at(int hour, int minute) { return kMonday + hour * 3600 + minute * 60; }


// Log messages written through the log hook, by number.
std::vector<int16_t> logged;
int16_t record_log(int16_t n) {
    logged.push_back(n);
    return TRUE;
}

// Holds what one kernel run does in the current test. gh_ker_exec is given the plain function
// below, so a test can swap in a lambda with captures here without touching gh_ker_exec, and an
// empty hook makes the run do nothing.
std::function<void()> kernel_hook;
void run_kernel_hook() {
    if (kernel_hook) kernel_hook();
}

const std::string kPaging = "\n\rPaging system operator for chat";
const std::string kNoResponse = " No response.\n\r\n\r";
const std::string kNoSysop = "\n\rSorry, the system operator is not available at this time.\n\r";

int count_of(const std::string &text, char c) {
    int n = 0;
    for (char x : text) n += x == c;
    return n;
}

// Keeps the process-wide state of a paging test: TZ, the recorded log numbers and the hooks. The
// session itself is a local of each test body, so it is built after SetUp and is gone again before
// TearDown.
class Paging : public ::testing::Test {
protected:
    void SetUp() override {
        const char *tz = std::getenv("TZ");
        saved_tz_ = tz ? tz : "";
        // An unset TZ and an empty one both leave saved_tz_ empty, so this flag is what tells
        // TearDown whether to set the variable again or to remove it.
        had_tz_ = tz != nullptr;
        setenv("TZ", "UTC", 1);
        // The C library may keep the zone it read earlier, so a changed TZ needs tzset before
        // local times follow it. TearDown repeats the call for the same reason.
        tzset();
        logged.clear();
    }
    void TearDown() override {
        // The hook's lambda refers to a session, and in some tests to other locals, that ended
        // with the test body. Dropping it here keeps a later kernel run from calling into them.
        kernel_hook = nullptr;
        _log_wrt = nullptr;
        if (had_tz_)
            setenv("TZ", saved_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // A session at the given time of day, paging hours start-end, the log hook recording,
    // and every kernel run moving the clock on by ticks_per_run.
    static void start(TestSession &s, int start_min, int end_min, uint32_t ticks_per_run = 19) {
        gh_control.gh_pagestartmin = static_cast<int16_t>(start_min);
        gh_control.gh_pageendmin = static_cast<int16_t>(end_min);
        gh_control.gh_inactivity = 0;
        _log_wrt = record_log;
        gh_control.key_chat = kAltC;  // as the standard personality sets it
        gh_control.gh_ker_exec = run_kernel_hook;
        // The session is captured by reference and must outlive the hook's use. A ring waits for
        // ticks of the fake clock, so without this advance the wait would make no progress.
        kernel_hook = [&s, ticks_per_run] { s.clock().advance_ticks(ticks_per_run); };
    }

    std::string saved_tz_;
    bool had_tz_ = false;
};

// ---- The paging hours ----

struct HoursCase {
    int m, start, end;
    bool open;
};

class PageHours : public ::testing::TestWithParam<HoursCase> {};

// The end minute is already closed: 1019 is inside 540-1020 and 1020 is not. When start is above
// end the range wraps, so 1320-120 holds 1410 (23:30) and 119 (01:59), but not 120 or 720.
TEST_P(PageHours, StartIncludedEndExcludedAcrossMidnightToo) {
    const HoursCase &c = GetParam();
    EXPECT_EQ(page_hours_open(c.m, c.start, c.end), c.open)
        << c.m << " in " << c.start << "-" << c.end;
}

// Equal start and end mean closed all day, not open all day. A wrapping test of "from start or
// before end" would accept any minute for 600-600, so equality has to be told apart. The full day
// is written 0-1440.
INSTANTIATE_TEST_SUITE_P(
    Hours, PageHours,
    ::testing::Values(HoursCase{16 * 60 + 59, 540, 1020, true}, HoursCase{17 * 60, 540, 1020, false},
                      HoursCase{9 * 60, 540, 1020, true}, HoursCase{8 * 60 + 59, 540, 1020, false},
                      HoursCase{23 * 60 + 30, 1320, 120, true}, HoursCase{1 * 60 + 59, 1320, 120, true},
                      HoursCase{2 * 60, 1320, 120, false}, HoursCase{12 * 60, 1320, 120, false},
                      HoursCase{22 * 60, 1320, 120, true}, HoursCase{0, 1440, 1440, false},
                      HoursCase{600, 600, 600, false}, HoursCase{0, 0, 1440, true}));

// In the cases below, okaytopage 2 follows the hours, 1 rings even with the hours closed
// (1440-1440), and 0 refuses even with the hours open all day (0-1440).
struct PageAtCase {
    const char *name;
    int hour, minute;
    int start, end;
    char okaytopage;
    bool rings;
};

// Paging already derives from ::testing::Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second Test base.
class PageAt : public Paging, public ::testing::WithParamInterface<PageAtCase> {};

TEST_P(PageAt, RingsOnlyWhenTheSysopIsAvailable) {
    const PageAtCase &c = GetParam();
    TestSession s({.start = at(c.hour, c.minute)});
    start(s, c.start, c.end);
    gh_control.gh_okaytopage = c.okaytopage;
    gh_control.gh_page_len = 1;
    // When the page rings, the first Enter ends the reason and the second answers the prompt after
    // the rings. When it is refused no reason is asked for: the letters are ignored and the first
    // Enter answers the prompt.
    s.type("why\r\r");
    gh_page();
    const std::string sent = s.sent();
    EXPECT_EQ(sent.find(kPaging) != std::string::npos, c.rings);
    EXPECT_EQ(sent.find(kNoSysop) != std::string::npos, !c.rings);
    EXPECT_EQ(gh_control.user_wantchat != 0, c.rings);
    // The unary plus promotes the field to int, so a failure prints a number and not a character.
    EXPECT_EQ(+gh_control.user_numpages, c.rings ? 1 : 0);
    EXPECT_EQ(logged.size(), c.rings ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Times, PageAt,
    ::testing::Values(PageAtCase{"LastMinuteOfDayHours", 16, 59, 540, 1020, 2, true},
                      PageAtCase{"EndOfDayHours", 17, 0, 540, 1020, 2, false},
                      PageAtCase{"StartOfDayHours", 9, 0, 540, 1020, 2, true},
                      PageAtCase{"LateEvening", 23, 30, 1320, 120, 2, true},
                      PageAtCase{"JustBeforeTwo", 1, 59, 1320, 120, 2, true},
                      PageAtCase{"Two", 2, 0, 1320, 120, 2, false},
                      PageAtCase{"Noon", 12, 0, 1320, 120, 2, false},
                      PageAtCase{"DefaultHoursNever", 12, 0, 1440, 1440, 2, false},
                      PageAtCase{"AlwaysWhateverTheHours", 12, 0, 1440, 1440, 1, true},
                      PageAtCase{"NeverWhateverTheHours", 12, 0, 0, 1440, 0, false}),
    [](const auto &info) { return info.param.name; });

// ---- Not available ----

TEST_F(Paging, NotAvailableWaitsForEnterOrLineFeedAndRestoresTheColour) {
    TestSession s({.start = at(12, 0)});
    start(s, 1440, 1440);
    gh_set_attrib(0x03);
    // Setting the colour may itself send bytes to the caller, so they are dropped here and sent()
    // then holds the output of gh_page alone.
    s.clear_sent();
    s.type("xy\n");
    gh_page();
    const std::string sent = s.sent();
    EXPECT_NE(sent.find(kNoSysop + "Press [Enter] to continue"), std::string::npos);
    EXPECT_EQ(b_head, b_tail);  // x and y were read and ignored, the line feed answered
    EXPECT_EQ(+gh_control.gh_cur_attrib, 0x03);
    EXPECT_TRUE(logged.empty());
    EXPECT_FALSE(gh_control.user_wantchat);
}

// ---- The reason ----

TEST_F(Paging, BlankReasonCancelsSilently) {
    TestSession s({.start = at(10, 0)});
    start(s, 540, 1020);
    gh_set_attrib(0x03);
    // One Enter is all the input there is, so a cancelled page must return without asking for a
    // second one.
    s.type("\r");
    gh_page();
    EXPECT_EQ(s.sent().find("Paging"), std::string::npos);
    EXPECT_TRUE(logged.empty());
    EXPECT_FALSE(gh_control.user_wantchat);
    EXPECT_EQ(+gh_control.user_numpages, 0);
    EXPECT_EQ(+gh_control.gh_cur_attrib, 0x03);
}

struct FrameCase {
    const char *name;
    TestSessionOptions caller;
    std::string frame;  // the frame as sent
};

class ReasonFrame : public Paging, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(ReasonFrame, IsDrawnForTheCallersTerminal) {
    TestSessionOptions o = GetParam().caller;
    o.start = at(10, 0);
    TestSession s(o);
    start(s, 540, 1020);
    s.type("\r");
    gh_page();
    const std::string sent = s.sent();
    EXPECT_NE(sent.find("               Why would you like to chat? (Blank line to cancel)\n\r"),
              std::string::npos);
    EXPECT_NE(sent.find(GetParam().frame + "]\n\r "), std::string::npos);
}

// Each frame is 77 line characters between brackets, the same 77 the reason field accepts. The
// Avatar form sends the line character once with a repeat count, and 0x4D is 77. Ansi uses the
// session's default options, and the others switch ansi off.
INSTANTIATE_TEST_SUITE_P(
    Terminals, ReasonFrame,
    ::testing::Values(FrameCase{"Ansi", {}, "\x1b[37m[" + std::string(77, '\xC4')},
                      FrameCase{"Avatar", {.ansi = false, .avatar = true},
                                "\x16\x01\x0F[\x19\xC4\x4D"},
                      FrameCase{"Plain", {.ansi = false}, "[" + std::string(77, '-')}),
    [](const auto &info) { return info.param.name; });

TEST_F(Paging, PlainCallerGetsNoColourChanges) {
    TestSession s({.ansi = false, .start = at(10, 0)});
    start(s, 540, 1020);
    gh_control.gh_page_len = 1;
    s.type("hi\r\r");
    gh_page();
    EXPECT_EQ(s.sent().find('\x1b'), std::string::npos);
    EXPECT_NE(s.sent().find(kPaging), std::string::npos);
}

// Of the 80 letters typed the first 77 are kept and the last three are lost, without disturbing
// the Enter that follows. The second page in the same session shows that a new reason replaces the
// old one: "abc", backspace, "d" gives "abd".
TEST_F(Paging, ReasonTakesSeventySevenCharactersAndBackspaceEdits) {
    TestSession s({.start = at(10, 0)});
    start(s, 540, 1020);
    gh_control.gh_page_len = 0;
    s.type(std::string(80, 'a') + "\r\r");
    gh_page();
    EXPECT_EQ(std::string(gh_control.user_reasonforchat), std::string(77, 'a'));

    s.type("abc\bd\r\r");
    gh_page();
    EXPECT_STREQ(gh_control.user_reasonforchat, "abd");
}

// ---- Ringing and no answer ----

TEST_F(Paging, UnansweredPageRingsOnceASecondThenSaysNoResponse) {
    TestSession s({.start = at(10, 0)});
    gh::test::ScriptedConsole console;
    gh::platform::set_console(&console);
    start(s, 540, 1020);
    // Four ticks a kernel run, and the ticks from the announcement to "No response" noted:
    // each ring lasts at least its 19 ticks.
    uint32_t rings_start = 0, rings_end = 0;
    kernel_hook = [&] {
        s.clock().advance_ticks(4);
        const std::string sent = s.sent();
        if (rings_start == 0 && sent.find(kPaging) != std::string::npos)
            rings_start = s.clock().ticks();
        if (rings_end == 0 && sent.find(kNoResponse) != std::string::npos)
            rings_end = s.clock().ticks();
    };
    gh_control.gh_page_len = 3;
    gh_set_attrib(0x03);
    s.type("Need help with uploads\r\r");
    gh_page();
    const uint32_t ticks = rings_end - rings_start;
    const std::string sent = s.sent();

    const auto paging = sent.find(kPaging);
    ASSERT_NE(paging, std::string::npos);
    const std::string after = sent.substr(paging + kPaging.size());
    // rfind with position 0 can match only at the start, so this is a prefix test: the rings must
    // follow the announcement at once, with nothing sent in between.
    EXPECT_EQ(after.rfind(".\x07.\x07.\x07" + kNoResponse + "Press [Enter] to continue\n\r\n\r", 0),
              0u)
        << after;
    EXPECT_EQ(console.bells, 3);
    EXPECT_GE(ticks, 3u * 19u);
    // With steps of 4 ticks a ring can overrun its 19 by up to one step, so three rings take at
    // most 3 * 23 = 69 ticks. The extra 8 are two more steps, for noting the start and the end
    // late.
    EXPECT_LE(ticks, 3u * (19u + 4u) + 8u);
    EXPECT_STREQ(gh_control.user_reasonforchat, "Need help with uploads");
    EXPECT_TRUE(gh_control.user_wantchat);  // stays visible until a chat takes place
    EXPECT_EQ(+gh_control.user_numpages, 1);
    // The braces make a vector of one element, the number 8, and not eight zeros. This is the
    // entry each page that rings leaves, answered or not.
    EXPECT_EQ(logged, std::vector<int16_t>{8});
    EXPECT_EQ(+gh_control.gh_cur_attrib, 0x03);
}

TEST_F(Paging, ZeroDurationIsLoggedAndAnnouncedThenNoResponse) {
    TestSession s({.start = at(10, 0)});
    start(s, 540, 1020);
    gh_control.gh_page_len = 0;
    s.type("x\r\r");
    gh_page();
    const std::string sent = s.sent();
    EXPECT_NE(sent.find(kPaging + kNoResponse), std::string::npos);
    EXPECT_EQ(logged, std::vector<int16_t>{8});
    EXPECT_EQ(+gh_control.user_numpages, 1);
}

TEST_F(Paging, DurationsAbove127SecondsRingInFull) {
    TestSession s({.start = at(10, 0)});
    start(s, 540, 1020);
    // Where char is signed, 200 is stored as -56. Ringing 200 times therefore needs the length
    // read back as an unsigned byte.
    gh_control.gh_page_len = static_cast<char>(200);
    s.type("x\r\r");
    gh_page();
    const std::string sent = s.sent();
    EXPECT_EQ(count_of(sent.substr(sent.find(kPaging)), '\x07'), 200);
}

TEST_F(Paging, PagesAreCounted) {
    TestSession s({.start = at(10, 0)});
    start(s, 540, 1020);
    gh_control.gh_page_len = 1;
    // Both pages are typed ahead. The second call finds "two" still waiting, so the first one may
    // take no more than its reason and one Enter.
    s.type("one\r\rtwo\r\r");
    gh_page();
    gh_page();
    EXPECT_EQ(+gh_control.user_numpages, 2);
    EXPECT_EQ(logged, (std::vector<int16_t>{8, 8}));
}

TEST_F(Paging, StatusLinePageIsSwitchedWhenAsked) {
    TestSession s({.status_line = true, .start = at(10, 0)});
    start(s, 540, 1020);
    gh_set_statusline(0);
    gh_control.gh_page_len = 1;
    gh_control.gh_page_statusline = 7;
    s.type("x\r\r");
    gh_page();
    EXPECT_EQ(gh_control.gh_current_statusline, 7);

    // -1 leaves the status line alone.
    gh_set_statusline(0);
    gh_control.gh_page_statusline = -1;
    s.type("x\r\r");
    gh_page();
    EXPECT_EQ(gh_control.gh_current_statusline, 0);
}

// ---- Answered with the chat key ----

TEST_F(Paging, ChatKeyDuringTheRingsStartsTheChatAndEndsThePage) {
    TestSession s({.start = at(10, 0)});
    gh::test::ScriptedConsole console;
    gh::platform::set_console(&console);
    start(s, 540, 1020);
    gh_control.gh_page_len = 5;
    gh_set_attrib(0x03);
    // No second Enter is typed: an answered page ends without the "Press [Enter]" prompt, and
    // waiting for one here would find no input.
    s.type("Hello\r");

    // The sysop answers during the second ring, types, and ends the chat with ESC.
    enum class Step { ringing, chatting, ended } step = Step::ringing;
    kernel_hook = [&] {
        s.clock().advance_ticks(19);
        const std::string sent = s.sent();
        const auto paging = sent.find(kPaging);
        // The second dot marks the second ring. Counting starts at the announcement, so dots sent
        // earlier on the screen don't matter.
        if (step == Step::ringing && paging != std::string::npos &&
            count_of(sent.substr(paging), '.') == 2) {
            console.keys = {kAltC, 'H', 'i'};
            step = Step::chatting;
        } else if (step == Step::chatting && gh_control.gh_chat_active && console.keys.empty() &&
                   b_head == b_tail && sent.find("Hi") != std::string::npos) {
            // ESC is held back until the chat is active, the scripted keys are used up, the input
            // ring is empty and "Hi" has been sent. Given together with the letters, it could end
            // the chat before they were shown.
            console.keys = {kEsc};
            step = Step::ended;
        }
    };
    gh_page();
    const std::string sent = s.sent();
    const std::string after = sent.substr(sent.find(kPaging) + kPaging.size());
    EXPECT_EQ(step, Step::ended);
    EXPECT_TRUE(chatted);
    EXPECT_FALSE(gh_control.user_wantchat);
    // Two dots and bells, the chat, then one more dot and no bell.
    EXPECT_EQ(after.rfind(".\x07.\x07", 0), 0u) << after;
    EXPECT_NE(after.find("\n\rThe system operator has placed you in chat mode to talk with you:"),
              std::string::npos);
    EXPECT_NE(after.find("Hi"), std::string::npos);
    const auto ended = after.find("\n\rChat mode ended.\n\r\n\r");
    ASSERT_NE(ended, std::string::npos);
    EXPECT_EQ(count_of(after.substr(ended), '.'), 2);  // "ended." and the further dot
    EXPECT_EQ(count_of(after.substr(ended), '\x07'), 0);
    EXPECT_EQ(sent.find("No response"), std::string::npos);
    // Entry 8 is the page's own, as in the unanswered tests. Entries 9 and 10 appear only with a
    // chat, in that order. The extra parentheses keep the commas inside the braces from splitting
    // the macro's arguments.
    EXPECT_EQ(logged, (std::vector<int16_t>{8, 9, 10}));
    EXPECT_EQ(+gh_control.gh_cur_attrib, 0x03);
}

// With a length of 1 there is no later ring in which to notice the chat, so the answer has to be
// checked once more after the last ring, before "No response" is sent.
TEST_F(Paging, ChatKeyDuringTheLastRingStillAvoidsNoResponse) {
    TestSession s({.start = at(10, 0)});
    gh::test::ScriptedConsole console;
    gh::platform::set_console(&console);
    start(s, 540, 1020);
    gh_control.gh_page_len = 1;
    s.type("Hello\r");
    bool answered = false;
    kernel_hook = [&] {
        s.clock().advance_ticks(19);
        if (!answered && s.sent().find(kPaging + ".\x07") != std::string::npos) {
            // ESC waits directly behind the chat key, so the chat opens and closes within this
            // ring. The flag keeps the pair from being scripted again at the next kernel run.
            console.keys = {kAltC, kEsc};
            answered = true;
        }
    };
    gh_page();
    EXPECT_TRUE(answered);
    const std::string sent = s.sent();
    EXPECT_EQ(sent.find("No response"), std::string::npos);
    const auto ended = sent.find("Chat mode ended.");
    ASSERT_NE(ended, std::string::npos) << sent;
    EXPECT_EQ(count_of(sent.substr(ended), '.'), 1);  // no further dot
}

}  // namespace
