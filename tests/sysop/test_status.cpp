// test_status.cpp: the status line: where the standard personality puts each field of page 0,
// its refresh, the help page, switching the line off and on again, page selection rules and
// the cursor save and restore around drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gatehouse.h"
#include "screen/phys.h"
#include "core/session_state.h"
#include "support/test_session.h"
#include "sysop/status.h"
#include "support/text_info.h"

namespace gh::test {
namespace {

constexpr uint8_t kGrey = 0x70;
// The same colours as kGrey with the top bit set, the blink bit of a text mode attribute.
constexpr uint8_t kFlashing = 0xF0;

// The characters of row r from column `from` (1-based), `n` of them.
std::string cells(int row, int from, int n) {
    return TestSession::screen_row(row).substr(static_cast<size_t>(from - 1), static_cast<size_t>(n));
}

// Runs the personality's refresh of page 0 as the kernel does, with the whole screen as the
// window.
void refresh_page0() {
    store_cursor();
    phys_window(1, 1, 80, 25);
    pdef_gatehouse(10);
    restore_cursor();
}

// Fills with spaces on the right, and also cuts a string that is longer than width.
std::string pad(std::string s, size_t width) {
    s.resize(width, ' ');
    return s;
}

// Fills in a caller whose fields all have known text and installs the standard personality. These
// are globals that outlive the test, so the destructor takes the personality out and marks the
// line as off.
class StatusTest : public ::testing::Test {
protected:
    StatusTest() : session_(TestSessionOptions{.baud = 0, .status_line = true}) {
        auto &c = gh_control;
        std::strcpy(c.user_name, "John Smith");
        std::strcpy(c.user_location, "Springfield");
        c.baud = 38400;
        c.gh_node = 3;
        c.user_security = 100;
        c.user_timelimit = 45;
        c.user_ansi = TRUE;
        // With no page marked as shown, the first gh_set_statusline(0) of a test really draws. It
        // would otherwise count as selecting the page already there.
        status_line = STATUS_OFF;
        current_status_function = pdef_gatehouse;
        // Operation 20 is the personality's initialise call, which sets the sysop keys and
        // gh_page_statusline.
        pdef_gatehouse(20);
    }
    ~StatusTest() override {
        status_line = STATUS_OFF;
        current_status_function = nullptr;
    }
    TestSession session_;
};

TEST_F(StatusTest, PageZeroPutsEveryFieldInItsColumns) {
    gh_set_statusline(0);
    std::string row24 = TestSession::screen_row(24);
    std::string row25 = TestSession::screen_row(25);
    // The parts fill the row exactly: 69 columns of text, 6 for "[Node:" and 5 for the number
    // field make 80. Row 25 is 39 + 30 + 11, which puts "[ANSI]" at column 40 and "[F9]" at column
    // 70.
    EXPECT_EQ(row24, pad("John Smith of Springfield at 38400 BPS", 69) + "[Node:" + " 3]  ");
    EXPECT_EQ(row25, pad("Security: 100    Time: 45 mins", 39) + pad("[ANSI]", 30) + "[F9]=Help  ");
    for (int col = 1; col <= 80; ++col) {
        EXPECT_EQ(TestSession::attr_at(24, col), kGrey) << col;
        EXPECT_EQ(TestSession::attr_at(25, col), kGrey) << col;
    }
    EXPECT_EQ(gh_control.gh_current_statusline, 0);
    EXPECT_EQ(status_line, 0);
}

TEST_F(StatusTest, ControlBytesInTheCallersNameAreShownNotObeyed) {
    // Each of the four control bytes must take one cell like a letter. If the carriage return or
    // backspace moved the cursor, the text after it would overwrite the start of the row.
    std::strcpy(gh_control.user_name, "Eve\r\n\a\bX");
    gh_set_statusline(0);
    std::string row24 = TestSession::screen_row(24);
    EXPECT_EQ(row24, pad("Eve\r\n\a\bX of Springfield at 38400 BPS", 69) + "[Node:" + " 3]  ");
    EXPECT_EQ(TestSession::screen_row(23), std::string(80, ' ')) << "no line feed reached row 23";
    EXPECT_EQ(TestSession::screen_row(25).substr(0, 9), "Security:");
}

// A door's own personality, written with the public header only.
void door_personality(uint8_t op) {
    if (op == GH_PERSONALITY_PAGE(0) || op == GH_PERSONALITY_REFRESH(0)) {
        gh_local_text(1, GH_STATUS_ROW1, "My door: ", 0x1F);
        gh_local_text(10, GH_STATUS_ROW1, gh_control.user_name, 0x1E);
        // Six columns are left from 75 to 80, so of this text only "end of" appears and the rest
        // is dropped, not wrapped.
        gh_local_text(75, GH_STATUS_ROW2, "end of the row", 0x1F);  // cut at column 80
    }
}

TEST_F(StatusTest, ADoorsPersonalityDrawsWithThePublicHeaderOnly) {
    current_status_function = door_personality;
    phys_gotoxy(5, 7);
    gh_set_statusline(0);
    EXPECT_EQ(TestSession::screen_row(24).substr(0, 19), "My door: John Smith");
    EXPECT_EQ(TestSession::attr_at(24, 1), 0x1F);
    EXPECT_EQ(TestSession::attr_at(24, 10), 0x1E);
    EXPECT_EQ(TestSession::screen_row(25).substr(74), "end of");  // columns 75-80
    phys_text_info info{};
    phys_gettextinfo(&info);
    EXPECT_EQ(info.curx, 5) << "the caller's cursor stays where it was";
    EXPECT_EQ(info.cury, 7);
    EXPECT_EQ(TestSession::screen_row(1).substr(0, 5), std::string(5, ' ')) << "nothing scrolled";
    gh_control.gh_error = 0;
    // Column 81 is off the screen. A text that starts inside and runs over is cut, but a start
    // outside is an error.
    gh_local_text(81, 24, "x", 0x07);
    EXPECT_EQ(+gh_control.gh_error, GH_ERR_PARAM);
}

TEST(KeyCodes, TheNamedCodesAreTheSysopKeysDefaults) {
    gh::test::TestSession s({.status_line = true});
    pdef_gatehouse(GH_PERSONALITY_INIT);
    EXPECT_EQ(+gh_control.key_chat, GH_KEY_ALT_C);
    EXPECT_EQ(+gh_control.key_hangup, GH_KEY_ALT_H);
    EXPECT_EQ(+gh_control.key_lockout, GH_KEY_ALT_L);
    EXPECT_EQ(+gh_control.key_dosshell, GH_KEY_ALT_J);
    EXPECT_EQ(+gh_control.key_keyboardoff, GH_KEY_ALT_K);
    EXPECT_EQ(+gh_control.key_drop2bbs, GH_KEY_ALT_D);
    EXPECT_EQ(+gh_control.key_sysopnext, GH_KEY_ALT_N);
    EXPECT_EQ(+gh_control.key_moretime, GH_KEY_UP);
    EXPECT_EQ(+gh_control.key_lesstime, GH_KEY_DOWN);
    EXPECT_EQ(+gh_control.key_status[0], GH_KEY_F1);
    // The index is the status page: 7 is the help page on F9 and 8, on F10, switches the line off.
    EXPECT_EQ(+gh_control.key_status[7], GH_KEY_F9);
    EXPECT_EQ(+gh_control.key_status[8], GH_KEY_F10);
}

TEST_F(StatusTest, FlagsAppearWhereTheLayoutPutsThem) {
    gh_control.user_avatar = TRUE;
    gh_control.sysop_next = TRUE;
    gh_control.user_wantchat = TRUE;
    gh_control.gh_user_keyboard_on = FALSE;
    gh_set_statusline(0);
    EXPECT_EQ(cells(25, 35, 5), "[SN] ");
    EXPECT_EQ(cells(25, 40, 6), "[ANSI]");
    EXPECT_EQ(cells(25, 47, 5), "[AVT]");
    EXPECT_EQ(cells(25, 57, 11), "[Want-Chat]");
    EXPECT_EQ(cells(24, 58, 10), "[Keyboard]");
    // "[Want-Chat]" is 11 characters from column 57, so 67 is its last cell. Column 56, just
    // before it, must stay grey.
    EXPECT_EQ(TestSession::attr_at(25, 57), kFlashing);
    EXPECT_EQ(TestSession::attr_at(25, 67), kFlashing);
    EXPECT_EQ(TestSession::attr_at(24, 58), kFlashing);
    EXPECT_EQ(TestSession::attr_at(25, 56), kGrey);
}

TEST_F(StatusTest, NodeNumberOfFourDigitsShowsAQuestionMark) {
    struct Case {
        uint16_t node;
        const char *shown;  // columns 77-80
    };
    for (const auto &c : {Case{1, "1]  "}, Case{999, "999]"}, Case{1000, "?]  "}}) {
        gh_control.gh_node = c.node;
        // After the first round page 0 is already showing, and selecting it again draws nothing
        // unless this flag asks for it.
        gh_control.gh_update_status_now = TRUE;
        // The number starts at column 77, and three digits with the bracket fill columns 77 to 80
        // exactly. A fourth digit would push the bracket off the row, so 1000 is shown as "?".
        gh_set_statusline(0);
        EXPECT_EQ(cells(24, 77, 4), c.shown) << c.node;
    }
}

// A console that scrolls after filling row 25 would push row 1 off the screen. The text in row 1
// is there to reveal that.
TEST_F(StatusTest, DrawingTheLastCellNeverScrolls) {
    phys_gotoxy(1, 1);
    phys_cputs("top line");
    gh_set_statusline(0);
    gh_control.gh_node = 999;  // reaches column 80 of row 24
    gh_control.gh_update_status_now = TRUE;
    gh_set_statusline(0);
    gh_set_statusline(7);
    EXPECT_EQ(cells(1, 1, 8), "top line");
    EXPECT_EQ(TestSession::char_at(25, 80), ' ');
    EXPECT_EQ(TestSession::attr_at(25, 80), kGrey);
}

TEST_F(StatusTest, RefreshRewritesTheChangingFieldsWithoutStrayCharacters) {
    gh_control.user_timelimit = 100;
    gh_control.sysop_next = TRUE;
    gh_control.gh_user_keyboard_on = FALSE;
    gh_control.user_wantchat = TRUE;
    gh_set_statusline(0);
    EXPECT_EQ(cells(25, 24, 10), "100 mins  ");

    gh_control.user_timelimit = 99;
    gh_control.sysop_next = FALSE;
    gh_control.user_ansi = FALSE;
    gh_control.user_avatar = TRUE;
    gh_control.gh_user_keyboard_on = TRUE;
    gh_control.user_wantchat = FALSE;
    refresh_page0();
    // "99 mins" is one character shorter than "100 mins", so the refresh has to write trailing
    // spaces or an old letter would stay behind. Flags that went off are blanked and returned to
    // grey in the same way.
    EXPECT_EQ(cells(25, 24, 10), "99 mins   ");
    EXPECT_EQ(cells(25, 35, 18), pad("", 12) + "[AVT] ");
    EXPECT_EQ(cells(24, 58, 10), pad("", 10));
    EXPECT_EQ(cells(25, 57, 11), pad("", 11));
    EXPECT_EQ(TestSession::attr_at(24, 58), kGrey);
    EXPECT_EQ(TestSession::attr_at(25, 57), kGrey);

    gh_control.gh_user_keyboard_on = FALSE;
    gh_control.sysop_next = TRUE;
    refresh_page0();
    EXPECT_EQ(cells(24, 58, 10), "[Keyboard]");
    EXPECT_EQ(TestSession::attr_at(24, 58), kFlashing);
    EXPECT_EQ(cells(25, 35, 5), "[SN] ");
}

TEST_F(StatusTest, HelpPageShowsTheTwoHelpRows) {
    gh_set_statusline(7);
    EXPECT_EQ(TestSession::screen_row(24), std::string(gh_control.gh_help_text));
    EXPECT_EQ(cells(25, 1, 79), std::string(gh_control.gh_help_text2));
    EXPECT_EQ(gh_control.gh_current_statusline, 7);
}

TEST_F(StatusTest, OtherPagesLeaveTheRowsAsTheyWere) {
    gh_set_statusline(0);
    std::string row24 = TestSession::screen_row(24);
    gh_set_statusline(3);
    EXPECT_EQ(status_line, 3);
    EXPECT_EQ(TestSession::screen_row(24), row24);
    // 13 and 17 are refreshes of pages 3 and 7, and 21 lies past the initialise call. The standard
    // personality must draw nothing for them, even though page 7 itself has text.
    pdef_gatehouse(13);
    pdef_gatehouse(17);
    pdef_gatehouse(21);
    EXPECT_EQ(TestSession::screen_row(24), row24);
}

TEST_F(StatusTest, SelectingTheShownPageDoesNothingUnlessAnUpdateIsAsked) {
    gh_set_statusline(0);
    phys_window(1, 1, 80, 25);
    phys_gotoxy(1, 24);
    phys_setattrib(0x07);
    // Written over the status line behind its back, with the window widened to reach row 24. If
    // the X's survive, the page was not drawn again.
    phys_cputs("XXXX");
    phys_window(1, 1, 80, 23);
    gh_set_statusline(0);
    EXPECT_EQ(cells(24, 1, 4), "XXXX");
    gh_control.gh_update_status_now = TRUE;
    gh_set_statusline(0);
    EXPECT_EQ(cells(24, 1, 4), "John");
}

TEST_F(StatusTest, OutOfRangePagesMeanPageZero) {
    for (char page : {char(-1), char(9), char(100)}) {
        // Page 7 goes first so that the fall back to page 0 is a real change and not the state
        // left by the previous round.
        gh_set_statusline(7);
        gh_set_statusline(page);
        EXPECT_EQ(status_line, 0) << int(page);
    }
}

TEST_F(StatusTest, NothingHappensWhileTheStatusLineIsNotOn) {
    gh_control.gh_status_on = FALSE;
    gh_set_statusline(0);
    EXPECT_EQ(status_line, STATUS_OFF);
    EXPECT_EQ(cells(24, 1, 4), "    ");
}

TEST_F(StatusTest, OffGivesTheCallerAllRowsAndOnMovesTheTextUpToKeepTheCursorLine) {
    gh_set_statusline(0);
    phys_gotoxy(1, 23);
    // Page 8 means off: both rows are blanked to 0x07 and the window grows from 23 rows to 25.
    gh_set_statusline(8);
    EXPECT_EQ(TestSession::screen_row(24), pad("", 80));
    EXPECT_EQ(TestSession::screen_row(25), pad("", 80));
    EXPECT_EQ(TestSession::attr_at(25, 80), 0x07);
    phys_text_info info{};
    phys_gettextinfo(&info);
    EXPECT_EQ(info.winbottom, 25);

    // The caller's text now scrolls over all 25 rows.
    phys_setattrib(0x07);
    for (int i = 1; i <= 4; ++i) phys_cputs(("\r\nline " + std::to_string(i)).c_str());
    EXPECT_EQ(cells(25, 1, 6), "line 4");
    EXPECT_EQ(cells(22, 1, 6), "line 1");
    phys_gettextinfo(&info);
    ASSERT_EQ(info.cury, 25);

    gh_set_statusline(0);
    EXPECT_EQ(cells(23, 1, 6), "line 4") << "moved up two rows";
    EXPECT_EQ(cells(20, 1, 6), "line 1");
    phys_gettextinfo(&info);
    EXPECT_EQ(info.winbottom, 23);
    EXPECT_EQ(info.cury, 23);
    EXPECT_EQ(cells(24, 1, 4), "John");
}

TEST_F(StatusTest, DrawingKeepsTheCallersCursorAndColour) {
    phys_gotoxy(12, 9);
    phys_setattrib(0x1E);
    gh_set_statusline(0);
    phys_text_info info{};
    phys_gettextinfo(&info);
    EXPECT_EQ(info.curx, 12);
    EXPECT_EQ(info.cury, 9);
    EXPECT_EQ(info.attrib, 0x1E);
    EXPECT_EQ(info.wintop, 1);
    EXPECT_EQ(info.winbottom, 23);
    EXPECT_EQ(phys_scroll, 1);
    EXPECT_EQ(phys_curon, 1);
}

TEST_F(StatusTest, StoreAndRestoreCursorPutBackWindowColourAndPosition) {
    phys_window(3, 2, 60, 20);
    // Every value stored here differs from the one set between store and restore, so a part that
    // was left out shows up in the comparison.
    phys_gotoxy(4, 5);
    phys_setattrib(0x4F);
    store_cursor();
    phys_window(1, 1, 80, 25);
    phys_gotoxy(70, 24);
    phys_setattrib(0x07);
    restore_cursor();
    phys_text_info info{};
    phys_gettextinfo(&info);
    EXPECT_EQ(info, (phys_text_info{3, 2, 60, 20, 0x4F, 4, 5}));
}

TEST_F(StatusTest, PersonalityIsCalledWithTheWholeScreenAndHiddenCursor) {
    // The personality is a plain function pointer, so the lambda can't capture and the list has to
    // be static. It is cleared first because it would keep its entries if the test were repeated.
    static std::vector<std::string> seen;
    seen.clear();
    current_status_function = [](uint8_t op) {
        phys_text_info info{};
        phys_gettextinfo(&info);
        seen.push_back(std::to_string(op) + ":" + std::to_string(info.winbottom) + ":" +
                       std::to_string(phys_curon) + ":" + std::to_string(phys_scroll));
    };
    gh_set_statusline(2);
    // The parts are the operation, the window's last row, the cursor flag and the scroll flag.
    // gh_set_statusline therefore opens all 25 rows and turns cursor and scrolling off before it
    // calls the personality.
    EXPECT_EQ(seen, std::vector<std::string>{"2:25:0:0"});
}

TEST_F(StatusTest, InitialiseSetsTheStandardKeys) {
    // The fixture has already run the initialise call. These fields are spoiled first so that the
    // checks see what the second call sets.
    std::memset(gh_control.key_status, 0, sizeof gh_control.key_status);
    gh_control.key_hangup = 0;
    gh_control.gh_page_statusline = 0;
    pdef_gatehouse(20);
    EXPECT_EQ(int(gh_control.key_chat), 0x2E00);
    EXPECT_EQ(int(gh_control.key_hangup), 0x2300);
    EXPECT_EQ(int(gh_control.key_lockout), 0x2600);
    EXPECT_EQ(int(gh_control.key_dosshell), 0x2400);
    EXPECT_EQ(int(gh_control.key_keyboardoff), 0x2500);
    EXPECT_EQ(int(gh_control.key_drop2bbs), 0x2000);
    EXPECT_EQ(int(gh_control.key_sysopnext), 0x3100);
    EXPECT_EQ(int(gh_control.key_moretime), 0x4800);
    EXPECT_EQ(int(gh_control.key_lesstime), 0x5000);
    const uint16_t pages[9] = {0x3B00, 0, 0, 0, 0, 0, 0, 0x4300, 0x4400};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(int(gh_control.key_status[i]), pages[i]) << i;
    // As the paging tests show, -1 leaves the status line alone when a page rings, whereas 0 would
    // select page 0.
    EXPECT_EQ(gh_control.gh_page_statusline, -1);
}

}  // namespace
}  // namespace gh::test
