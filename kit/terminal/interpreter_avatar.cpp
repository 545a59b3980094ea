// interpreter_avatar.cpp: AVATAR codes on the local screen, as a table of states.
//
// avt_seq names the state; each state's handler takes one byte and names the next state.
// State 0 is plain text, where ^L, ^V and ^Y start codes and every other byte is written.
// After ^V, the command byte selects a handler from a second table. Multi-byte arguments are
// kept in the state record between bytes. Coordinates are 1-based and window-relative.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "gatehouse.h"
#include "screen/phys.h"
#include "terminal/interpreter.h"
#include "terminal/interpreter_internal.h"

namespace gh::terminal::detail {

namespace {

constexpr uint8_t kCtrlL = 12;
constexpr uint8_t kCtrlV = 22;
constexpr uint8_t kCtrlY = 25;

// Bit 7 of a colour or length argument is not part of it.
constexpr uint8_t kLow7 = 0x7F;

using StateHandler = void (*)(EmulatorState &, uint8_t);

void insert_off(EmulatorState &st) { st.avt_insert = 0; }

// ---- Plain text (state 0) ----

void st_plain(EmulatorState &st, uint8_t b)
{
    switch (b) {
    case kCtrlL:
        insert_off(st);
        set_colour(st.def_attr);
        phys_clrscr();
        break;
    case kCtrlV:
        st.avt_seq = kAvtCommand;
        break;
    case kCtrlY:
        insert_off(st);
        st.avt_seq = kAvtRepeatChar;
        break;
    default:
        plain_char(b);
        break;
    }
}

// ---- ^Y c n: character c, n times ----

void st_repeat_char(EmulatorState &st, uint8_t b)
{
    st.prev_param = b;
    st.avt_seq = kAvtRepeatCount;
}

void st_repeat_count(EmulatorState &st, uint8_t b)
{
    for (int i = 0; i < b; ++i) phys_putch(st.prev_param);
    st.avt_seq = kAvtPlain;
}

// ---- ^V commands (state 3) ----

using CommandHandler = void (*)(EmulatorState &);

void cmd_colour(EmulatorState &st)
{
    insert_off(st);
    st.avt_seq = kAvtColour;
}

void cmd_blink(EmulatorState &st)
{
    insert_off(st);
    set_colour(static_cast<uint8_t>(phys_attrib | 0x80));
}

void cmd_up(EmulatorState &st)
{
    insert_off(st);
    const Cursor c = cursor();
    if (c.y > 1) move_to(c.x, c.y - 1);
}

void cmd_down(EmulatorState &st)
{
    insert_off(st);
    const Cursor c = cursor();
    if (c.y < kScreenRows) move_to(c.x, c.y + 1);
}

void cmd_left(EmulatorState &st)
{
    insert_off(st);
    const Cursor c = cursor();
    if (c.x > 1) move_to(c.x - 1, c.y);
}

void cmd_right(EmulatorState &st)
{
    insert_off(st);
    const Cursor c = cursor();
    if (c.x < kScreenCols) move_to(c.x + 1, c.y);
}

void cmd_clreol(EmulatorState &st)
{
    insert_off(st);
    phys_clreol();
}

void cmd_goto(EmulatorState &st)
{
    insert_off(st);
    st.avt_seq = kAvtGotoRow;
}

void cmd_insert_on(EmulatorState &st) { st.avt_insert = 1; }

// The scroll commands mark their direction in scroll_lines until the count arrives.
void cmd_scroll_up(EmulatorState &st)
{
    st.scroll_lines = -1;
    st.avt_seq = kAvtScrollCount;
}

void cmd_scroll_down(EmulatorState &st)
{
    st.scroll_lines = 1;
    st.avt_seq = kAvtScrollCount;
}

void cmd_clear_area(EmulatorState &st) { st.avt_seq = kAvtClearColour; }

void cmd_fill_area(EmulatorState &st) { st.avt_seq = kAvtFillColour; }

void cmd_delete_char(EmulatorState &)
{
    const Cursor c = cursor();
    if (c.x < kScreenCols) {
        const int moved = phys_movetext(static_cast<uint8_t>(c.x + 1), static_cast<uint8_t>(c.y),
                                        kScreenCols, static_cast<uint8_t>(c.y),
                                        static_cast<uint8_t>(c.x), static_cast<uint8_t>(c.y));
        // The last column becomes a blank. It is stored straight into the cell, so that this
        // never scrolls the window, whether scrolling is on or off.
        if (moved) {
            const uint8_t blank[2] = {' ', phys_attrib};
            phys_puttext(kScreenCols, static_cast<uint8_t>(c.y), kScreenCols,
                         static_cast<uint8_t>(c.y), blank);
        }
    }
    move_to(c.x, c.y);
}

void cmd_pattern(EmulatorState &st) { st.avt_seq = kAvtPatternLen; }

// Commands by the byte after ^V; bytes without an entry are ignored.
constexpr std::array<CommandHandler, 26> kCommands = [] {
    std::array<CommandHandler, 26> t{};
    t[1] = cmd_colour;
    t[2] = cmd_blink;
    t[3] = cmd_up;
    t[4] = cmd_down;
    t[5] = cmd_left;
    t[6] = cmd_right;
    t[7] = cmd_clreol;
    t[8] = cmd_goto;
    t[9] = cmd_insert_on;
    t[10] = cmd_scroll_up;
    t[11] = cmd_scroll_down;
    t[12] = cmd_clear_area;
    t[13] = cmd_fill_area;
    t[14] = cmd_delete_char;
    t[25] = cmd_pattern;
    return t;
}();

void st_command(EmulatorState &st, uint8_t b)
{
    st.avt_seq = kAvtPlain;  // a command that takes arguments names its own next state
    if (b < kCommands.size() && kCommands[b]) kCommands[b](st);
}

// ---- ^V ^A a: colour ----

void st_colour(EmulatorState &st, uint8_t b)
{
    set_colour(b);
    st.avt_seq = kAvtPlain;
}

// ---- ^V ^H r c: cursor position ----

void st_goto_row(EmulatorState &st, uint8_t b)
{
    st.prev_param = b;
    st.avt_seq = kAvtGotoCol;
}

void st_goto_col(EmulatorState &st, uint8_t b)
{
    phys_gotoxy(b, st.prev_param);
    st.avt_seq = kAvtPlain;
}

// ---- ^V ^J / ^V ^K n top left bottom right: scroll an area ----

// Moves a rectangle when every coordinate fits a byte; the driver refuses what is outside
// the window.
void move_rect(int left, int top, int right, int bottom, int destleft, int desttop)
{
    for (int v : {left, top, right, bottom, destleft, desttop})
        if (v < 1 || v > 255) return;
    phys_movetext(static_cast<uint8_t>(left), static_cast<uint8_t>(top),
                  static_cast<uint8_t>(right), static_cast<uint8_t>(bottom),
                  static_cast<uint8_t>(destleft), static_cast<uint8_t>(desttop));
}

void scroll_area(const EmulatorState &st)
{
    const int lines = st.scroll_lines;
    const int x1 = st.scroll_x1, y1 = st.scroll_y1, x2 = st.scroll_x2, y2 = st.scroll_y2;
    if (lines == 0 || std::abs(lines) > y2 - y1) {
        fill_area(x1, y1, x2, y2, ' ');
    } else if (lines > 0) {
        move_rect(x1, y1 + lines, x2, y2, x1, y1);
        fill_area(x1, y2 - lines + 1, x2, y2, ' ');
    } else {
        const int down = -lines;
        move_rect(x1, y1, x2, y2 - down, x1, y1 + down);
        fill_area(x1, y1, x2, y1 + down - 1, ' ');
    }
}

void st_scroll_count(EmulatorState &st, uint8_t b)
{
    st.scroll_lines = static_cast<int16_t>(st.scroll_lines < 0 ? b : -b);
    st.avt_seq = kAvtScrollTop;
}

void st_scroll_top(EmulatorState &st, uint8_t b)
{
    st.scroll_y1 = b;
    st.avt_seq = kAvtScrollLeft;
}

void st_scroll_left(EmulatorState &st, uint8_t b)
{
    st.scroll_x1 = b;
    st.avt_seq = kAvtScrollBottom;
}

void st_scroll_bottom(EmulatorState &st, uint8_t b)
{
    st.scroll_y2 = b;
    st.avt_seq = kAvtScrollRight;
}

void st_scroll_right(EmulatorState &st, uint8_t b)
{
    st.scroll_x2 = b;
    st.avt_seq = kAvtPlain;
    scroll_area(st);
}

// ---- ^V ^L a l c, ^V ^M a ch l c: clear or fill an area from the cursor ----

void st_clear_colour(EmulatorState &st, uint8_t b)
{
    st.scroll_lines = b & kLow7;
    st.scroll_x2 = ' ';
    st.avt_seq = kAvtAreaLines;
}

void st_fill_colour(EmulatorState &st, uint8_t b)
{
    st.scroll_lines = b & kLow7;
    st.avt_seq = kAvtFillChar;
}

void st_fill_char(EmulatorState &st, uint8_t b)
{
    st.scroll_x2 = b;
    st.avt_seq = kAvtAreaLines;
}

void st_area_lines(EmulatorState &st, uint8_t b)
{
    st.scroll_y1 = b;
    st.avt_seq = kAvtAreaCols;
}

void st_area_cols(EmulatorState &st, uint8_t b)
{
    st.avt_seq = kAvtPlain;
    set_colour(static_cast<uint8_t>(st.scroll_lines));
    const Cursor c = cursor();
    fill_area(c.x, c.y, c.x + b, c.y + st.scroll_y1, static_cast<char>(st.scroll_x2));
}

// ---- ^V ^Y n pattern count: a pattern of n bytes, count times ----

void st_pattern_len(EmulatorState &st, uint8_t b)
{
    st.scroll_lines = b & kLow7;
    st.repeat_count = 0;
    st.repeat_str[0] = '\0';
    st.avt_seq = kAvtPattern;
}

void st_pattern(EmulatorState &st, uint8_t b)
{
    if (st.repeat_count < st.scroll_lines) {
        st.repeat_str[st.repeat_count++] = static_cast<char>(b);
        st.repeat_str[st.repeat_count] = '\0';
        return;
    }
    for (st.repeat_count = 0; st.repeat_count < b; ++st.repeat_count) phys_cputs(st.repeat_str);
    st.avt_seq = kAvtPlain;
}

// States 12 and 13 have no entry: nothing ever enters them.
constexpr std::array<StateHandler, kAvtStates> kStates = [] {
    std::array<StateHandler, kAvtStates> t{};
    t[kAvtPlain] = st_plain;
    t[kAvtRepeatChar] = st_repeat_char;
    t[kAvtRepeatCount] = st_repeat_count;
    t[kAvtCommand] = st_command;
    t[kAvtColour] = st_colour;
    t[kAvtGotoRow] = st_goto_row;
    t[kAvtGotoCol] = st_goto_col;
    t[kAvtScrollCount] = st_scroll_count;
    t[kAvtScrollTop] = st_scroll_top;
    t[kAvtScrollLeft] = st_scroll_left;
    t[kAvtScrollBottom] = st_scroll_bottom;
    t[kAvtScrollRight] = st_scroll_right;
    t[kAvtClearColour] = st_clear_colour;
    t[kAvtFillColour] = st_fill_colour;
    t[kAvtFillChar] = st_fill_char;
    t[kAvtAreaLines] = st_area_lines;
    t[kAvtAreaCols] = st_area_cols;
    t[kAvtPatternLen] = st_pattern_len;
    t[kAvtPattern] = st_pattern;
    return t;
}();

}  // namespace

void avatar_byte(EmulatorState &st, uint8_t b)
{
    // A state without a handler (only reachable by a test poking the record) is plain text.
    if (st.avt_seq >= kStates.size() || !kStates[st.avt_seq]) st.avt_seq = kAvtPlain;
    kStates[st.avt_seq](st, b);
}

}  // namespace gh::terminal::detail
