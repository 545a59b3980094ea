// test_tour_charset.cpp: the door for a caller whose terminal speaks UTF-8, end to end on
// ptys: the welcome screen's logo and the menu's frame arrive as their Unicode characters, a
// new screen is cleared as a modern terminal takes it, the caller's UTF-8 typing reaches the
// door (and its log) as code page 437; with CallerCharset Auto the answering terminal is found
// to speak UTF-8, and one that does not answer gets code page 437.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "test_tour_fixture.h"

namespace gh::test {
namespace {

using namespace std::chrono_literals;

// The logo as tour.cpp draws it, after 22 spaces.
const std::vector<std::string> kLogo = {
    "┌────╖   ┌────╖   ┌╖  ┌╖   ┌────╖", "╘╕ ╔═╝   │┌──╖║   │║  │║   │┌─╖ ║",
    " │ ║     ││  ║║   │║  │║   │╘═╝╔╝", " │ ║     ││  ║║   │║  │║   │┌╖ ╚╗",
    " │ ║     │╘══╝║   │╚══╛║   ││║  ║", " ╘═╝     ╘════╝   ╘════╝   ╘╛╚══╝",
};
const std::string kWelcomePrompt = "Press [Enter] to continue...";
const std::string kWhy = "Why would you like to chat? (Blank line to cancel)";

std::string dorinfo_ansi() {
    return "LAKESIDE BBS\r\nJANE\r\nDOE\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nJOHN\r\nSMITH\r\n"
           "SPRINGFIELD\r\n1\r\n30\r\n45\r\n";
}

class TourCharset : public TourDoor {
protected:
    // Starts the door for a remote ANSI caller with this TOUR.CFG.
    PtySession &start_remote(const std::string &config, bool answer_queries = true) {
        write("DORINFO1.DEF", dorinfo_ansi());
        write("TOUR.CFG", config);
        PtyOptions opt;
        opt.argv = {build_path("door/tour")};
        opt.cwd = dir_.string();
        opt.setup = PtySetup::remote;
        opt.answer_queries = answer_queries;
        session_ = std::make_unique<PtySession>(opt);
        EXPECT_TRUE(session_->started()) << session_->error();
        return *session_;
    }

    // The caller's screen shows the logo, every row as drawn.
    testing::AssertionResult logo_on_callers_screen() {
        VtScreen &scr = session_->screen(Term::caller);
        for (int r = 0; r + 6 <= scr.rows(); ++r) {
            if (scr.row_text(r) != std::string(22, ' ') + kLogo[0]) continue;
            for (int i = 1; i < 6; ++i)
                if (scr.row_text(r + i) != std::string(22, ' ') + kLogo[i])
                    return testing::AssertionFailure() << "logo row " << i << ": "
                                                       << scr.row_text(r + i) << "\n"
                                                       << session_->dump();
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << "no logo\n" << session_->dump();
    }
};

TEST_F(TourCharset, Utf8CallerSeesUnicodeAndTypesUtf8) {
    auto &s = start_remote("CallerCharset UTF8\r\nPageDuration 1\r\n" + paging_hours("0:00 24:00"));
    ASSERT_TRUE(s.wait_for_text(Term::caller, kWelcomePrompt));
    EXPECT_TRUE(logo_on_callers_screen());
    // Not a byte of the code page's box drawing on the line.
    EXPECT_EQ(s.raw(Term::caller).find("\xDA\xC4"), std::string::npos);

    // The menu is drawn on a cleared screen from its first row, as on the sysop's.
    s.press_enter(Term::caller);
    ASSERT_TRUE(s.wait_for_text(Term::caller, "Your Command:"));
    const std::string top = s.screen(Term::caller).row_text(0);
    EXPECT_EQ(top.substr(0, 9), "╔══") << s.dump();
    EXPECT_EQ(s.screen(Term::sysop).row_text(0), top);
    EXPECT_EQ(s.raw(Term::caller).find('\x0C'), std::string::npos);
    EXPECT_NE(s.raw(Term::caller).find("\x1B[H\x1B[2J"), std::string::npos);

    // A reason typed in UTF-8 echoes as UTF-8 and is the door's in code page 437.
    s.type(Term::caller, "p");
    ASSERT_TRUE(s.wait_for_text(Term::caller, kWhy));
    s.type(Term::caller, "Caf\xC3\xA9 au lait\r");
    ASSERT_TRUE(s.wait_for_text(Term::caller, "Café au lait"));
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "Café au lait"));
    ASSERT_TRUE(s.wait_for_text(Term::caller, "Press [Enter] to continue", 10s));
    s.press_enter(Term::caller);
    ASSERT_TRUE(s.wait_for_text(Term::caller, "Your Command:"));
    s.type(Term::caller, "q");
    EXPECT_EQ(s.wait_exit(5s), 0);
    const auto events = log_events();
    EXPECT_NE(std::find(events.begin(), events.end(), "Reason for chat: Caf\x82 au lait"),
              events.end());
}

TEST_F(TourCharset, AutoFindsAnAnsweringUtf8Terminal) {
    auto &s = start_remote("CallerCharset Auto\r\n");
    ASSERT_TRUE(s.wait_for_text(Term::caller, kWelcomePrompt));
    EXPECT_NE(s.raw(Term::caller).find("\x1B[6n"), std::string::npos);
    EXPECT_TRUE(logo_on_callers_screen());
    s.press_enter(Term::caller);
    ASSERT_TRUE(s.wait_for_text(Term::caller, "Your Command:"));
    s.type(Term::caller, "q");
    EXPECT_EQ(s.wait_exit(5s), 0);
}

TEST_F(TourCharset, AutoTakesCp437WhenTheTerminalDoesNotAnswer) {
    auto &s = start_remote("CallerCharset Auto\r\n", false);
    ASSERT_TRUE(s.wait_for_raw(Term::caller, kWelcomePrompt, 10s));
    EXPECT_NE(s.raw(Term::caller).find("\xDA\xC4\xC4\xC4\xC4\xB7"), std::string::npos)
        << "the logo's code page 437 bytes";
    s.press_enter(Term::caller);
    ASSERT_TRUE(s.wait_for_raw(Term::caller, "Your Command:"));
    EXPECT_NE(s.raw(Term::caller).find('\x0C'), std::string::npos) << "a form feed clears";
    s.type(Term::caller, "q");
    EXPECT_EQ(s.wait_exit(5s), 0);
}

}  // namespace
}  // namespace gh::test
