// test_tour.cpp: a whole visit of the Tourguide door in a local session, read back from the
// sysop's screen: the welcome screen with its logo, the menu and its prompt, every
// information file and the BBS list with their log lines, the keys the menu ignores, page
// pausing on the long BBS list, the closing window, the exit and the log.
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "test_tour_fixture.h"

namespace gh::test {
namespace {

using namespace std::chrono_literals;

const std::string kFilePrompt = "Press [Enter] to continue...";
const std::string kMenuPrompt = "(60 mins) Your Command:";

// The logo as the sysop's terminal shows it, from column 22.
const std::array<std::string, 6> kLogo = {
    "┌────╖   ┌────╖   ┌╖  ┌╖   ┌────╖", "╘╕ ╔═╝   │┌──╖║   │║  │║   │┌─╖ ║",
    " │ ║     ││  ║║   │║  │║   │╘═╝╔╝", " │ ║     ││  ║║   │║  │║   │┌╖ ╚╗",
    " │ ║     │╘══╝║   │╚══╛║   ││║  ║", " ╘═╝     ╘════╝   ╘════╝   ╘╛╚══╝",
};

// Each menu command, a text its screen shows and the log line it writes.
struct MenuFile {
    const char *key;
    const char *shows;
    const char *logs;
};
constexpr std::array<MenuFile, 11> kFiles = {{
    {"1", "1 · WHAT A BBS IS, AND HOW THIS ONE WORKS", "Viewed Info #1"},
    {"2", "2 · FINDING YOUR WAY: MENUS AND KEYS", "Viewed Info #2"},
    {"3", "3 · MESSAGE AREAS, NEAR AND FAR", "Viewed Info #3"},
    {"4", "4 · FILE AREAS: DOWNLOADS AND UPLOADS", "Viewed Info #4"},
    {"5", "5 · DOORS: GAMES AND OTHER PROGRAMS", "Viewed Info #5"},
    {"6", "6 · THE HOUSE RULES", "Viewed Info #6"},
    {"7", "7 · YOUR ACCOUNT: TIME AND ACCESS", "Viewed Info #7"},
    {"8", "8 · PAGING THE SYSOP FOR A CHAT", "Viewed Info #8"},
    {"9", "9 · YOUR TERMINAL AND ITS SETTINGS", "Viewed Info #9"},
    {"0", "0 · ABOUT THIS TOUR", "Viewed Info #0"},
    {"L", "BOARDS WORTH CALLING", "Viewed BBS list"},
}};

class TourVisit : public TourDoor {};

TEST_F(TourVisit, WelcomeScreenShowsItsTextsLogoAndColours) {
    start(local_config());
    ASSERT_TRUE(session_->wait_for_text(Term::sysop, kFilePrompt, kDefaultWait, 17));

    EXPECT_EQ(row(0), std::string(33, ' ') + "Welcome to...");
    EXPECT_EQ(attr(0, 33), 0x0C);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(row(4 + i), std::string(22, ' ') + kLogo[i]) << "logo line " << i + 1;
        EXPECT_EQ(attr(4 + i, 23), 0x0B);
    }
    EXPECT_EQ(row(11), std::string(21, ' ') + "The Tourguide Door  v1.0");
    EXPECT_EQ(attr(11, 21), 0x0B);
    EXPECT_EQ(row(15), std::string(19, ' ') + "Written by Corwick, Lanternfield BBS");
    EXPECT_EQ(attr(15, 19), 0x09);
    EXPECT_EQ(row(17), std::string(46, ' ') + kFilePrompt);
    EXPECT_EQ(attr(17, 46), 0x0D);
    for (int r : {1, 2, 3, 10, 12, 13, 14, 16}) EXPECT_EQ(row(r), "") << "row " << r;

    // Only carriage return leaves the welcome screen.
    session_->type(Term::sysop, "x\n ");
    session_->pump(300ms);
    EXPECT_EQ(row(17), std::string(46, ' ') + kFilePrompt);
    session_->press_enter(Term::sysop);
    EXPECT_TRUE(wait_menu());
}

TEST_F(TourVisit, WholeVisitFromWelcomeToClosingWindow) {
    auto &s = start(local_config());
    ASSERT_TRUE(pass_welcome());

    // The menu file, then the prompt with the minutes left, in its colour, after a blank row.
    EXPECT_NE(row(1).find("T O U R G U I D E"), std::string::npos) << s.dump();
    EXPECT_EQ(row(16), "");
    EXPECT_EQ(row(17), kMenuPrompt);
    EXPECT_EQ(attr(17, 0), 0x0C);

    // A digit shows its file, then its prompt; line feed does not dismiss it.
    s.type(Term::sysop, "3");
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "MESSAGE AREAS, NEAR AND FAR", kDefaultWait, 1));
    ASSERT_TRUE(s.wait_for_text(Term::sysop, kFilePrompt));
    const int prompt_row = screen().cursor_row();
    EXPECT_EQ(row(prompt_row), kFilePrompt);
    EXPECT_EQ(attr(prompt_row, 0), 0x0B);
    s.type(Term::sysop, "\n");
    s.pump(300ms);
    EXPECT_EQ(row(prompt_row), kFilePrompt);
    s.press_enter(Term::sysop);
    ASSERT_TRUE(wait_menu());
    EXPECT_NE(row(1).find("T O U R G U I D E"), std::string::npos);

    // The BBS list is longer than a screen: its first prompt comes after 20 lines.
    s.type(Term::sysop, "l");
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "Continue? [Y/n/=]", kDefaultWait, 20));
    EXPECT_NE(row(1).find("BOARDS WORTH CALLING"), std::string::npos);
    EXPECT_EQ(attr(20, 0), 0x0F);
    s.type(Term::sysop, "=");  // the rest without stopping again
    ASSERT_TRUE(s.wait_for_text(Term::sysop, kFilePrompt));
    EXPECT_TRUE(s.wait_for_text(Term::sysop, "Leave the sysop a message."));
    s.press_enter(Term::sysop);
    ASSERT_TRUE(wait_menu());

    // Enter, line feed and keys outside the menu's set leave the menu as it is.
    s.press_enter(Term::sysop);
    s.type(Term::sysop, "\n");
    s.type(Term::sysop, "xz!");
    ASSERT_TRUE(wait_menu());
    s.pump(300ms);
    EXPECT_EQ(row(17), kMenuPrompt);
    EXPECT_NE(row(1).find("T O U R G U I D E"), std::string::npos);

    // q: the closing window with its three texts, then the door ends.
    s.type(Term::sysop, "q");
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "Written by Corwick, Lanternfield BBS", 3s, 12));
    std::string line17;
    for (int i = 0; i < 17; ++i) line17 += "─";
    EXPECT_EQ(text_at(8, 16, 47), "┌" + line17 + " TOUR v1.0 " + line17 + "┐");
    EXPECT_EQ(screen().cell(8, 16).text, "┌");
    EXPECT_EQ(screen().cell(8, 62).text, "┐");
    EXPECT_EQ(screen().cell(14, 16).text, "└");
    EXPECT_EQ(screen().cell(14, 62).text, "┘");
    EXPECT_EQ(attr(8, 16), 0x1F);
    EXPECT_EQ(attr(8, 35), 0x1A);  // the title, between its spaces
    EXPECT_EQ(attr(11, 17), 0x1B);  // the inside
    EXPECT_EQ(text_at(10, 36, 6), " TOUR ");
    EXPECT_EQ(text_at(11, 25, 20), " The Tourguide Door ");
    EXPECT_EQ(text_at(12, 18, 38), " Written by Corwick, Lanternfield BBS ");
    EXPECT_EQ(text_at(13, 16, 47), "│" + std::string(45, ' ') + "│");
    EXPECT_EQ(attr(10, 37), 0x1B);
    EXPECT_EQ(attr(12, 19), 0x1B);
    EXPECT_EQ(s.wait_exit(5s), 0);

    // The log: an empty line, the header, the entry line, one line per file viewed, the end.
    const std::vector<std::string> lines = log_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1].substr(0, 12), "----------  ");
    EXPECT_NE(lines[1].find(", Tourguide Door v1.0"), std::string::npos) << lines[1];
    EXPECT_EQ(log_events(), (std::vector<std::string>{"Ada Lovelace entering door",
                                                      "Viewed Info #3", "Viewed BBS list",
                                                      "Exiting door"}));
}

TEST_F(TourVisit, EveryInformationFileAndTheListShowAndLog) {
    auto &s = start(local_config());
    ASSERT_TRUE(pass_welcome());
    std::vector<std::string> expected_log = {"Ada Lovelace entering door"};
    for (const MenuFile &f : kFiles) {
        s.type(Term::sysop, f.key);
        ASSERT_TRUE(s.wait_for_text(Term::sysop, f.shows, kDefaultWait, 1)) << f.key;
        if (std::string(f.key) == "L") {
            ASSERT_TRUE(s.wait_for_text(Term::sysop, "Continue? [Y/n/=]"));
            s.type(Term::sysop, "n");  // n stops the list
        }
        ASSERT_TRUE(s.wait_for_text(Term::sysop, kFilePrompt)) << f.key;
        s.press_enter(Term::sysop);
        ASSERT_TRUE(wait_menu()) << f.key;
        expected_log.push_back(f.logs);
    }
    s.type(Term::sysop, "Q");  // upper case quits as well
    EXPECT_TRUE(s.wait_for_text(Term::sysop, "The Tourguide Door", 3s, 11));
    EXPECT_EQ(s.wait_exit(5s), 0);
    expected_log.push_back("Exiting door");
    EXPECT_EQ(log_events(), expected_log);
}

TEST_F(TourVisit, PagePromptAnswersOnTheBbsList) {
    auto &s = start(local_config());
    ASSERT_TRUE(pass_welcome());
    s.type(Term::sysop, "l");
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "Continue? [Y/n/=]", kDefaultWait, 20));
    // Enter goes on: the prompt is erased and 21 more lines scroll up under it; the next
    // prompt stands on the window's last row.
    s.press_enter(Term::sysop);
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "Continue? [Y/n/=]", kDefaultWait, 22));
    for (int r = 0; r < 22; ++r) EXPECT_EQ(row(r).find("Continue?"), std::string::npos) << r;
    // S stops the listing, as n does.
    s.type(Term::sysop, "S");
    ASSERT_TRUE(s.wait_for_text(Term::sysop, kFilePrompt));
    EXPECT_EQ(s.screen(Term::sysop).text().find("Leave the sysop a message."), std::string::npos);
    s.press_enter(Term::sysop);
    ASSERT_TRUE(wait_menu());
    s.type(Term::sysop, "q");
    EXPECT_EQ(s.wait_exit(5s), 0);
}

TEST_F(TourVisit, PromptShowsTheMinutesLeftWhenItIsDrawn) {
    auto &s = start(local_config());
    ASSERT_TRUE(pass_welcome());
    // Three minutes taken away by the sysop's cursor-down key; Enter draws the menu again.
    for (int i = 0; i < 3; ++i) s.press(Term::sysop, Key::down);
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "57 mins", 5s, kStatusRow25));
    EXPECT_EQ(row(17), kMenuPrompt) << "the prompt already drawn stays as it was";
    s.press_enter(Term::sysop);
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "(57 mins) Your Command:", 5s, 17));
    s.type(Term::sysop, "q");
    EXPECT_EQ(s.wait_exit(5s), 0);
}

TEST_F(TourVisit, MissingFileIsStillLoggedAndPrompted) {
    std::filesystem::remove(dir_ / "TOUR5.ANS");
    std::filesystem::remove(dir_ / "TOUR5.ASC");
    auto &s = start(local_config());
    ASSERT_TRUE(pass_welcome());
    s.type(Term::sysop, "5");
    ASSERT_TRUE(s.wait_for_text(Term::sysop, kFilePrompt, kDefaultWait, 1));
    EXPECT_EQ(row(0), "");
    s.press_enter(Term::sysop);
    ASSERT_TRUE(wait_menu());
    s.type(Term::sysop, "q");
    EXPECT_EQ(s.wait_exit(5s), 0);
    const auto events = log_events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[1], "Viewed Info #5");
}

TEST_F(TourVisit, StatusLineStaysBelowTheDoorsScreens) {
    auto &s = start(local_config());
    ASSERT_TRUE(pass_welcome());
    EXPECT_TRUE(s.wait_for_text(Term::sysop, "Ada Lovelace of Unknown Location", 5s,
                                kStatusRow24));
    s.type(Term::sysop, "l");
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "Continue? [Y/n/=]", kDefaultWait, 20));
    EXPECT_NE(row(kStatusRow24).find("Ada Lovelace"), std::string::npos);
    EXPECT_EQ(row(kStatusRow25).substr(0, 9), "Security:");
    s.type(Term::sysop, "n");
    ASSERT_TRUE(s.wait_for_text(Term::sysop, kFilePrompt));
    s.press_enter(Term::sysop);
    ASSERT_TRUE(wait_menu());
    s.type(Term::sysop, "q");
    EXPECT_EQ(s.wait_exit(5s), 0);
}

// A door that cannot start says why on standard error, which a host may not keep, and in its
// log: a header and the one line, no "entering door" since no session began.
TEST_F(TourVisit, ACriticalErrorAtStartUpReachesTheLogToo) {
    std::filesystem::create_directory(dir_ / "empty");
    write("TOUR.CFG", "SysopName Sue Sysop\r\nBBSDir " + (dir_ / "empty").string() + "\r\n");
    PtyOptions opt;
    opt.argv = {build_path("door/tour")};
    opt.cwd = dir_.string();
    opt.setup = PtySetup::remote;
    opt.capture_stderr = true;
    session_ = std::make_unique<PtySession>(opt);
    ASSERT_TRUE(session_->started()) << session_->error();
    EXPECT_EQ(session_->wait_exit(5s), 1);
    EXPECT_EQ(session_->stderr_text(),
              "Critical Error [Gatehouse]: Unable to read door information (drop) file.\n\n");
    EXPECT_EQ(log_events(), std::vector<std::string>{
                                "Critical Error [Gatehouse]: Unable to read door information (drop) file."});
    const auto lines = log_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[1].find("Tourguide Door v1.0"), std::string::npos) << "the header first";
}

}  // namespace
}  // namespace gh::test
