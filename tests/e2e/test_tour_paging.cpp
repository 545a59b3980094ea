// test_tour_paging.cpp: the door's page command end to end: outside and inside the paging
// hours, a blank reason, an unanswered page with its log lines, and, in a remote session, a
// page the sysop answers with the chat key, followed by a chat whose colours and word wrap are
// read from both screens. Also the remote caller's side of the door: the closing window for
// ANSI callers, none for plain ones, and the errorlevel when the caller hangs up.
#include <chrono>
#include <string>
#include <vector>

#include "test_tour_fixture.h"

namespace gh::test {
namespace {

using namespace std::chrono_literals;

const std::string kNoSysop = "Sorry, the system operator is not available at this time.";
const std::string kWhy = "Why would you like to chat? (Blank line to cancel)";
const std::string kPaging = "Paging system operator for chat";

// A DORINFO1.DEF for John Smith of Springfield on the first port; graphics "1" is ANSI.
std::string dorinfo(const char *graphics) {
    return std::string("LAKESIDE BBS\r\nJANE\r\nDOE\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nJOHN\r\n"
                       "SMITH\r\nSPRINGFIELD\r\n") +
           graphics + "\r\n30\r\n45\r\n";
}

int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class TourPaging : public TourDoor {
protected:
    // The row of the sysop's screen that begins with text, or -1.
    int row_starting(Term t, const std::string &text) {
        auto &scr = session_->screen(t);
        for (int r = 0; r < scr.rows(); ++r)
            if (scr.row_text(r).rfind(text, 0) == 0) return r;
        return -1;
    }
};

TEST_F(TourPaging, OutsideThePagingHoursTheSysopIsNotAvailable) {
    auto &s = start(local_config(paging_hours("0:00 0:00")));
    ASSERT_TRUE(pass_welcome());
    s.type(Term::sysop, "p");
    ASSERT_TRUE(s.wait_for_text(Term::sysop, kNoSysop, kDefaultWait, 1));
    EXPECT_EQ(row(2), "Press [Enter] to continue");
    EXPECT_EQ(attr(1, 0), 0x0C);
    s.type(Term::sysop, "x");  // only Enter or line feed
    s.pump(300ms);
    EXPECT_EQ(row(1), kNoSysop);
    s.type(Term::sysop, "\n");
    ASSERT_TRUE(wait_menu());
    s.type(Term::sysop, "q");
    EXPECT_EQ(s.wait_exit(5s), 0);
    EXPECT_EQ(log_events(), (std::vector<std::string>{"Ada Lovelace entering door", "Exiting door"}));
}

TEST_F(TourPaging, BlankReasonGoesBackToTheMenu) {
    auto &s = start(local_config(paging_hours("0:00 24:00")));
    ASSERT_TRUE(pass_welcome());
    s.type(Term::sysop, "p");
    ASSERT_TRUE(s.wait_for_text(Term::sysop, kWhy, kDefaultWait, 0));
    EXPECT_EQ(row(0), std::string(15, ' ') + kWhy);
    // The input frame in the reason's colour: '[', 77 lines, ']'.
    std::string frame = "[";
    for (int i = 0; i < 77; ++i) frame += "─";
    EXPECT_EQ(row(1), frame + "]");
    EXPECT_EQ(attr(1, 0), 0x0F);
    s.press_enter(Term::sysop);
    ASSERT_TRUE(wait_menu());
    EXPECT_EQ(s.screen(Term::sysop).text().find(kPaging), std::string::npos);
    s.type(Term::sysop, "q");
    EXPECT_EQ(s.wait_exit(5s), 0);
    EXPECT_EQ(log_events(), (std::vector<std::string>{"Ada Lovelace entering door", "Exiting door"}));
}

TEST_F(TourPaging, UnansweredPageRingsLogsAndSaysNoResponse) {
    auto &s = start(local_config(paging_hours("0:00 24:00") + "PageDuration 2\r\n"));
    ASSERT_TRUE(pass_welcome());
    s.type(Term::sysop, "p");
    ASSERT_TRUE(s.wait_for_text(Term::sysop, kWhy));
    s.type(Term::sysop, "Need a hand with my upload\r");
    EXPECT_TRUE(s.wait_for_text(Term::sysop, "Need a hand with my upload", kDefaultWait, 2));
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "Press [Enter] to continue", 10s));
    const int r = row_starting(Term::sysop, kPaging);
    ASSERT_GE(r, 0) << s.dump();
    EXPECT_EQ(row(r), kPaging + ".. No response.");
    EXPECT_EQ(attr(r, 0), 0x0C);
    EXPECT_EQ(s.screen(Term::sysop).bells(), 2);
    // The sysop's status line shows that the caller wants a chat.
    EXPECT_TRUE(s.wait_for_text(Term::sysop, "[Want-Chat]", 5s, kStatusRow25));
    s.press_enter(Term::sysop);
    ASSERT_TRUE(wait_menu());
    s.type(Term::sysop, "q");
    EXPECT_EQ(s.wait_exit(5s), 0);
    EXPECT_EQ(log_events(),
              (std::vector<std::string>{"Ada Lovelace entering door", "User paging system operator",
                                        "Reason for chat: Need a hand with my upload",
                                        "Exiting door"}));
}

TEST_F(TourPaging, SysopAnswersWithTheChatKeyAndBothSidesChat) {
    write("DORINFO1.DEF", dorinfo("1"));
    auto &s = start(paging_hours("0:00 24:00") + "PageDuration 30\r\nInactivityTimeout 600\r\n",
                    PtySetup::remote);
    ASSERT_TRUE(pass_welcome(Term::caller));
    s.type(Term::caller, "p");
    // (The caller's terminal emulator takes the form feed for a line feed, so the question
    // is looked for where it is not wrapped: in the bytes, and on the sysop's screen.)
    ASSERT_TRUE(s.wait_for_raw(Term::caller, kWhy));
    ASSERT_TRUE(s.wait_for_text(Term::sysop, kWhy, kDefaultWait, 0));
    s.type(Term::caller, "Hello?\r");
    ASSERT_TRUE(s.wait_for_raw(Term::caller, kPaging + ".\x07"));

    // The sysop answers; the chat opens on both screens.
    s.press_alt(Term::sysop, 'c');
    ASSERT_TRUE(s.wait_for_text(Term::caller, "The system operator has placed you in chat mode"));
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "The system operator has placed you in chat mode"));
    s.type(Term::sysop, "Hi John");
    ASSERT_TRUE(s.wait_for_text(Term::caller, "Hi John"));
    s.press_enter(Term::sysop);
    // The caller types past the 76th column: the word that crosses it moves down.
    const std::string long_words = std::string(72, 'a') + " wrapped words";
    s.type(Term::caller, long_words);
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "wrapped words"));
    ASSERT_TRUE(s.wait_for_text(Term::caller, "wrapped words"));

    for (Term t : {Term::sysop, Term::caller}) {
        const char *side = t == Term::sysop ? "sysop's screen" : "caller's screen";
        auto &scr = s.screen(t);
        const int hi = row_starting(t, "Hi John");
        ASSERT_GE(hi, 0) << side << s.dump();
        EXPECT_EQ(scr.cell(hi, 0).pc_attribute(), 0x0C) << side;  // the sysop's colour
        const int typed = row_starting(t, std::string(72, 'a'));
        ASSERT_EQ(typed, hi + 1) << side;
        EXPECT_EQ(scr.row_text(typed), std::string(72, 'a')) << side;  // "wra" was taken back
        EXPECT_EQ(scr.cell(typed, 0).pc_attribute(), 0x0F) << side;  // the caller's colour
        EXPECT_EQ(scr.row_text(typed + 1), "wrapped words") << side;
        EXPECT_EQ(scr.cell(typed + 1, 0).pc_attribute(), 0x0F) << side;
    }
    // The caller received one colour change per change of side.
    const std::string raw = s.raw(Term::caller);
    const std::string chat = raw.substr(raw.find("Hi John"));
    EXPECT_EQ(chat.rfind("Hi John\n\r\x1b[37ma", 0), 0u);

    // ESC from the sysop ends the chat; the page then ends without "No response".
    s.press(Term::sysop, Key::escape);
    ASSERT_TRUE(s.wait_for_text(Term::caller, "Chat mode ended."));
    ASSERT_TRUE(wait_menu(Term::caller));
    EXPECT_EQ(s.raw(Term::caller).find("No response"), std::string::npos);
    s.type(Term::caller, "q");
    EXPECT_EQ(s.wait_exit(10s), 0);
    EXPECT_EQ(log_events(),
              (std::vector<std::string>{"John Smith entering door", "User paging system operator",
                                        "Reason for chat: Hello?", "Entering sysop chat mode",
                                        "Terminating sysop chat mode", "Exiting door"}));
}

TEST_F(TourPaging, RemoteAnsiCallerSeesTheClosingWindow) {
    write("DORINFO1.DEF", dorinfo("1"));
    auto &s = start("", PtySetup::remote);
    ASSERT_TRUE(pass_welcome(Term::caller));
    EXPECT_NE(s.raw(Term::caller).find("\x1b[0;1;34;40m\xC9\xCD\xCD"), std::string::npos)
        << "TOURMAIN.ANS as stored";
    s.type(Term::caller, "q");
    ASSERT_TRUE(s.wait_for_text(Term::caller, "TOUR v1.0"));
    EXPECT_EQ(s.wait_exit(5s), 0);
    const std::string raw = s.raw(Term::caller);
    EXPECT_EQ(count_of(raw, "Written by Corwick, Lanternfield BBS"), 2);  // welcome and window
    EXPECT_NE(raw.find("\x1b[13;20HWritten by Corwick"), std::string::npos);
}

TEST_F(TourPaging, PlainCallerGetsTextFilesAndNoClosingWindow) {
    write("DORINFO1.DEF", dorinfo("0"));
    auto &s = start("", PtySetup::remote);
    ASSERT_TRUE(pass_welcome(Term::caller));
    const std::string raw = s.raw(Term::caller);
    EXPECT_NE(raw.find("T O U R G U I D E  -  a newcomer's tour"), std::string::npos)
        << "TOURMAIN.ASC";
    EXPECT_EQ(raw.find('\x1b'), std::string::npos) << "no colour or cursor codes at all";
    s.type(Term::caller, "q");
    EXPECT_EQ(s.wait_exit(5s), 0);
    EXPECT_EQ(count_of(s.raw(Term::caller), "Written by Corwick, Lanternfield BBS"), 1);
    EXPECT_EQ(s.raw(Term::caller).find("TOUR v1.0"), std::string::npos);
}

TEST_F(TourPaging, CallerHangingUpEndsTheDoorWithErrorlevelOne) {
    write("DORINFO1.DEF", dorinfo("1"));
    auto &s = start("", PtySetup::remote);
    ASSERT_TRUE(pass_welcome(Term::caller));
    s.hang_up(Term::caller);
    EXPECT_EQ(s.wait_exit(10s), 1);
    const auto events = log_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "Carrier lost, exiting door");
}

}  // namespace
}  // namespace gh::test
