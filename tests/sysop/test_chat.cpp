// test_chat.cpp: the sysop chat: both sides in their colours, the word wrap at the 76th
// character, backspace and Enter, the time standing still, the callbacks and log lines, and
// the work buffer that cannot be had.
//
// The keys of both sides are put into the input ring before the chat starts, each tagged with
// its side, as the kernel tags them; a kernel hook ends the chat (as the sysop's ESC would)
// once every key has been taken. The bytes the caller received and the local screen are
// checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "gatehouse.h"
#include "log/log.h"
#include "platform/console.h"
#include "screen/phys.h"
#include "session/kernel.h"
#include "support/test_session.h"
#include "sysop/chat.h"
#include "terminal/input.h"
#include "support/failing_new.h"
#include "support/scripted_console.h"


namespace {

using gh::test::TestSession;
using gh::test::TestSessionOptions;

constexpr char kSysop = 1;
constexpr char kCaller = 0;
constexpr uint8_t kSysopColour = 0x0C;
constexpr uint8_t kCallerColour = 0x0F;
const std::string kBefore = "\n\rThe system operator has placed you in chat mode to talk with you:\n\r\n\r";
const std::string kAfter = "\n\rChat mode ended.\n\r\n\r";

std::vector<int16_t> logged;
int16_t record_log(int16_t n) {
    logged.push_back(n);
    return TRUE;
}

std::function<void()> kernel_hook;
void run_kernel_hook() {
    if (kernel_hook) kernel_hook();
}

void keys_from(char side, const std::string &keys) {
    for (char k : keys) add_to_buffer(k, side);
}

class Chat : public ::testing::Test {
protected:
    void SetUp() override {
        logged.clear();
        session_ = std::make_unique<TestSession>();
        gh_control.gh_inactivity = 0;
        _log_wrt = record_log;
        gh_control.gh_ker_exec = run_kernel_hook;
        // The chat ends once both sides have typed everything.
        kernel_hook = [] {
            if (b_head == b_tail) gh_control.gh_chat_active = FALSE;
        };
        phys_gotoxy(1, 1);
    }
    void TearDown() override {
        kernel_hook = nullptr;
        _log_wrt = nullptr;
        session_.reset();
    }

    // What the caller received between the opening and the closing message.
    std::string chat_bytes() const {
        const std::string sent = session_->sent();
        const auto from = sent.find(kBefore);
        const auto to = sent.rfind(kAfter);
        if (from == std::string::npos || to == std::string::npos) return "<no chat>";
        return sent.substr(from + kBefore.size(), to - from - kBefore.size());
    }
    // Row of the local screen where the chat's text begins (the opening message takes 3).
    static std::string chat_row(int n) { return TestSession::screen_row(3 + n); }

    std::unique_ptr<TestSession> session_;
};

// ---- Word wrap ----

TEST_F(Chat, WordCrossingThe76thColumnMovesToTheNextLine) {
    keys_from(kCaller, std::string(72, 'a') + " word next");
    gh_chat();
    // The 76th character is the 'r': "wor" is blanked and written again on the next line.
    const std::string wrapped = std::string(72, 'a') + " wor" + "\b\b\b   " + "\n\r" + "wor" +
                                "d next";
    EXPECT_NE(chat_bytes().find(wrapped), std::string::npos) << chat_bytes();
    EXPECT_EQ(chat_row(1), std::string(72, 'a') + std::string(8, ' '));
    EXPECT_EQ(chat_row(2).substr(0, 10), "word next ");
}

TEST_F(Chat, WordOfSeventyLettersIsNotMoved) {
    keys_from(kCaller, std::string(80, 'b'));
    gh_chat();
    EXPECT_NE(chat_bytes().find(std::string(76, 'b') + "\n\r" + "bbbb"), std::string::npos);
    EXPECT_EQ(chat_bytes().find('\b'), std::string::npos);
    EXPECT_EQ(chat_row(1), std::string(76, 'b') + "    ");
    EXPECT_EQ(chat_row(2).substr(0, 5), "bbbb ");
}

TEST_F(Chat, SpaceAsThe76thCharacterBreaksTheLinePlainly) {
    keys_from(kCaller, std::string(75, 'c') + " d");
    gh_chat();
    EXPECT_NE(chat_bytes().find(std::string(75, 'c') + " \n\rd"), std::string::npos);
    EXPECT_EQ(chat_row(2).substr(0, 2), "d ");
}

TEST_F(Chat, ShortWordsWrapAndTypingGoesOnAfterTheMovedWord) {
    std::string typed = "xy";
    while (typed.size() < 150) typed += "ab cd ";
    keys_from(kCaller, typed);
    gh_chat();
    // Column 76 of "xyab cd ab cd ..." falls on the second letter of a word: "ab" moves.
    EXPECT_NE(chat_bytes().find("ab\b\b  \n\rab"), std::string::npos) << chat_bytes();
    EXPECT_EQ(chat_row(1).substr(70, 10), " cd       ");
    EXPECT_EQ(chat_row(2).rfind("ab cd ab cd", 0), 0u);
}

TEST_F(Chat, EnterStartsANewLineAndTheCountAgain) {
    keys_from(kCaller, "hello\r" + std::string(76, 'e') + "f");
    gh_chat();
    EXPECT_NE(chat_bytes().find("hello\n\r" + std::string(76, 'e') + "\n\rf"), std::string::npos);
    EXPECT_EQ(chat_row(1).substr(0, 6), "hello ");
    EXPECT_EQ(chat_row(2), std::string(76, 'e') + "    ");
}

TEST_F(Chat, BackspaceErasesAndShortensWordAndLine) {
    // At the start of a line it still sends 08 20 08.
    keys_from(kSysop, "\b" + std::string(72, 'a') + " wx\bor" + "d");
    gh_chat();
    const std::string bytes = chat_bytes();
    EXPECT_EQ(bytes.rfind("\b \b", 0), 0u) << bytes;
    // "wx", backspace, "or": the word is "wor" when the 76th character arrives.
    EXPECT_NE(bytes.find("wx\b \bor\b\b\b   \n\rword"), std::string::npos) << bytes;
}

// ---- The two sides ----

TEST_F(Chat, EachSideTypesInItsColourWithOneChangePerSwitch) {
    keys_from(kSysop, "a");
    keys_from(kCaller, "bc");
    keys_from(kSysop, "d");
    gh_chat();
    const std::string bytes = chat_bytes();
    EXPECT_EQ(bytes.substr(0, bytes.find('d') + 1), "a\x1b[37mbc\x1b[31md");
    EXPECT_EQ(TestSession::attr_at(4, 1), kSysopColour);
    EXPECT_EQ(TestSession::attr_at(4, 2), kCallerColour);
    EXPECT_EQ(TestSession::attr_at(4, 3), kCallerColour);
    EXPECT_EQ(TestSession::attr_at(4, 4), kSysopColour);
    EXPECT_EQ(chat_row(1).substr(0, 4), "abcd");
}

TEST_F(Chat, CallersEscapeIsNotShownAndDoesNotEndTheChat) {
    keys_from(kCaller, "x\x1by");
    gh_chat();
    EXPECT_EQ(chat_bytes().find('\x1b' + std::string("y")), std::string::npos);
    EXPECT_EQ(chat_row(1).substr(0, 3), "xy ");
}

TEST_F(Chat, OtherControlCharactersAreNotShown) {
    keys_from(kCaller, std::string("p\x01\x07\x0bq"));
    gh_chat();
    EXPECT_EQ(chat_row(1).substr(0, 3), "pq ");
}

TEST_F(Chat, SysopFunctionKeyShowsItsScanCode) {
    session_->local_key(0x3C00);  // F2: 0, then scan code 0x3C ('<')
    gh_chat();
    EXPECT_EQ(chat_row(1).substr(0, 2), "< ");
}

// ---- Start and end ----

TEST_F(Chat, OpensAndClosesWithItsMessagesLogLinesAndColour) {
    gh_set_attrib(0x03);
    gh_control.user_wantchat = TRUE;
    chatted = FALSE;
    keys_from(kCaller, "hi");
    gh_chat();
    const std::string sent = session_->sent();
    EXPECT_NE(sent.find("\x1b[1;31m" + kBefore), std::string::npos);
    EXPECT_NE(sent.find(kAfter), std::string::npos);
    EXPECT_EQ(logged, (std::vector<int16_t>{9, 10}));
    EXPECT_TRUE(chatted);
    EXPECT_FALSE(gh_control.user_wantchat);
    EXPECT_FALSE(gh_control.gh_chat_active);
    EXPECT_EQ(+gh_control.gh_cur_attrib, 0x03);
}

TEST_F(Chat, NoTextsMeansNothingShown) {
    gh_control.gh_before_chat = nullptr;
    gh_control.gh_after_chat = nullptr;
    keys_from(kCaller, "z");
    gh_chat();
    EXPECT_EQ(session_->sent().find("chat mode"), std::string::npos);
    EXPECT_NE(session_->sent().find('z'), std::string::npos);
}

TEST_F(Chat, TimeStandsStillDuringTenMinutes) {
    int advanced = 0;
    kernel_hook = [&] {
        // Ten minutes pass in steps of 30 seconds once the chat loop runs.
        if (logged.empty() || !gh_control.gh_chat_active) return;
        if (advanced < 20) {
            session_->clock().advance(30);
            ++advanced;
        } else {
            gh_control.gh_chat_active = FALSE;
        }
    };
    gh_chat();
    EXPECT_EQ(advanced, 20);
    EXPECT_EQ(+gh_control.user_timelimit, 60);
}

// Callbacks record whether the kernel was told that one runs.
std::vector<std::string> calls;
void before_hook() { calls.push_back(_doing_cs_hook ? "before in hook" : "before"); }
void after_hook() { calls.push_back(_doing_cs_hook ? "after in hook" : "after"); }
void cancelling_hook() { gh_control.gh_chat_active = FALSE; }

TEST_F(Chat, CallbacksRunAroundTheChatAsHooks) {
    calls.clear();
    gh_control.gh_cbefore_chat = before_hook;
    gh_control.gh_cafter_chat = after_hook;
    keys_from(kCaller, "x");
    gh_chat();
    EXPECT_EQ(calls, (std::vector<std::string>{"before in hook", "after in hook"}));
    EXPECT_FALSE(_doing_cs_hook);
}

TEST_F(Chat, BeforeCallbackEndingTheChatLeavesNoTrace) {
    gh_set_attrib(0x03);
    gh_control.gh_cbefore_chat = cancelling_hook;
    gh_control.gh_cafter_chat = after_hook;
    calls.clear();
    session_->clear_sent();
    keys_from(kCaller, "x");
    gh_chat();
    EXPECT_EQ(session_->sent().find("chat mode"), std::string::npos);
    EXPECT_EQ(session_->sent().find('x'), std::string::npos);
    EXPECT_TRUE(logged.empty());
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(chatted);
}

TEST_F(Chat, NoWorkBufferMeansNoChat) {
    chatted = FALSE;
    gh_control.user_wantchat = TRUE;
    gh_control.gh_error = 0;
    gh::test::fail_next_nothrow_array_new();
    gh_chat();
    EXPECT_EQ(+gh_control.gh_error, GH_ERR_MEMORY);
    EXPECT_FALSE(chatted);
    EXPECT_TRUE(gh_control.user_wantchat);
    EXPECT_FALSE(gh_control.gh_chat_active);
    EXPECT_EQ(session_->sent(), "");
}

// ---- Started by the kernel's chat key ----


TEST_F(Chat, ChatKeyStartsItAndEscOrTheChatKeyEndsIt) {
    gh::test::ScriptedConsole console;
    gh::platform::set_console(&console);
    gh_control.key_chat = 0x2E00;  // as the standard personality sets it
    for (int end_key : {0x011B, 0x2E00}) {
        session_->clear_sent();
        int runs = 0;
        kernel_hook = [&] {
            if (gh_control.gh_chat_active && ++runs == 3) {
                session_->type("yo");
                console.keys.push_back('H');
            }
            if (gh_control.gh_chat_active && runs > 3 && b_head == b_tail &&
                session_->line()->pending_input() == 0)
                console.keys.push_back(end_key);
        };
        console.keys = {0x2E00};
        gh_kernel();
        EXPECT_FALSE(gh_control.gh_chat_active);
        const std::string bytes = chat_bytes();
        EXPECT_NE(bytes.find("yo"), std::string::npos) << end_key;
        EXPECT_NE(bytes.find('H'), std::string::npos) << end_key;
        EXPECT_EQ(b_head, b_tail);  // ESC and the chat key never reach the door's input
    }
    gh::platform::set_console(nullptr);
}

// The sysop's ESC read by the kernel run of the chat's own key poll ends the chat there and
// then: the chat does not wait for another event first (an attached console has no
// escape-sequence deadline to wake it).
TEST_F(Chat, TheSysopsEndKeyEndsTheChatWithoutWaitingForMore) {
    gh::test::ScriptedConsole console;
    gh::platform::set_console(&console);
    gh_control.gh_ker_exec = nullptr;  // no per-tick run to wake the wait
    gh_control.key_chat = 0x2E00;
    console.keys = {0x2E00, 'H'};
    // When the chat has shown 'H' and would wait, the sysop presses ESC.
    session_->clock().on_idle(
        [](void *ctx) { static_cast<gh::test::ScriptedConsole *>(ctx)->keys.push_back(0x011B); },
        &console);
    const uint64_t before = session_->clock().milliseconds();
    gh_kernel();
    EXPECT_FALSE(gh_control.gh_chat_active);
    EXPECT_NE(chat_bytes().find('H'), std::string::npos);
    EXPECT_LT(session_->clock().milliseconds() - before, 1000u) << "the chat waited after its end";
    gh::platform::set_console(nullptr);
}

}  // namespace
