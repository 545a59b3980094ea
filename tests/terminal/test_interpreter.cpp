// test_interpreter.cpp: the local emulation interpreter: ANSI sequences, AVATAR codes, bad
// input, sequences split anywhere, the area fill and the echo to the caller.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gatehouse.h"
#include "screen/page_helpers.h"
#include "screen/phys.h"
#include "core/session_state.h"
#include "support/test_session.h"
#include "terminal/interpreter.h"
#include "terminal/interpreter_state.h"

using gh::test::attr_at;
using gh::test::char_at;
using gh::test::page_copy;
using gh::test::row_text;

namespace {

// Takes ints so that codes above 127 can be written without a narrowing error. A 0 must not be
// among them when the result goes to feed, which passes c_str() and so ends at the first zero
// byte.
std::string bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int v : b) s += static_cast<char>(v);
    return s;
}

phys_text_info info()
{
    phys_text_info ti;
    phys_gettextinfo(&ti);
    return ti;
}

// Rows labelled so that a scroll shows which row went where: row r reads "r<nn>" then dots.
void label_rows()
{
    for (int r = 1; r <= PHYS_ROWS; ++r) {
        phys_gotoxy(1, static_cast<uint8_t>(r));
        phys_cprintf("r%02d", r);
        // The dots go straight into the page, two bytes a cell with the character first, so the
        // cursor and the colours stay as they are and column 80 of the last row cannot cause a
        // scroll. Row 2, column 4 is at PHYS_STRIDE + 6.
        for (int c = 4; c <= PHYS_COLS; ++c) phys_buffer[(r - 1) * PHYS_STRIDE + (c - 1) * 2] = '.';
    }
    phys_gotoxy(1, 1);
}

std::string label(int r)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "r%02d", r);
    return buf;
}

// What the echo sink was handed: each byte, with the local cursor column at that moment.
std::vector<std::pair<char, int>> echoed;
int echo_calls_with_local_echo = 0;

// A plain function cannot carry state, so it records into the variables above, which SetUp clears.
// phys_curx counts from 0, hence the + 1 to match the 1-based columns of info().
void record_echo(const char *b, uint16_t n, char local_echo)
{
    for (uint16_t i = 0; i < n; ++i) echoed.emplace_back(b[i], phys_curx + 1);
    if (local_echo) ++echo_calls_with_local_echo;
}

class InterpreterTest : public ::testing::Test {
protected:
    // SplitAtEveryPosition calls it again in the middle of a test, so what one run leaves behind
    // has to be reset here: page, parser state, noted colour and echo record.
    void SetUp() override
    {
        phys_init();
        gh::terminal::emulator_reset_all();
        // Attributes run from 0 to 255, so -1 lets a test tell an untouched colour from one that
        // was set to the same value again.
        gh_control.gh_cur_attrib = -1;
        echoed.clear();
        echo_calls_with_local_echo = 0;
        gh::terminal::set_echo_sink(record_echo);
    }
    void TearDown() override { gh::terminal::set_echo_sink(nullptr); }

    static void feed(const std::string &s, char echo = FALSE) { emulate_string(s.c_str(), echo); }
    gh::test::ScopedConsole console;
};

// ---- Table: bytes in; cells, cursor and colour out ----

struct Cell {
    int col;  // absolute, 1-based
    int row;
    // A trailing space in the text checks that the cell after the output was left blank.
    std::string text;
    int attr = -1;  // -1: not checked
};

// The cursor starts at column 1, row 1 with colour 7. Each input has to finish its last sequence,
// since check expects the parser to be back at plain text.
struct Case {
    const char *name;
    std::string in;
    std::vector<Cell> cells;
    int x, y;       // cursor after
    int attr;       // local colour after
    int cur_attrib; // gh_cur_attrib after (-1: no colour change was noted)
};

const std::vector<Case> &cases()
{
    // repeat_char writes 200 x: two full rows of 80 and 40 on row 3, so the cursor ends at column
    // 41. AVATAR positions give the row first: 22, 8, 7, 12 is row 7, column 12. The area codes
    // carry one less than the size, so 1, 2 in clear_area clears 2 rows by 3 columns, and bit 7 of
    // the colour is dropped, 0x9F becoming 0x1F. The ten-parameter case sets bright, then zeros
    // reset it and the eleventh value is ignored; one more separator abandons the sequence, and
    // the rest shows as text.
    static const std::vector<Case> c = {
        {"bright_yellow", "\x1b[1;33mHi", {{1, 1, "Hi ", -1}, {1, 1, "H", 0x0E}, {2, 1, "i", 0x0E}}, 3, 1, 0x0E, 0x0E},
        {"position_row_col", "\x1b[5;10H", {}, 10, 5, 7, -1},
        {"position_home", "\x1b[5;10H\x1b[H", {}, 1, 1, 7, -1},
        {"position_row_only", "\x1b[3;3H\x1b[5H", {}, 1, 5, 7, -1},
        {"position_zero_row_stays_on_row", "\x1b[7;9H\x1b[0H", {}, 1, 7, 7, -1},
        {"position_empty_row", "\x1b[;5H", {}, 5, 1, 7, -1},
        {"position_zeros_mean_first", "\x1b[9;9H\x1b[0;0H", {}, 1, 1, 7, -1},
        {"position_past_the_screen", "\x1b[300;300H", {}, 80, 25, 7, -1},
        {"position_f", "\x1b[2;4fX", {{4, 2, "X"}}, 5, 2, 7, -1},
        {"up_down_right_left", "\x1b[10;10H\x1b[2A\x1b[3B\x1b[4C\x1b[6D", {}, 8, 11, 7, -1},
        {"moves_default_to_one", "\x1b[10;10H\x1b[A\x1b[C", {}, 11, 9, 7, -1},
        {"empty_counts_move_forwards", "\x1b[10;10H\x1b[;A\x1b[;C\x1b[;B\x1b[;B\x1b[;D\x1b[;D", {}, 9, 11, 7, -1},
        {"moves_stop_at_the_screen", "\x1b[2;2H\x1b[9A\x1b[99D\x1b[200C\x1b[200B", {}, 80, 25, 7, -1},
        {"long_parameter_abandons", "\x1b[1234m", {{1, 1, "m "}}, 2, 1, 7, -1},
        {"esc_not_bracket_shows_both", "\x1bxA", {{1, 1, "\x1bxA "}}, 4, 1, 7, -1},
        {"esc_esc_shows_both", "\x1b\x1b[1m", {{1, 1, "\x1b\x1b[1m "}}, 6, 1, 7, -1},
        {"unknown_final_ignored", "\x1b[5ZA", {{1, 1, "A "}}, 2, 1, 7, -1},
        {"control_byte_is_a_final", "\x1b[3\nA", {{1, 1, "A "}}, 2, 1, 7, -1},
        {"ten_parameters_then_eleventh_dropped", "\x1b[1;0;0;0;0;0;0;0;0;0;1mA", {{1, 1, "A", 0x07}}, 2, 1, 7, 7},
        {"eleventh_separator_abandons", "\x1b[0;0;0;0;0;0;0;0;0;0;0;1mA", {{1, 1, "1mA "}}, 4, 1, 7, -1},
        {"query9h_homes", "\x1b[5;5H\x1b[?9h", {}, 1, 1, 7, -1},
        {"other_private_modes_ignored", "\x1b[5;5H\x1b[?7h\x1b[?33h\x1b[?9l", {}, 5, 5, 7, -1},
        {"save_restore", "\x1b[5;6H\x1b[s\x1b[1;1Hab\x1b[u", {{1, 1, "ab"}}, 6, 5, 7, -1},
        {"restore_without_save_homes", "\x1b[5;6H\x1b[u", {}, 1, 1, 7, -1},
        {"clear_screen", "abc\x1b[2J", {{1, 1, "   "}}, 1, 1, 7, -1},
        {"J_without_2_does_nothing", "abc\x1b[J\x1b[1J", {{1, 1, "abc"}}, 4, 1, 7, -1},
        {"clear_to_end_of_line", "abcdef\x1b[1;3H\x1b[K", {{1, 1, "ab    "}}, 3, 1, 7, -1},
        {"K_with_1_does_nothing", "abcdef\x1b[1;3H\x1b[1K", {{1, 1, "abcdef"}}, 3, 1, 7, -1},
        {"K_with_0_clears", "abcdef\x1b[1;3H\x1b[0K", {{1, 1, "ab    "}}, 3, 1, 7, -1},
        {"repeat_char", bytes({25, 'x', 200}), {{1, 1, std::string(80, 'x')}, {1, 3, std::string(40, 'x') + " "}}, 41, 3, 7, -1},
        {"repeat_line_feed_moves_down", bytes({25, '\n', 3}), {}, 1, 4, 7, -1},
        {"pattern", bytes({22, 25, 3, 'a', 'b', 'c', 2}), {{1, 1, "abcabc "}}, 7, 1, 7, -1},
        {"pattern_length_bit7_cleared", bytes({22, 25, 0x82, 'a', 'b', 3}), {{1, 1, "ababab "}}, 7, 1, 7, -1},
        {"pattern_of_avatar_bytes_is_text", bytes({22, 25, 2, 22, 1, 1}), {{1, 1, bytes({22, 1, ' '})}}, 3, 1, 7, -1},
        {"ctrl_f_then_a_are_glyphs", bytes({6, 'A'}), {{1, 1, bytes({6, 'A', ' '})}}, 3, 1, 7, -1},
        {"avt_colour", bytes({22, 1, 0x1E}) + "a", {{1, 1, "a", 0x1E}}, 2, 1, 0x1E, 0x1E},
        {"avt_colour_byte_may_be_esc", bytes({22, 1, 27}) + "a", {{1, 1, "a", 0x1B}}, 2, 1, 0x1B, 0x1B},
        {"avt_blink", bytes({22, 1, 0x1E, 22, 2}), {}, 1, 1, 0x9E, 0x9E},
        {"avt_moves", bytes({22, 8, 5, 10, 22, 3, 22, 3, 22, 4, 22, 5, 22, 6, 22, 6}), {}, 11, 4, 7, -1},
        {"avt_moves_stop_at_edges", bytes({22, 3, 22, 5}), {}, 1, 1, 7, -1},
        {"avt_goto", bytes({22, 8, 7, 12}) + "Q", {{12, 7, "Q"}}, 13, 7, 7, -1},
        {"avt_clreol", "abcdef" + bytes({22, 8, 1, 3, 22, 7}), {{1, 1, "ab    "}}, 3, 1, 7, -1},
        {"avt_unknown_command_ignored", bytes({22, 26}) + "A", {{1, 1, "A "}}, 2, 1, 7, -1},
        {"avt_command_byte_esc_ignored", bytes({22, 27}) + "[1mA", {{1, 1, "[1mA"}}, 5, 1, 7, -1},
        {"avatar_byte_inside_ansi_is_a_final", "\x1b[" + bytes({22, 1}) + "A", {{1, 1, bytes({1, 'A', ' '})}}, 3, 1, 7, -1},
        {"form_feed_clears_in_default_colour", bytes({22, 1, 0x1E}) + "abc" + bytes({12}), {{1, 1, "   ", 0x07}}, 1, 1, 7, 7},
        {"insert_mode_shifts_right", "abc" + bytes({22, 8, 1, 1, 22, 9}) + "XY", {{1, 1, "XYabc "}}, 3, 1, 7, -1},
        {"insert_mode_off_by_ctrl_y", "abc" + bytes({22, 8, 1, 1, 22, 9, 25, 'Z', 1}) + "Q", {{1, 1, "ZQc "}}, 3, 1, 7, -1},
        {"insert_mode_off_by_colour", "abc" + bytes({22, 8, 1, 1, 22, 9, 22, 1, 7}) + "Q", {{1, 1, "Qbc "}}, 2, 1, 7, 7},
        {"insert_mode_kept_by_delete", "abcd" + bytes({22, 8, 1, 1, 22, 9, 22, 14}) + "Q", {{1, 1, "Qbcd "}}, 2, 1, 7, -1},
        {"insert_at_column_80_just_writes", bytes({22, 8, 1, 80, 22, 9}) + "Z", {{79, 1, " Z"}, {1, 2, " "}}, 1, 2, 7, -1},
        {"delete_char", "abcdef" + bytes({22, 8, 1, 2, 22, 14}), {{1, 1, "acdef  "}}, 2, 1, 7, -1},
        {"delete_at_column_80_does_nothing", bytes({22, 8, 1, 80}) + "Z" + bytes({22, 8, 1, 80, 22, 14}), {{80, 1, "Z"}}, 80, 1, 7, -1},
        {"clear_area", bytes({22, 8, 2, 3, 22, 12, 0x9F, 1, 2}), {{3, 2, "   ", 0x1F}, {3, 3, "   ", 0x1F}, {6, 2, " ", 0x07}, {3, 4, " ", 0x07}}, 3, 2, 0x1F, 0x1F},
        {"fill_area", bytes({22, 8, 1, 2, 22, 13, 0x1E, '*', 1, 3}), {{1, 1, " **** ", -1}, {1, 2, " **** ", -1}, {2, 2, "****", 0x1E}, {1, 3, "  "}}, 2, 1, 0x1E, 0x1E},
        {"fill_area_stops_at_the_window_edge", bytes({22, 8, 1, 70, 22, 13, 7, '#', 1, 20}), {{69, 1, " " + std::string(11, '#')}, {69, 2, " " + std::string(11, '#')}, {1, 2, " "}, {1, 3, " "}}, 70, 1, 7, 7},
    };
    return c;
}

class InterpreterTable : public InterpreterTest, public ::testing::WithParamInterface<Case> {
protected:
    void check(const Case &c)
    {
        for (const Cell &cell : c.cells) {
            EXPECT_EQ(row_text(cell.row, cell.col, cell.col + static_cast<int>(cell.text.size()) - 1), cell.text)
                << "row " << cell.row << " from column " << cell.col;
            if (cell.attr < 0) continue;
            for (int i = 0; i < static_cast<int>(cell.text.size()); ++i)
                EXPECT_EQ(attr_at(cell.col + i, cell.row), cell.attr) << "column " << cell.col + i;
        }
        EXPECT_EQ(info().curx, c.x);
        EXPECT_EQ(info().cury, c.y);
        EXPECT_EQ(phys_attrib, c.attr);
        EXPECT_EQ(gh_control.gh_cur_attrib, c.cur_attrib);
        // A sequence left open would not show on the page but would swallow the next text, so the
        // parser state is checked on its own.
        EXPECT_EQ(gh::terminal::emulator_state().seq_level, gh::terminal::kSeqNone);
        EXPECT_EQ(gh::terminal::emulator_state().avt_seq, gh::terminal::kAvtPlain);
    }
};

TEST_P(InterpreterTable, WholeString)
{
    feed(GetParam().in);
    check(GetParam());
}

TEST_P(InterpreterTable, OneByteAtATime)
{
    // A new call for each byte means that nothing can be kept in local variables of
    // emulate_string: a parameter like the 33 in ESC[1;33m has to be gathered across calls.
    for (char b : GetParam().in) feed(std::string(1, b));
    check(GetParam());
}

TEST_P(InterpreterTable, SplitAtEveryPosition)
{
    const Case &c = GetParam();
    feed(c.in);
    const auto whole = page_copy();
    const phys_text_info whole_info = info();
    for (std::size_t k = 1; k < c.in.size(); ++k) {
        // Without it the second run would draw on the page, and from the cursor position, that the
        // first left.
        SetUp();
        feed(c.in.substr(0, k));
        feed(c.in.substr(k));
        ASSERT_EQ(page_copy(), whole) << "split at " << k;
        ASSERT_EQ(info().curx, whole_info.curx) << "split at " << k;
        ASSERT_EQ(info().cury, whole_info.cury) << "split at " << k;
        ASSERT_EQ(info().attrib, whole_info.attrib) << "split at " << k;
    }
}

TEST_P(InterpreterTable, EchoSendsEveryByteUnchangedOneAtATime)
{
    feed(GetParam().in, TRUE);
    std::string sent;
    for (const auto &e : echoed) sent += e.first;
    EXPECT_EQ(sent, GetParam().in);
    // The interpreter has already drawn the byte, so the sink must not be asked to show it locally
    // as well.
    EXPECT_EQ(echo_calls_with_local_echo, 0);
    check(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, InterpreterTable, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Colours of ESC [ ... m ----

struct ColourCase {
    int start;
    const char *params;
    int want;
};

TEST_F(InterpreterTest, ColourParametersApplyInOrder)
{
    // Worked through from left to right: 5;30;42 on 0x07 gives 0x87, 0x80, then 0xA0. An empty
    // parameter is skipped, not read as 0, so 1;;33 keeps the bright bit and ends at 0x0E instead
    // of 0x06. 7 swaps the two halves of the byte, and 8 copies the background into the
    // foreground, leaving blink alone: 0x9E becomes 0x91.
    const ColourCase cases[] = {
        {0x07, "0", 0x07},       {0x1E, "0", 0x07},      {0x07, "1", 0x0F},   {0x0F, "2", 0x07},
        {0x0E, "4", 0x09},       {0x07, "5", 0x87},      {0x1E, "7", 0xE1},   {0x1E, "8", 0x11},
        {0x9E, "8", 0x91},       {0x07, "31", 0x04},     {0x0F, "34", 0x09},  {0x87, "41", 0xC7},
        {0x07, "5;30;42", 0xA0}, {0x07, "1;;33", 0x0E},  {0x07, "99", 0x07},  {0x1E, "38;5", 0x9E},
        {0x07, "1;0;32", 0x02},  {0x07, "?9", 0x07},     {0x4F, "37;40", 0x0F},
    };
    for (const ColourCase &c : cases) {
        phys_setattrib(static_cast<uint8_t>(c.start));
        feed(std::string("\x1b[") + c.params + "m");
        EXPECT_EQ(phys_attrib, c.want) << std::hex << c.start << " ESC[" << c.params << "m";
    }
}

TEST_F(InterpreterTest, EmptyColourSequenceChangesNothing)
{
    phys_setattrib(0x1E);
    // Neither sequence holds a parameter that acts, so even the noted colour stays at -1. With no
    // parameter at all, m does not work as a reset to 7.
    feed("\x1b[m\x1b[99m");
    EXPECT_EQ(phys_attrib, 0x1E);
    EXPECT_EQ(gh_control.gh_cur_attrib, -1);
}

// ---- AVATAR scrolls ----

class AvatarScroll : public InterpreterTest {
protected:
    void SetUp() override
    {
        // The base comes first because label_rows draws on the page it sets up; the cursor is
        // placed last, since label_rows leaves it at 1, 1. Row 3 lies outside the scrolled rows 5
        // to 10.
        InterpreterTest::SetUp();
        label_rows();
        phys_gotoxy(30, 3);
    }
};

TEST_F(AvatarScroll, UpByTwoBlanksTheBottomRows)
{
    // After 22 and 10 come the line count, top row, left column, bottom row and right column.
    // Scrolling rows 5 to 10 by 2 moves rows 7 to 10 into 5 to 8 and blanks 9 and 10.
    feed(bytes({22, 10, 2, 5, 1, 10, 80}) + "T");
    for (int r = 5; r <= 8; ++r) EXPECT_EQ(row_text(r, 1, 3), label(r + 2));
    EXPECT_EQ(row_text(9), std::string(80, ' '));
    EXPECT_EQ(row_text(10), std::string(80, ' '));
    EXPECT_EQ(row_text(4, 1, 3), label(4));
    EXPECT_EQ(row_text(11, 1, 3), label(11));
    // The cursor did not move, and the byte after the scroll is text.
    EXPECT_EQ(char_at(30, 3), 'T');
}

TEST_F(AvatarScroll, DownByTwoBlanksTheTopRows)
{
    feed(bytes({22, 11, 2, 5, 1, 10, 80}));
    EXPECT_EQ(row_text(5), std::string(80, ' '));
    EXPECT_EQ(row_text(6), std::string(80, ' '));
    for (int r = 7; r <= 10; ++r) EXPECT_EQ(row_text(r, 1, 3), label(r - 2));
    EXPECT_EQ(row_text(11, 1, 3), label(11));
    EXPECT_EQ(info().curx, 30);
    EXPECT_EQ(info().cury, 3);
}

TEST_F(AvatarScroll, ColumnsOutsideTheAreaStay)
{
    feed(bytes({22, 10, 1, 5, 4, 10, 20}));
    EXPECT_EQ(row_text(5, 1, 3), label(5));   // left of the area
    // Row 6 has the same dots, so the move itself cannot be seen here; the blanks in row 10 show
    // it.
    EXPECT_EQ(row_text(5, 4, 5), "..");
    EXPECT_EQ(row_text(10, 4, 20), std::string(17, ' '));
    EXPECT_EQ(row_text(10, 21, 22), "..");
}

TEST_F(AvatarScroll, TooManyLinesBlankTheWholeArea)
{
    // 250 lines is more than the area holds, up or down; it must not turn into a small
    // scroll the other way.
    for (const int count : {6, 250}) {
        // Needed again in each round, as the scroll before blanked the rows. The area has six
        // rows, so 6 is the smallest count that empties it, and 250 would be -6 in a signed byte.
        label_rows();
        feed(bytes({22, 10, count, 5, 1, 10, 80}));
        for (int r = 5; r <= 10; ++r) EXPECT_EQ(row_text(r), std::string(80, ' ')) << count;
        EXPECT_EQ(row_text(4, 1, 3), label(4)) << count;
        EXPECT_EQ(row_text(11, 1, 3), label(11)) << count;
        label_rows();
        feed(bytes({22, 11, count, 5, 1, 10, 80}));
        for (int r = 5; r <= 10; ++r) EXPECT_EQ(row_text(r), std::string(80, ' ')) << count;
    }
}

TEST_F(AvatarScroll, AnAreaBelowTheWindowChangesNothing)
{
    phys_window(1, 1, 80, 23);
    const auto before = page_copy();
    // Row 20 is inside the 23-row window but row 30 is not. The scroll is then dropped whole,
    // unlike the area fill, which is cut to the window.
    feed(bytes({22, 10, 1, 20, 1, 30, 80}));
    EXPECT_EQ(page_copy(), before);
}

// ---- The area fill ----

TEST_F(InterpreterTest, FillAreaKeepsCursorAndScrollSwitch)
{
    phys_gotoxy(40, 12);
    phys_setattrib(0x2F);
    // Both settings are tried because the fill has to put back the switch it found; a fixed value
    // at the end would pass one round and fail the other.
    for (const uint8_t scroll : {uint8_t{0}, uint8_t{1}}) {
        phys_setscroll(scroll);
        fill_area(2, 2, 4, 3, '#');
        EXPECT_EQ(row_text(2, 1, 5), " ### ");
        EXPECT_EQ(row_text(3, 1, 5), " ### ");
        EXPECT_EQ(attr_at(3, 3), 0x2F);
        EXPECT_EQ(phys_scroll, scroll);
        EXPECT_EQ(info().curx, 40);
        EXPECT_EQ(info().cury, 12);
    }
}

TEST_F(InterpreterTest, FillAreaBottomRightCellNeverScrolls)
{
    label_rows();
    // With scrolling on, ordinary output to column 80 of row 25 would move the cursor on and
    // scroll the page. The label still in row 1 shows that the fill did not.
    fill_area(70, 24, 80, 25, '=');
    EXPECT_EQ(row_text(25, 70, 80), std::string(11, '='));
    EXPECT_EQ(row_text(1, 1, 3), label(1));
}

TEST_F(InterpreterTest, FillAreaIsClippedToTheWindow)
{
    phys_window(11, 6, 30, 10);  // 20 x 5
    const auto before = page_copy();
    // Window columns 15-20 and rows 4-5 are absolute columns 25-30, rows 9-10.
    fill_area(15, 4, 200, 300, '+');
    for (int r = 9; r <= 10; ++r) {
        EXPECT_EQ(row_text(r, 25, 30), std::string(6, '+')) << r;
        EXPECT_EQ(row_text(r, 24, 24), " ") << r;
        EXPECT_EQ(row_text(r, 31, 31), " ") << r;
    }
    EXPECT_EQ(row_text(8, 11, 30), std::string(20, ' '));
    EXPECT_EQ(row_text(11, 11, 30), std::string(20, ' '));
    // A rectangle starting left of and above the window is filled from its corner.
    fill_area(-3, 0, 2, 1, '-');
    // Columns -3 to 2 and rows 0 to 1 shrink to columns 1 to 2 of row 1, which is columns 11 and
    // 12 of screen row 6.
    EXPECT_EQ(row_text(6, 10, 13), " -- ");
    EXPECT_EQ(row_text(5, 11, 12), "  ");

    const auto filled = page_copy();
    fill_area(5, 5, 4, 5, '!');   // reversed: nothing
    fill_area(1, 9, 3, 8, '!');
    EXPECT_EQ(page_copy(), filled);
    EXPECT_NE(filled, before);
}

TEST_F(InterpreterTest, AreaFillFromTheCursorPastTheBottomStopsAtTheWindow)
{
    label_rows();
    phys_window(1, 1, 80, 23);
    phys_gotoxy(5, 21);
    // 255 and 2 are added to the cursor position: columns 5 to 7, rows 21 to 276. In a byte 276
    // would wrap to 20, above the start, and nothing would be filled; it has to be kept wide and
    // cut to 23.
    feed(bytes({22, 13, 0x07, '%', 255, 2}));
    for (int r = 21; r <= 23; ++r) EXPECT_EQ(row_text(r, 4, 8), ".%%%.") << r;
    EXPECT_EQ(row_text(20, 5, 7), "...");
    EXPECT_EQ(row_text(24, 1, 3), label(24));
}

// ---- State between calls ----

TEST_F(InterpreterTest, TextEndingInsideASequenceContinuesIt)
{
    // The ESC is held back, not drawn, until the next byte shows whether it starts a sequence.
    feed("ab\x1b");
    EXPECT_EQ(gh::terminal::emulator_state().seq_level, gh::terminal::kSeqEscape);
    EXPECT_EQ(row_text(1, 1, 3), "ab ");
    feed("[31mc");
    EXPECT_EQ(row_text(1, 1, 3), "abc");
    EXPECT_EQ(attr_at(3, 1), 0x04);
}

TEST_F(InterpreterTest, NulEndsTheString)
{
    const char text[] = "ab\0cd";
    // Called directly because feed would build a std::string, which itself stops at the zero and
    // would hide what emulate_string does.
    emulate_string(text, FALSE);
    EXPECT_EQ(row_text(1, 1, 4), "ab  ");
    // A null pointer counts as an empty string: the cursor stays where ab left it.
    emulate_string(nullptr, FALSE);
    EXPECT_EQ(info().curx, 3);
}

TEST_F(InterpreterTest, ResetForANewFileAbandonsSequencesAndInsertMode)
{
    auto &st = gh::terminal::emulator_state();
    feed("\x1b[5;10H" + bytes({22, 9}));
    feed("\x1b[1");
    EXPECT_EQ(st.seq_level, gh::terminal::kSeqCsi);
    EXPECT_EQ(st.avt_insert, 1);
    // Set to something other than 7, or the check below could pass without a reset.
    st.def_attr = 0x1F;
    emulate_reset();
    EXPECT_EQ(st.seq_level, gh::terminal::kSeqNone);
    EXPECT_EQ(st.avt_seq, gh::terminal::kAvtPlain);
    EXPECT_EQ(st.avt_insert, 0);
    EXPECT_EQ(st.def_attr, 7);

    feed(bytes({22}));
    EXPECT_EQ(st.avt_seq, gh::terminal::kAvtCommand);
    emulate_reset();
    // Left waiting after 22, the parser would have taken m as a command byte. It is drawn at
    // column 10, row 5, so the reset does not move the cursor.
    feed("m");
    EXPECT_EQ(char_at(10, 5), 'm');
}

TEST_F(InterpreterTest, EchoFollowsEachBytesLocalEffect)
{
    feed("ab\x1b[5Cc", TRUE);
    ASSERT_EQ(echoed.size(), 7u);
    EXPECT_EQ(echoed[0], std::make_pair('a', 2));   // 'a' already written when it is sent
    EXPECT_EQ(echoed[1], std::make_pair('b', 3));
    EXPECT_EQ(echoed[5], std::make_pair('C', 8));   // the move is done before the 'C' goes
    EXPECT_EQ(echoed[6], std::make_pair('c', 9));
}

// ---- In a started session: the bytes reach the caller's line ----

TEST(InterpreterSession, GhEmulateDrawsLocallyAndSendsToTheCaller)
{
    gh::test::TestSession s({.avatar = true});
    phys_gotoxy(1, 1);
    const std::string in = "\x1b[1;33mHi" + bytes({22, 1, 0x1F}) + "!";
    for (char b : in) gh_emulate(b);
    EXPECT_EQ(s.sent(), in);
    EXPECT_EQ(row_text(1, 1, 3), "Hi!");
    EXPECT_EQ(attr_at(1, 1), 0x0E);
    EXPECT_EQ(attr_at(3, 1), 0x1F);
    EXPECT_EQ(gh_control.gh_cur_attrib, 0x1F);

    s.clear_sent();
    const auto before = page_copy();
    gh_emulate('\0');
    EXPECT_EQ(s.sent(), "");
    EXPECT_EQ(page_copy(), before);
}

TEST(InterpreterSession, EmulateStringWithoutEchoSendsNothing)
{
    gh::test::TestSession s;
    // The session has a caller, so nothing is sent only because of the FALSE argument.
    emulate_string("\x1b[2J\x1b[3;3Hquiet", FALSE);
    EXPECT_EQ(s.sent(), "");
    EXPECT_EQ(row_text(3, 3, 7), "quiet");
}

}  // namespace
