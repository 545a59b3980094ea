// test_phys.cpp: the local screen driver on the in-memory page: writing, wrapping, scrolling,
// the window, the cursor and its hardware record, rectangles and framed boxes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "screen/page_helpers.h"
#include "screen/phys.h"
#include "support/text_info.h"

using gh::test::attr_at;
using gh::test::char_at;
using gh::test::page_copy;
using gh::test::row_text;

namespace {

// Every cell a '.' in grey, so that anything the driver writes or blanks shows.
void fill_dots()
{
    // A cell is a character byte followed by its attribute byte, hence the step of two. The loop
    // stores into the page directly, so the cursor, window and attribute stay as the driver last
    // left them.
    for (int i = 0; i < PHYS_PAGE_BYTES; i += 2) {
        phys_buffer[i] = '.';
        phys_buffer[i + 1] = 0x07;
    }
}

// Asks the driver afresh on each call, so a test can use it right after any step. The window
// corners in the result are absolute, while curx and cury count from the window's top-left cell,
// which is (1, 1).
phys_text_info info()
{
    phys_text_info ti;
    phys_gettextinfo(&ti);
    return ti;
}

// The console member is built before SetUp runs and removed after the test body, so bells and
// presents during a test reach a recorder that starts at zero.
class PhysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: phys_init blanks the page to spaces, so filling first would lose the
        // dots, and a blank written by the driver would look like an untouched cell.
        phys_init();
        fill_dots();
    }
    gh::test::ScopedConsole console;
};

// ---- Writing ----

struct Expect {
    int col;  // absolute, 1-based
    int row;
    // Its length sets how many cells are compared, starting at col and running right.
    std::string text;
};

// One row of the table, run once through phys_putch and once through phys_cputs, both of which
// must give the same screen and cursor.
struct WriteCase {
    const char *name;
    std::array<uint8_t, 4> window;  // left, top, right, bottom (absolute)
    uint8_t scroll;
    uint8_t x, y;                   // start, window-relative
    // Must hold no NUL: phys_cputs gets it as a C string and would stop there, while the byte loop
    // would go on.
    std::string bytes;
    std::vector<Expect> expect;
    // A write that fills the last column moves the cursor at once, so this is already the wrapped
    // position, not a pending one.
    uint8_t end_x, end_y;           // cursor after, window-relative
};

// The table is a function-local static, built on the first call, so it is ready whenever the
// suite's registration asks for it.
const std::vector<WriteCase> &write_cases()
{
    // In narrow_window_scrolls_alone the window is columns 10-14 of rows 5 and 6. "abcde" fills
    // row 5 and "fghij" row 6; the j lands in the bottom-right cell, so the window scrolls at once
    // and "klm" goes on the fresh row. That row was blanked with spaces, so two spaces follow, not
    // dots, and the cursor ends at (4, 2). With scrolling off, as in the "ZQ" case, the cursor
    // goes back to column 1 of the same row and Q lands there.
    static const std::vector<WriteCase> cases = {
        {"full_row_then_crlf_leaves_empty_row", {1, 1, 80, 25}, 1, 1, 1,
         std::string(80, 'x') + "\r\n", {{1, 1, std::string(80, 'x')}, {1, 2, std::string(80, '.')}}, 1, 3},
        {"bottom_right_scroll_off_overwrites_last_row", {1, 1, 80, 25}, 0, 80, 25, "ZQ",
         {{1, 25, "Q"}, {80, 25, "Z"}, {1, 24, "."}}, 2, 25},
        {"lf_keeps_column", {1, 1, 80, 25}, 1, 5, 3, "ab\ncd", {{5, 3, "ab"}, {7, 4, "cd"}}, 9, 4},
        {"cr_keeps_row", {1, 1, 80, 25}, 1, 5, 3, "ab\rc", {{1, 3, "c...ab."}}, 2, 3},
        {"bs_never_erases_and_stops_at_column_1", {1, 1, 80, 25}, 1, 1, 2, "\bab\b\bc",
         {{1, 2, "cb."}}, 2, 2},
        {"control_bytes_are_glyphs", {1, 1, 80, 25}, 1, 1, 1, "\t\f\x01\x1b\x7f\x16",
         {{1, 1, "\t\f\x01\x1b\x7f\x16."}}, 7, 1},
        {"narrow_window_wraps_inside", {10, 5, 14, 7}, 1, 1, 1, "abcdefghijklm",
         {{9, 5, ".abcde."}, {9, 6, ".fghij."}, {9, 7, ".klm..."}, {10, 8, "....."}}, 4, 3},
        {"narrow_window_scrolls_alone", {10, 5, 14, 6}, 1, 1, 1, "abcdefghijklm",
         {{9, 4, "......."}, {9, 5, ".fghij."}, {9, 6, ".klm  ."}, {9, 7, "......."}}, 4, 2},
        {"lf_on_last_row_scroll_off_stays", {1, 1, 80, 3}, 0, 3, 3, "a\nb",
         {{1, 3, "..ab."}, {1, 4, "....."}}, 5, 3},
        {"lf_on_last_row_scroll_on_scrolls", {1, 1, 80, 3}, 1, 3, 3, "a\nb",
         {{1, 2, "..a.."}, {1, 3, "   b "}, {1, 4, "....."}}, 5, 3},
    };
    return cases;
}

// Joins the prepared page of PhysTest with a WriteCase parameter, so each table row starts from a
// fresh screen.
class PhysWrite : public PhysTest, public ::testing::WithParamInterface<WriteCase> {
protected:
    // The window has to come first: phys_gotoxy counts from its corner and clamps to its size, so
    // an earlier call would place the cursor in the old window.
    void start(const WriteCase &c)
    {
        phys_window(c.window[0], c.window[1], c.window[2], c.window[3]);
        phys_setscroll(c.scroll);
        phys_gotoxy(c.x, c.y);
    }
    // Expectations are in absolute columns, so they can reach past the window. {9, 5, ".abcde."}
    // reads columns 9 to 15 around a window of 10 to 14, and its outer dots show that nothing
    // spilled.
    void check(const WriteCase &c)
    {
        // The last column is col plus the length minus one, because row_text takes both ends
        // inclusive.
        for (const Expect &e : c.expect)
            EXPECT_EQ(row_text(e.row, e.col, e.col + static_cast<int>(e.text.size()) - 1), e.text)
                << "row " << e.row << " from column " << e.col;
        EXPECT_EQ(info().curx, c.end_x);
        EXPECT_EQ(info().cury, c.end_y);
    }
};

TEST_P(PhysWrite, PutchOneByteAtATime)
{
    const WriteCase &c = GetParam();
    start(c);
    for (char b : c.bytes) phys_putch(static_cast<uint8_t>(b));
    check(c);
}

TEST_P(PhysWrite, CputsTheWholeString)
{
    const WriteCase &c = GetParam();
    start(c);
    // The driver returns 0 on success here, not a count of characters as phys_cprintf does.
    EXPECT_EQ(phys_cputs(c.bytes.c_str()), 0);
    check(c);
}

// The lambda's parameter hides the helper info() above. The test framework needs names that are
// unique and made of letters, digits and underscores, so the table's names must keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, PhysWrite, ::testing::ValuesIn(write_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PhysTest, BottomRightCellWithScrollingOnScrollsAtOnce)
{
    // The dots would make all rows alike and a scroll invisible; the pattern gives row 2 a text of
    // its own that can be recognised in row 1.
    gh::test::fill_pattern();
    const std::string old_row2 = row_text(2);
    phys_gotoxy(80, 25);
    phys_putch('Z');
    EXPECT_EQ(row_text(1), old_row2);
    // Z was written on row 25 and went up with the scroll, which happens as part of the same call
    // and does not wait for the next character.
    EXPECT_EQ(char_at(80, 24), 'Z');
    EXPECT_EQ(row_text(25), std::string(80, ' '));
    EXPECT_EQ(attr_at(1, 25), 0x07);
    EXPECT_EQ(info().curx, 1);
    EXPECT_EQ(info().cury, 25);
}

TEST_F(PhysTest, WritesUseTheCurrentAttribute)
{
    // The attribute applies to later writes only. The third cell was never written, so it still
    // has the 0x07 of the fill.
    phys_setattrib(0x1E);
    phys_putch('a');
    phys_setattrib(0x4F);
    phys_cputs("b");
    EXPECT_EQ(attr_at(1, 1), 0x1E);
    EXPECT_EQ(attr_at(2, 1), 0x4F);
    EXPECT_EQ(attr_at(3, 1), 0x07);
}

TEST_F(PhysTest, PutchShowsNulAsAGlyphWhileCputsStopsAtIt)
{
    // Byte 0 takes a cell and moves the cursor to column 2. The string then writes just its "a"
    // there, so columns 2 to 4 read "a.." and the cursor stops at 3.
    phys_putch(0);
    EXPECT_EQ(char_at(1, 1), 0);
    EXPECT_EQ(info().curx, 2);
    phys_cputs("a\0b");
    EXPECT_EQ(row_text(1, 2, 4), "a..");
    EXPECT_EQ(info().curx, 3);
}

TEST_F(PhysTest, BellRingsTheConsoleAndLeavesScreenAndCursor)
{
    phys_gotoxy(4, 2);
    // The copy holds attributes as well as characters, so a bell that recoloured a cell would show
    // too.
    const auto before = page_copy();
    phys_putch(7);
    phys_cputs("\a\a");
    // One bell from phys_putch and two from the string: each bell byte rings separately.
    EXPECT_EQ(console.console.bells, 3);
    EXPECT_EQ(page_copy(), before);
    EXPECT_EQ(info().curx, 4);
    EXPECT_EQ(info().cury, 2);
}

TEST_F(PhysTest, CprintfFormatsAndCountsAtMostEightyCharacters)
{
    // The result is the number of characters written: "42-ab" is five.
    EXPECT_EQ(phys_cprintf("%d-%s", 42, "ab"), 5);
    EXPECT_EQ(row_text(1, 1, 6), "42-ab.");

    phys_gotoxy(1, 3);
    // Of 100 characters 80 are written, which is exactly one row. Row 4 keeps its dot, so the
    // remaining 20 are dropped and do not wrap.
    const std::string longer(100, 'y');
    EXPECT_EQ(phys_cprintf("%s", longer.c_str()), 80);
    EXPECT_EQ(row_text(3), std::string(80, 'y'));
    EXPECT_EQ(row_text(4, 1, 1), ".");
}

// ---- Cursor and window ----

struct GotoCase {
    // Arguments to phys_gotoxy and the position it should give, both relative to the window.
    uint8_t x, y, want_x, want_y;
};

TEST_F(PhysTest, GotoxyClampsToTheWindow)
{
    phys_window(11, 3, 30, 12);  // 20 x 10
    // Zero does not go to 1. It ends at the far edge like a value that is too large: in this 20 by
    // 10 window (0, 1) gives column 20 and (5, 0) gives row 10.
    const GotoCase cases[] = {{1, 1, 1, 1},   {20, 10, 20, 10}, {0, 1, 20, 1},
                              {5, 0, 5, 10},  {25, 3, 20, 3},   {3, 200, 3, 10}};
    for (const GotoCase &c : cases) {
        phys_gotoxy(c.x, c.y);
        EXPECT_EQ(info().curx, c.want_x) << int(c.x) << "," << int(c.y);
        EXPECT_EQ(info().cury, c.want_y) << int(c.x) << "," << int(c.y);
    }
}

TEST_F(PhysTest, WindowKeepsTheCursorInsideAndLeavesTheScreen)
{
    // Outside the coming window on both axes. That window also starts at (1, 1), so the clamped
    // position is simply its size, 40 by 10.
    phys_gotoxy(70, 20);
    const auto before = page_copy();
    phys_window(1, 1, 40, 10);
    EXPECT_EQ(info().curx, 40);
    EXPECT_EQ(info().cury, 10);
    EXPECT_EQ(page_copy(), before);
}

TEST_F(PhysTest, GettextinfoRoundTripsThroughWindowAndGotoxy)
{
    phys_window(3, 4, 60, 20);
    phys_setattrib(0x1E);
    phys_gotoxy(5, 6);
    const phys_text_info saved = info();
    EXPECT_EQ(saved, (phys_text_info{3, 4, 60, 20, 0x1E, 5, 6}));

    // Every part of the state is changed first, so that a restore which skipped one of them would
    // be noticed.
    phys_window(1, 1, 80, 25);
    phys_setattrib(7);
    phys_gotoxy(1, 25);
    // The window goes back before the cursor. (5, 6) is relative to it, absolute column 7 and row
    // 9, and phys_gotoxy would otherwise count from the full screen.
    phys_window(saved.winleft, saved.wintop, saved.winright, saved.winbottom);
    phys_setattrib(saved.attrib);
    phys_gotoxy(saved.curx, saved.cury);
    const phys_text_info back = info();
    EXPECT_EQ(std::memcmp(&saved, &back, sizeof saved), 0);
}

TEST_F(PhysTest, WindowCornersStayOnTheScreen)
{
    // Corners are pulled to the nearest edge, so a 0 becomes 1 here, unlike in phys_gotoxy, where
    // it goes to the far side.
    phys_window(0, 0, 90, 30);
    EXPECT_EQ(info().winleft, 1);
    EXPECT_EQ(info().wintop, 1);
    EXPECT_EQ(info().winright, 80);
    EXPECT_EQ(info().winbottom, 25);

    // A reversed rectangle is no window: the old one stays.
    phys_window(5, 5, 20, 10);
    // Left 30 is beyond right 20. The call has no effect at all; the corners are not swapped or
    // clamped.
    phys_window(30, 5, 20, 10);
    EXPECT_EQ(info().winleft, 5);
    EXPECT_EQ(info().winright, 20);
    phys_window(5, 12, 20, 10);
    EXPECT_EQ(info().wintop, 5);
    EXPECT_EQ(info().winbottom, 10);
}

TEST_F(PhysTest, StrayWindowGlobalsNeverWriteOutsideThePage)
{
    // Other layers may store the globals directly; garbage there must stay harmless.
    phys_winleft = 200;
    // Left is now beyond right and top beyond bottom, a state phys_window itself would refuse.
    phys_winright = 10;
    phys_wintop = 250;
    phys_winbottom = 3;
    phys_curx = 255;
    phys_cury = 255;
    // Hiding the cursor makes the driver write at phys_curx and phys_cury. With it visible the
    // hardware cursor would win and the stray values would go untested.
    phys_cursor(0);
    phys_cputs("abc");
    phys_putch('d');
    phys_clreol();
    phys_clrscr();
    phys_scroll_primitive();
    // The window was brought onto the screen: its bottom-right cell, blanked by the clear.
    EXPECT_EQ(info().winleft, 80);
    EXPECT_EQ(info().winright, 80);
    EXPECT_EQ(info().wintop, 25);
    EXPECT_EQ(info().winbottom, 25);
    EXPECT_EQ(char_at(80, 25), ' ');
    // The neighbouring cell still has its dot, so the writes, the clears and the scroll all stayed
    // within the single cell.
    EXPECT_EQ(char_at(79, 25), '.');
}

TEST_F(PhysTest, HardwareCursorFollowsTheDriverAndParksWhenHidden)
{
    phys_window(11, 3, 30, 12);
    phys_gotoxy(5, 3);
    // The hardware record is absolute and counts from 0. Window row 3 below top 3 is screen row 5,
    // stored as 4; column 5 from left 11 is screen column 15, stored as 14.
    EXPECT_EQ(phys_hardware_cursor().row, 4);
    EXPECT_EQ(phys_hardware_cursor().col, 14);
    EXPECT_FALSE(phys_hardware_cursor().hidden);

    phys_cursor(0);
    EXPECT_EQ(phys_curon, 0);
    EXPECT_TRUE(phys_hardware_cursor().hidden);
    // Counting from 0, the last row is 24 and the last column 79, so the parked position lies just
    // off the page.
    EXPECT_EQ(phys_hardware_cursor().row, 25);
    EXPECT_EQ(phys_hardware_cursor().col, 80);

    // Hiding again changes nothing at all.
    const uint32_t changes = phys_changes();
    phys_cursor(0);
    EXPECT_EQ(phys_changes(), changes);

    // While hidden, the driver's own cursor is where writing goes.
    phys_curx = 0;
    // With both set to 0, the next character goes to the window's top-left cell, absolute (11, 3),
    // and not to the corner of the screen.
    phys_cury = 0;
    phys_putch('h');
    EXPECT_EQ(char_at(11, 3), 'h');
    EXPECT_EQ(phys_hardware_cursor().row, 25);

    phys_cursor(1);
    EXPECT_FALSE(phys_hardware_cursor().hidden);
    // Showing the cursor brings it to where the hidden writing stopped: row 3 is stored as 2, and
    // column 12, just after the h, as 11.
    EXPECT_EQ(phys_hardware_cursor().row, 2);
    EXPECT_EQ(phys_hardware_cursor().col, 11);
}

TEST_F(PhysTest, VisibleHardwareCursorIsWhereTheNextCharacterGoes)
{
    phys_gotoxy(10, 10);
    phys_curx = 0;  // a stale driver cursor: the visible cursor wins
    phys_cury = 0;
    phys_putch('v');
    EXPECT_EQ(char_at(10, 10), 'v');
    phys_getcursor();
    // The driver's cursor also counts from 0, so 10 and 9 mean column 11 of row 10, one cell after
    // the v.
    EXPECT_EQ(phys_curx, 10);
    EXPECT_EQ(phys_cury, 9);
}

TEST_F(PhysTest, InitClearsAndResetsEverything)
{
    // SetUp has already called phys_init, so each setting is moved off its default first;
    // otherwise the checks below would pass even if the second call did nothing.
    phys_window(5, 5, 10, 10);
    phys_setattrib(0x1F);
    phys_setscroll(0);
    phys_cursor(0);
    phys_init();
    const phys_text_info ti = info();
    EXPECT_EQ(ti, (phys_text_info{1, 1, 80, 25, 7, 1, 1}));
    EXPECT_EQ(phys_scroll, 1);
    EXPECT_EQ(phys_curon, 1);
    EXPECT_FALSE(phys_hardware_cursor().hidden);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(row_text(r), std::string(80, ' '));
    EXPECT_EQ(attr_at(80, 25), 7);
}

// ---- Clearing and scrolling ----

TEST_F(PhysTest, ClrscrBlanksOnlyTheWindowAndHomesTheCursor)
{
    // Columns 5 to 10 of rows 5 and 6. The checks read columns 4 to 11, one cell more on each
    // side, so a clear that is too wide loses a dot.
    phys_window(5, 5, 10, 6);
    phys_setattrib(0x1F);
    phys_gotoxy(3, 2);
    phys_clrscr();
    EXPECT_EQ(row_text(5, 4, 11), ".      .");
    EXPECT_EQ(row_text(6, 4, 11), ".      .");
    EXPECT_EQ(row_text(4, 4, 11), "........");
    EXPECT_EQ(row_text(7, 4, 11), "........");
    EXPECT_EQ(attr_at(5, 5), 0x1F);
    EXPECT_EQ(attr_at(10, 6), 0x1F);
    EXPECT_EQ(info().curx, 1);
    EXPECT_EQ(info().cury, 1);
}

TEST_F(PhysTest, ClreolBlanksToTheWindowEdgeAndKeepsTheCursor)
{
    phys_window(5, 5, 10, 6);
    phys_setattrib(0x2A);
    // Window column 3 is absolute column 7, so columns 7 to 10 become blanks in the current
    // attribute. Columns 5 and 6, left of the cursor, keep their dots.
    phys_gotoxy(3, 1);
    phys_clreol();
    EXPECT_EQ(row_text(5, 4, 11), "...    .");
    EXPECT_EQ(attr_at(7, 5), 0x2A);
    EXPECT_EQ(info().curx, 3);

    phys_gotoxy(6, 2);  // the window's last column: one cell
    phys_clreol();
    EXPECT_EQ(row_text(6, 4, 11), "...... .");
    EXPECT_EQ(info().curx, 6);
    EXPECT_EQ(info().cury, 2);
}

TEST_F(PhysTest, ScrollPrimitiveMovesOnlyTheWindow)
{
    gh::test::fill_pattern();
    const auto before = page_copy();
    phys_window(20, 10, 29, 13);
    phys_gotoxy(4, 4);
    phys_setattrib(0x30);
    phys_scroll_primitive();
    for (int r = 10; r <= 12; ++r)
        for (int c = 20; c <= 29; ++c) {
            // As r counts from 1, r * PHYS_STRIDE without the usual minus one is the start of row
            // r + 1. For r = 10 that is row 11, whose old contents should now be in row 10.
            const int at = r * PHYS_STRIDE + (c - 1) * 2;  // the same cell one row lower
            EXPECT_EQ(char_at(c, r), before[at]);
            EXPECT_EQ(attr_at(c, r), before[at + 1]);
        }
    EXPECT_EQ(row_text(13, 20, 29), std::string(10, ' '));
    EXPECT_EQ(attr_at(25, 13), 0x30);
    EXPECT_EQ(info().curx, 4);  // the cursor does not change
    EXPECT_EQ(info().cury, 4);
    // Outside the window nothing moved.
    auto after = page_copy();
    // Puts the old cells back inside the window in the copy, so that comparing the whole page then
    // tests everything around it.
    for (int r = 10; r <= 13; ++r)
        for (int c = 20; c <= 29; ++c) {
            const int at = (r - 1) * PHYS_STRIDE + (c - 1) * 2;
            after[at] = before[at];
            after[at + 1] = before[at + 1];
        }
    EXPECT_EQ(after, before);
}

TEST_F(PhysTest, ScrollingAOneRowWindowBlanksIt)
{
    // Scrolling is on after phys_init, and a window of one row has no row below to move up. The
    // line feed therefore just blanks it, and rows 6 and 8 stay as they were.
    phys_window(1, 7, 80, 7);
    phys_cputs("one row");
    phys_putch('\n');
    EXPECT_EQ(row_text(7), std::string(80, ' '));
    EXPECT_EQ(row_text(6, 1, 3), "...");
    EXPECT_EQ(row_text(8, 1, 3), "...");
}

// ---- Rectangles ----

TEST_F(PhysTest, GettextAndPuttextRestoreExactly)
{
    gh::test::fill_pattern();
    phys_window(5, 3, 70, 20);
    const auto before = page_copy();
    // Columns 2 to 12 are 11 cells, rows 3 to 6 are 4, and a cell takes 2 bytes: 88 in all. The
    // driver is given no size, so the buffer has to fit the rectangle.
    std::vector<uint8_t> saved(11 * 4 * 2);
    EXPECT_EQ(phys_gettext(2, 3, 12, 6, saved.data()), 1);
    // The rectangle is relative to the window: column 2 from left 5 is absolute column 6, and row
    // 3 from top 3 is absolute row 5.
    EXPECT_EQ(saved[0], char_at(6, 5));
    EXPECT_EQ(saved[1], attr_at(6, 5));
    phys_clrscr();
    EXPECT_NE(page_copy(), before);
    // The clear sent the cursor home, so it is moved away again; a phys_puttext that homed or
    // advanced it would then show.
    phys_gotoxy(9, 9);
    EXPECT_EQ(phys_puttext(2, 3, 12, 6, saved.data()), 1);
    // Absolute columns 6 to 16 are the rectangle's full width. Characters are compared on its
    // first row and attributes on its last.
    for (int c = 6; c <= 16; ++c) {
        EXPECT_EQ(char_at(c, 5), before[4 * PHYS_STRIDE + (c - 1) * 2]);
        EXPECT_EQ(attr_at(c, 8), before[7 * PHYS_STRIDE + (c - 1) * 2 + 1]);
    }
    EXPECT_EQ(info().curx, 9);  // the cursor does not change
}

TEST_F(PhysTest, RectanglesReachingOffTheScreenAreClippedCellByCell)
{
    phys_window(71, 20, 80, 25);
    // Columns 5-15 and rows 5-8 of this window are absolute columns 75-85, rows 24-27.
    std::vector<uint8_t> block(11 * 4 * 2, 'X');
    const auto before = page_copy();
    EXPECT_EQ(phys_puttext(5, 5, 15, 8, block.data()), 1);
    auto expected = before;
    // The part left on the screen is 6 columns by 2 rows. Each X serves as both character and
    // attribute, because the block is filled with that one byte.
    for (int r = 24; r <= 25; ++r)
        for (int c = 75; c <= 80; ++c) {
            expected[(r - 1) * PHYS_STRIDE + (c - 1) * 2] = 'X';
            expected[(r - 1) * PHYS_STRIDE + (c - 1) * 2 + 1] = 'X';
        }
    EXPECT_EQ(page_copy(), expected);

    // Starts as zeros, so the blanks and the 0x07 found below must have been stored by
    // phys_gettext.
    std::vector<uint8_t> read(block.size(), 0);
    EXPECT_EQ(phys_gettext(5, 5, 15, 8, read.data()), 1);
    EXPECT_EQ(read[0], 'X');                 // row 24, column 75: on the screen
    // Clipping does not pack the block. A row still takes 11 cells, so the one after columns 75 to
    // 80 is cell 6, at byte 12, and the third row starts at byte 44.
    EXPECT_EQ(read[6 * 2], ' ');             // row 24, column 81: off it, a grey blank
    EXPECT_EQ(read[6 * 2 + 1], 0x07);
    EXPECT_EQ(read[(2 * 11) * 2], ' ');      // row 26
}

// A source rectangle with inclusive corners, and the top-left cell it moves to. The tests use
// these with a full-screen window, where relative and absolute positions agree.
struct MoveCase {
    const char *name;
    uint8_t left, top, right, bottom, dl, dt;
};

class PhysMove : public PhysTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(PhysMove, MovesAsIfThroughACopy)
{
    const MoveCase &m = GetParam();
    gh::test::fill_pattern();
    const auto before = page_copy();
    // Expected cells are read from the untouched copy, never from the page being built. Moving
    // rows 1-5 to 3-7, a plain top-down copy would overwrite row 3 before it was moved to row 5.
    auto expected = before;
    for (int r = 0; r <= m.bottom - m.top; ++r)
        for (int c = 0; c <= m.right - m.left; ++c)
            for (int b = 0; b < 2; ++b)
                expected[(m.dt - 1 + r) * PHYS_STRIDE + (m.dl - 1 + c) * 2 + b] =
                    before[(m.top - 1 + r) * PHYS_STRIDE + (m.left - 1 + c) * 2 + b];
    EXPECT_EQ(phys_movetext(m.left, m.top, m.right, m.bottom, m.dl, m.dt), 1);
    EXPECT_EQ(page_copy(), expected);
}

// The overlaps lie in different directions because no single copying order suits them all: moving
// right or down must start at the far end, moving left or up at the near one.
INSTANTIATE_TEST_SUITE_P(
    Overlaps, PhysMove,
    ::testing::Values(MoveCase{"right_by_one", 1, 1, 10, 1, 2, 1},
                      MoveCase{"left_by_one", 2, 1, 11, 1, 1, 1},
                      MoveCase{"down_overlapping", 1, 1, 5, 5, 1, 3},
                      MoveCase{"up_overlapping", 1, 3, 5, 7, 1, 1},
                      MoveCase{"diagonal_down_right", 10, 10, 20, 15, 12, 11},
                      MoveCase{"diagonal_up_left", 12, 11, 22, 16, 10, 10},
                      MoveCase{"whole_width_rows", 1, 1, 80, 3, 1, 2},
                      MoveCase{"one_cell", 79, 25, 79, 25, 80, 25},
                      MoveCase{"whole_screen_onto_itself", 1, 1, 80, 25, 1, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PhysTest, MovetextRejectsWhatReachesOutsideTheWindow)
{
    gh::test::fill_pattern();
    const auto before = page_copy();
    // Unlike phys_puttext, a move is not clipped but refused as a whole. The destination's far
    // edge counts as well: columns 70 to 80 are 11 wide, so from 71 they would reach 81.
    const MoveCase rejected[] = {
        {"left_0", 0, 1, 5, 1, 1, 1},           {"top_0", 1, 0, 5, 1, 1, 1},
        {"right_past", 1, 1, 81, 1, 1, 1},      {"bottom_past", 1, 1, 5, 26, 1, 1},
        {"dest_left_0", 1, 1, 5, 1, 0, 1},      {"dest_top_past", 1, 1, 5, 1, 1, 26},
        {"dest_reaches_right", 70, 1, 80, 1, 71, 1},
        {"dest_reaches_bottom", 1, 20, 5, 25, 1, 21},
        {"reversed_columns", 5, 1, 1, 1, 1, 1}, {"reversed_rows", 1, 5, 1, 1, 1, 1},
    };
    for (const MoveCase &m : rejected)
        EXPECT_EQ(phys_movetext(m.left, m.top, m.right, m.bottom, m.dl, m.dt), 0) << m.name;

    // These rectangles would fit the screen but not the smaller window. In the last one, two rows
    // placed at row 23 would need row 24.
    phys_window(1, 1, 40, 23);
    EXPECT_EQ(phys_movetext(30, 1, 41, 1, 1, 1), 0);
    EXPECT_EQ(phys_movetext(1, 20, 5, 24, 1, 1), 0);
    EXPECT_EQ(phys_movetext(1, 1, 40, 2, 1, 23), 0);
    EXPECT_EQ(page_copy(), before);
}

TEST_F(PhysTest, OpeningAndClosingAOneCellGapWorksInEveryColumn)
{
    // Stops at 79 because the gap needs a cell to its right: x + 1 may be at most 80.
    for (int x = 1; x <= 79; ++x) {
        gh::test::fill_pattern();
        const std::string row = row_text(5);
        ASSERT_EQ(phys_movetext(x, 5, 79, 5, x + 1, 5), 1) << x;
        // Columns 1 to x stay and the old x to 79 follow one place later, so column x appears
        // twice and the old column 80 is lost. For x = 3 that is 3 + 77 characters, a full row.
        EXPECT_EQ(row_text(5), row.substr(0, x) + row.substr(x - 1, 80 - x)) << x;

        gh::test::fill_pattern();
        ASSERT_EQ(phys_movetext(x + 1, 5, 80, 5, x, 5), 1) << x;
        // The old columns x + 1 to 80 move one place left. Nothing refills column 80, so its
        // character stays and appears twice at the end.
        EXPECT_EQ(row_text(5), row.substr(0, x - 1) + row.substr(x, 80 - x) + row[79]) << x;
    }
}

// ---- Framed boxes ----

TEST_F(PhysTest, CreatewinDrawsTheFrameAndDelwinPutsBackWhatItCovered)
{
    gh::test::fill_pattern();
    const auto before = page_copy();
    phys_window(1, 1, 80, 23);
    // The returned block holds the cells the box covers, starting with its top-left corner, so it
    // has to be kept until the box is removed.
    uint8_t *block = phys_createwin(10, 5, 20, 8, 0x1F, "Hi", 0x4E);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], before[4 * PHYS_STRIDE + 9 * 2]);

    // A box 11 wide has 9 cells inside. The two-letter title leaves 7 for the line, 3 before it
    // and 4 after: the odd cell goes to the right.
    EXPECT_EQ(row_text(5, 10, 20), "\xD6\xC4\xC4\xC4Hi\xC4\xC4\xC4\xC4\xB7");
    EXPECT_EQ(row_text(6, 10, 20), "\xBA         \xBA");
    EXPECT_EQ(row_text(7, 10, 20), "\xBA         \xBA");
    EXPECT_EQ(row_text(8, 10, 20), "\xD3\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBD");
    EXPECT_EQ(attr_at(10, 5), 0x1F);
    EXPECT_EQ(attr_at(14, 5), 0x4E);
    EXPECT_EQ(attr_at(15, 5), 0x4E);
    EXPECT_EQ(attr_at(16, 5), 0x1F);
    EXPECT_EQ(attr_at(15, 7), 0x1F);
    EXPECT_EQ(char_at(10, 4), before[3 * PHYS_STRIDE + 9 * 2]);  // nothing drawn above it
    EXPECT_EQ(char_at(21, 5), before[4 * PHYS_STRIDE + 20 * 2]);  // nor beside it
    // The box's attribute remains current afterwards, so a caller that needs its old one has to
    // save it first.
    EXPECT_EQ(phys_attrib, 0x1F);

    // Takes the same corners as phys_createwin, since they determine how the block maps onto the
    // screen.
    phys_delwin(10, 5, 20, 8, block);
    EXPECT_EQ(page_copy(), before);
}

TEST_F(PhysTest, CreatewinTitleFillingTheInsideHasNoLineBesideIt)
{
    // Six columns leave four inside, exactly the length of "abcd".
    uint8_t *block = phys_createwin(1, 1, 6, 3, 0x07, "abcd", 0x70);
    ASSERT_NE(block, nullptr);
    // The literal is split because a hex escape takes every hex digit after it, and a, b, c and d
    // would be read as part of the number.
    EXPECT_EQ(row_text(1, 1, 7), "\xD6" "abcd\xB7.");
    phys_delwin(1, 1, 6, 3, block);

    // A longer title is cut to the inside, so the corner stays where it belongs.
    block = phys_createwin(1, 1, 6, 3, 0x07, "abcdefgh", 0x70);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(row_text(1, 1, 7), "\xD6" "abcd\xB7.");
    EXPECT_EQ(row_text(2, 1, 7), "\xBA    \xBA.");
    phys_delwin(1, 1, 6, 3, block);

    // A null title is accepted and gives an unbroken top line.
    block = phys_createwin(1, 1, 6, 3, 0x07, nullptr, 0x70);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(row_text(1, 1, 6), "\xD6\xC4\xC4\xC4\xC4\xB7");
    phys_delwin(1, 1, 6, 3, block);
}

TEST_F(PhysTest, CreatewinRefusesABoxOutsideTheWindowOrTooSmall)
{
    phys_window(1, 1, 80, 23);
    const auto before = page_copy();
    // Each box breaks one rule: left 0, top 0, right past 80, bottom past the window's 23, a
    // single column, a single row. Row 24 is on the screen, so the limit is the window.
    const std::array<std::array<int16_t, 4>, 6> refused = {{
        {0, 5, 10, 8}, {5, 0, 10, 8}, {70, 5, 81, 8}, {5, 20, 10, 24}, {5, 5, 5, 8}, {5, 5, 10, 5},
    }};
    for (const auto &r : refused)
        EXPECT_EQ(phys_createwin(r[0], r[1], r[2], r[3], 0x19, "t", 0x19), nullptr)
            << r[0] << "," << r[1] << "," << r[2] << "," << r[3];
    EXPECT_EQ(page_copy(), before);
}

// ---- Presenting ----

TEST_F(PhysTest, PresentSkipsWhenNothingChangedUnlessForced)
{
    auto &rec = console.console;
    // The first call reaches the console and the second does not, as nothing changed in between.
    phys_present(false);
    EXPECT_EQ(rec.presents, 1);
    phys_present(false);
    EXPECT_EQ(rec.presents, 1);
    phys_present(true);
    EXPECT_EQ(rec.presents, 2);
    EXPECT_TRUE(rec.last_force);

    // Moving the cursor writes no cell, yet it counts as a change to present.
    phys_gotoxy(3, 4);
    phys_present(false);
    EXPECT_EQ(rec.presents, 3);
    EXPECT_FALSE(rec.last_force);
    // The image points at the live page and is no copy, so a test that looks at the cells later
    // sees later writes too.
    EXPECT_EQ(rec.last.cells, phys_buffer);
    // The image counts from 0, so column 3 and row 4 arrive as 2 and 3.
    EXPECT_EQ(rec.last.cursor_x, 2);
    EXPECT_EQ(rec.last.cursor_y, 3);
    EXPECT_TRUE(rec.last.cursor_visible);

    phys_putch('p');
    phys_present(false);
    EXPECT_EQ(rec.presents, 4);

    phys_cursor(0);
    phys_present(false);
    EXPECT_EQ(rec.presents, 5);
    EXPECT_FALSE(rec.last.cursor_visible);
}

TEST_F(PhysTest, PresentOffersAnImageTheConsoleSkippedAgain)
{
    auto &rec = console.console;
    // A forced image is shown first, so the only thing still waiting below is the "a".
    phys_present(true);
    rec.skip_unforced = true;  // the console drew too recently and skips unforced images
    phys_putch('a');
    // The recorder counts the call but returns false. The driver must treat the image as not
    // shown, or this change would stay off the screen until the next one.
    phys_present(false);
    EXPECT_EQ(rec.presents, 2);
    phys_present(false);  // nothing changed since, but the change was never shown
    EXPECT_EQ(rec.presents, 3);
    rec.skip_unforced = false;
    phys_present(false);
    EXPECT_EQ(rec.presents, 4);
    phys_present(false);  // shown now: nothing more to offer
    EXPECT_EQ(rec.presents, 4);
}

}  // namespace
